// Saving BMP and dump files: the header fields, rows and palette written,
// 32-bit files with alpha, the choice by extension and options, the result
// codes, and round trips through image_load at every depth (and, for alpha,
// through Pillow).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "gfx/files/image_load.h"
#include "gfx/files/image_save.h"
#include "gfx/image.h"
#include "gfx/modes.h"
#include "gfx/screen.h"
#include "runtime/runtime.h"
#include "tests/support/screen_fixture.h"

namespace {

using gfx::screen;
using test_support::fake_state;
using test_support::ScreenTest;
using Bytes = std::vector<uint8_t>;

// The suffix ends the file name, so the tests choose BMP or dump output through the extension they
// pass here.
std::string temp_name(const std::string& suffix) { return test_support::test_file_name("save_", suffix); }

// The file's bytes; empty when it does not exist.
Bytes read_file(const std::string& name) {
    // A missing file gives an empty vector; the callers' size assertions then fail before any byte
    // is indexed.
    Bytes out;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) return out;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return out;
}

bool file_exists(const std::string& name) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f != nullptr) std::fclose(f);
    return f != nullptr;
}

// Little-endian reads, as in BMP and dump headers: bytes 0x42, 0x4D at `at` give 0x4D42; u32 joins
// two such halves, low half first.
uint32_t u16(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t u32(const Bytes& b, size_t at) { return u16(b, at) | (u16(b, at + 2) << 16); }

// ScreenTest supplies open_null, open_fake and the global screen; each test opens the screen its
// pixels are written for before saving.
class ImageSave : public ScreenTest {
protected:
    // Saves, reads the file back and removes it.
    Bytes save(const std::string& suffix, gfx::ImageHeader* source, uint32_t length, int32_t expect = 0) {
        std::string name = temp_name(suffix);
        EXPECT_EQ(gfx::image_save(name, source, length), expect) << name;
        Bytes bytes = read_file(name);
        std::remove(name.c_str());
        return bytes;
    }
};

// ---- BMP files -------------------------------------------------------------

TEST_F(ImageSave, ThirtyTwoBitScreenAsA24BitFile) {
    // Each pixel holds 0xAA in the top byte, x in the red byte, y in the green byte and 0x33 in
    // the blue byte; x stays below 150, so it fits a byte.
    open_null(150, 50, 32);
    uint8_t* page = screen->pages[0];
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 150; ++x) {
            uint32_t v = 0xAA000000u | static_cast<uint32_t>(x) << 16 | static_cast<uint32_t>(y) << 8 | 0x33;
            std::memcpy(page + (y * 150 + x) * 4, &v, 4);
        }
    }
    // 150 pixels of 3 bytes make 450, padded to 452; 50 rows make 22600 bytes, and 54 header bytes
    // (14 file + 40 info) give 22654.
    Bytes f = save("out.bmp", nullptr, 0);
    ASSERT_EQ(f.size(), 22654u);
    struct Field {
        size_t at, size;
        uint32_t value;
    } fields[] = {{0, 2, 0x4D42}, {2, 4, 22654}, {6, 4, 0},  {10, 4, 54}, {14, 4, 40},  {18, 4, 150},
                  {22, 4, 50},    {26, 2, 1},    {28, 2, 24}, {30, 4, 0},  {34, 4, 22600}, {38, 4, 2834},
                  {42, 4, 2834},  {46, 4, 0},    {50, 4, 0}};
    // Each field is read with its own width: the magic, planes and bit count are 16-bit, the rest
    // 32-bit; 2834 is the pixels-per-metre value for 72 dots per inch.
    for (const auto& field : fields) {
        EXPECT_EQ(field.size == 2 ? u16(f, field.at) : u32(f, field.at), field.value) << "offset " << field.at;
    }
    // Rows of 452 bytes, bottom row first; the top byte dropped, two zero bytes of padding.
    const size_t R = 452;
    for (int y = 0; y < 50; ++y) {
        // Bottom-up storage: screen row 0 is the last file row, at 54 + 49 * 452 = 22202.
        size_t row = 54 + static_cast<size_t>(49 - y) * R;
        EXPECT_EQ(f[row + 0], 0x33);
        EXPECT_EQ(f[row + 1], y);
        EXPECT_EQ(f[row + 2], 0);
        // The red byte of the last pixel, x = 149, sits at 3 * 149 + 2 = 449 in the row.
        EXPECT_EQ(f[row + 3 * 149 + 2], 149);
        EXPECT_EQ(f[row + 450], 0);
        EXPECT_EQ(f[row + 451], 0);
    }
}

TEST_F(ImageSave, PaletteScreenImageAsAn8BitFile) {
    open_null(16, 16, 8);
    // Entry i holds i in its low byte, 255 - i in the next, i / 2 in the third and 0x7F on top, so
    // each byte's place in the file can be told apart.
    for (int i = 0; i < 256; ++i) screen->palette[i] = static_cast<uint32_t>(i | (255 - i) << 8 | (i / 2) << 16 | 0x7F000000);
    // A 5 by 1 image at this depth holds one index byte per pixel.
    gfx::ImageHeader* image = gfx::image_create(5, 1, 0);
    const uint8_t indices[5] = {0, 1, 200, 255, 7};
    std::memcpy(gfx::image_pixels(image), indices, 5);
    Bytes f = save("a.BMP", image, 0);
    // 54 header bytes, 256 entries of 4 bytes from 54 to 1077, and one row of 5 indices padded to
    // 8: 54 + 1024 + 8 = 1086.
    ASSERT_EQ(f.size(), 1086u);
    EXPECT_EQ(u32(f, 2), 1086u);
    EXPECT_EQ(u32(f, 10), 1078u);
    EXPECT_EQ(u16(f, 28), 8u);
    EXPECT_EQ(u32(f, 34), 8u);
    EXPECT_EQ(u32(f, 46), 256u);
    EXPECT_EQ(u32(f, 50), 256u);
    for (int i = 0; i < 256; ++i) {
        // Blue, green, red and a zero byte.
        const uint8_t want[4] = {static_cast<uint8_t>(i / 2), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i), 0};
        EXPECT_EQ(std::memcmp(f.data() + 54 + 4 * i, want, 4), 0) << "entry " << i;
    }
    // The five indices as given, then three zero bytes of padding.
    const uint8_t row[8] = {0, 1, 200, 255, 7, 0, 0, 0};
    EXPECT_EQ(std::memcmp(f.data() + 1078, row, 8), 0);
    gfx::image_destroy(image);
}

TEST_F(ImageSave, TrueColourPixelsBecomeBlueGreenRed) {
    struct Case {
        int depth;
        uint32_t pixel;
        // The bytes BMP stores for the pixel, in file order.
        uint8_t blue, green, red;
    } cases[] = {
        {16, 0xF81F, 255, 0, 255}, {16, 0x0400, 0, 130, 0},    {16, 0xFFFF, 255, 255, 255},
        {16, 0x8C51, 140, 138, 140}, {32, 0xAA112233, 0x33, 0x22, 0x11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pixel);
        open_null(4, 4, c.depth);
        gfx::ImageHeader* image = gfx::image_create(1, 1, 0);
        // Copies only as many of the value's bytes as the screen depth uses per pixel.
        std::memcpy(gfx::image_pixels(image), &c.pixel, static_cast<size_t>(screen->bytes_per_pixel));
        Bytes f = save(".bmp", image, 0);
        // One pixel of 3 bytes padded to 4 after the 54-byte header.
        ASSERT_EQ(f.size(), 58u);
        const uint8_t want[4] = {c.blue, c.green, c.red, 0};
        EXPECT_EQ(std::memcmp(f.data() + 54, want, 4), 0);
        gfx::image_destroy(image);
    }
}

TEST_F(ImageSave, AlphaOnAThirtyTwoBitScreenGivesAVersion5FileWithAnAlphaMask) {
    open_null(8, 8, 32);
    gfx::ImageHeader* image = gfx::image_create(5, 3, 0);
    for (uint32_t i = 0; i < 15; ++i) {
        // Alpha is i * 17 and goes from 0 to 238; red, green and blue are 0x10, 0x40 and 0x80 plus
        // i, so every pixel differs.
        const uint32_t v = (i * 17) << 24 | (0x10 + i) << 16 | (0x40 + i) << 8 | (0x80 + i);
        std::memcpy(gfx::image_pixels(image) + i * 4, &v, 4);
    }
    gfx::SaveOptions options;
    options.alpha = true;
    const std::string name = temp_name("alpha.bmp");
    ASSERT_EQ(gfx::image_save(name, image, 0, options), 0);
    Bytes f = read_file(name);
    std::remove(name.c_str());
    // 14 file-header bytes plus a 124-byte version 5 header give offset 138; 15 pixels of 4 bytes
    // are 60, and 32-bit rows need no padding.
    ASSERT_EQ(f.size(), 138u + 60u);
    struct Field {
        size_t at, size;
        uint32_t value;
    } fields[] = {{0, 2, 0x4D42},       {2, 4, 198},         {6, 4, 0},           {10, 4, 138},
                  {14, 4, 124},         {18, 4, 5},          {22, 4, 3},          {26, 2, 1},
                  {28, 2, 32},          {30, 4, 3},          {34, 4, 60},         {38, 4, 2834},
                  {42, 4, 2834},        {46, 4, 0},          {50, 4, 0},          {54, 4, 0x00FF0000},
                  {58, 4, 0x0000FF00},  {62, 4, 0x000000FF}, {66, 4, 0xFF000000}, {70, 4, 0x73524742},
                  {122, 4, 4},          {126, 4, 0},         {130, 4, 0},         {134, 4, 0}};
    for (const auto& field : fields) {
        EXPECT_EQ(field.size == 2 ? u16(f, field.at) : u32(f, field.at), field.value) << "offset " << field.at;
    }
    // The end points and gammas, unused with sRGB, are 0.
    EXPECT_EQ(Bytes(f.begin() + 74, f.begin() + 122), Bytes(48, 0));
    // Rows bottom first, blue, green, red, alpha; no padding.
    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 5; ++x) {
            const uint32_t i = y * 5 + x;
            // Row y is stored at 2 - y: pixel x = 1, y = 0 lies at 138 + 40 + 4 = 182.
            const size_t at = 138 + (2 - y) * 20 + x * 4;
            const Bytes want = {static_cast<uint8_t>(0x80 + i), static_cast<uint8_t>(0x40 + i),
                                static_cast<uint8_t>(0x10 + i), static_cast<uint8_t>(i * 17)};
            EXPECT_EQ(Bytes(f.begin() + at, f.begin() + at + 4), want) << x << "," << y;
        }
    }
    gfx::image_destroy(image);
}

TEST_F(ImageSave, OptionsChooseTheBmpLayoutAndTheFormat) {
    // Alpha is kept where pixels have a top byte: on 32-bit screens. Without
    // it, or on other screens, the file is the one image_save writes. A
    // format given in the options wins over the name's extension; other
    // names than BMP ones stay dumps.
    struct Case {
        const char* name;
        int depth;
        bool alpha;
        gfx::PictureFormat format;
        // Compared at offset 28, the header's bit count.
        int bits;  // of the BMP written; 0: a dump
    } cases[] = {
        {"opts.bmp", 32, true, gfx::PictureFormat::unknown, 32},
        {"opts.BMP", 32, false, gfx::PictureFormat::unknown, 24},
        {"opts.bmp", 16, true, gfx::PictureFormat::unknown, 24},
        {"opts.bmp", 8, true, gfx::PictureFormat::unknown, 8},
        {"opts.bitmap", 32, false, gfx::PictureFormat::bmp, 24},
        {"opts.bitmap", 32, true, gfx::PictureFormat::bmp, 32},
        {"opts.dmp", 32, false, gfx::PictureFormat::unknown, 0},
        {"opts", 32, true, gfx::PictureFormat::unknown, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at depth " + std::to_string(c.depth) + (c.alpha ? " with alpha" : ""));
        open_null(8, 8, c.depth);
        gfx::ImageHeader* image = gfx::image_create(7, 3, 0);
        // Fills every byte of the image with i * 37 + 5, truncated to 8 bits, so both layouts see
        // varied data.
        for (size_t i = 0; i < 7 * 3 * static_cast<size_t>(screen->bytes_per_pixel); ++i) {
            gfx::image_pixels(image)[i] = static_cast<uint8_t>(i * 37 + 5);
        }
        gfx::SaveOptions options;
        options.alpha = c.alpha;
        options.format = c.format;
        const std::string name = temp_name(c.name);
        // Removing a file left by an earlier run keeps a stale file from passing the checks.
        std::remove(name.c_str());
        // A leftover error number of 42 shows that a successful save sets it back to 0.
        rt::error_set(42);
        // Length 64 only affects dumps; the BMP writer takes the size from the image.
        EXPECT_EQ(gfx::image_save(name, image, 64, options), 0);
        EXPECT_EQ(rt::error_get(), 0);
        Bytes f = read_file(name);
        std::remove(name.c_str());
        // Guarantees that the bit count at offsets 28 and 29 and the first byte can be read.
        ASSERT_GT(f.size(), 30u);
        if (c.bits == 0) {
            EXPECT_EQ(f[0], 0xFE) << "a dump";
            // The helper gets the same name, so it writes a dump too, through the call without
            // options.
            EXPECT_EQ(f, save(c.name, image, 64)) << "the file of image_save without options";
        } else if (c.bits != 32) {
            EXPECT_EQ(u16(f, 28), static_cast<uint32_t>(c.bits));
            // Non-alpha BMPs must equal the default output byte for byte, even when the name is
            // not a BMP one.
            EXPECT_EQ(f, save("opts.bmp", image, 64)) << "the file of image_save without options";
        } else {
            // The 32-bit layout is checked in full by the alpha tests.
            EXPECT_EQ(u16(f, 28), 32u);
        }
        gfx::image_destroy(image);
    }
}

#ifndef _WIN32
// What Pillow reads from the file `name`: "format mode width height", then
// the pixels' bytes in hex on the next line.
std::string pillow_reads(const std::string& name) {
    // Passes the name as the script's first argument, inside single quotes; the script prints the
    // format, mode and size, then the raw pixel bytes in hex.
    const std::string command = "/usr/bin/python3 -c '"
                                "import sys\n"
                                "from PIL import Image\n"
                                "with Image.open(sys.argv[1]) as im:\n"
                                "    print(im.format, im.mode, *im.size)\n"
                                "    print(im.tobytes().hex())' '" +
                                name + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    // A failed popen returns an empty string, which fails the comparison instead of stopping the
    // test.
    if (pipe == nullptr) return "";
    std::string out;
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, pipe)) > 0;) out.append(block, n);
    // pclose waits for the interpreter to finish before its output is used.
    pclose(pipe);
    return out;
}
#endif

TEST_F(ImageSave, AlphaFilesReadBackWithTheirPixelsAndAlpha) {
    // Alpha 0, 255 and between, on a width whose rows would need padding at
    // 24 bits: our reader gives the pixels back with their top byte, and the
    // headers declare alpha; Pillow reads RGBA with the same values.
    open_null(8, 8, 32);
    // 13 pixels at 3 bytes would be 39, which is not a multiple of 4; the 32-bit rows of 52 bytes
    // need no padding.
    const int w = 13, h = 6;
    // A fixed seed keeps the pixels the same on every run.
    std::mt19937 rng(13);
    std::vector<uint32_t> pixels(w * h);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Indices with remainder 0 get alpha 0, remainder 1 gets 255 and remainder 2 gets a random
        // byte, so both ends and the values between are covered.
        const uint32_t alpha = i % 3 == 0 ? 0 : i % 3 == 1 ? 255 : rng() & 0xFF;
        pixels[i] = alpha << 24 | (rng() & 0xFFFFFF);
    }
    gfx::ImageHeader* image = gfx::image_create(w, h, 0);
    std::memcpy(gfx::image_pixels(image), pixels.data(), pixels.size() * 4);
    gfx::SaveOptions options;
    options.alpha = true;
    const std::string name = temp_name("_back.bmp");
    ASSERT_EQ(gfx::image_save(name, image, 0, options), 0);

    // The load target has the saved size, so image_load fills it pixel for pixel.
    gfx::ImageHeader* back = gfx::image_create(w, h, 0);
    ASSERT_EQ(gfx::image_load(name, back), 0);
    std::vector<uint32_t> got(pixels.size());
    std::memcpy(got.data(), gfx::image_pixels(back), got.size() * 4);
    EXPECT_EQ(got, pixels);
    int64_t width = 0, height = 0;
    bool alpha = false;
    // bmp_probe reports through `alpha` whether the headers declare an alpha channel.
    EXPECT_EQ(gfx::bmp_probe(name, &width, &height, &alpha), gfx::ImageFileProblem::none);
    EXPECT_TRUE(alpha);

#ifndef _WIN32
    std::string rgba;
    for (uint32_t p : pixels) {
        char hex[9];
        // Pillow's RGBA bytes run red, green, blue, alpha, so pixel 0xAARRGGBB is printed as
        // rrggbbaa; pixels with alpha 0 must keep their colour too.
        std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF, p >> 24);
        rgba += hex;
    }
    EXPECT_EQ(pillow_reads(name), "BMP RGBA 13 6\n" + rgba + "\n");
#endif
    std::remove(name.c_str());
    gfx::image_destroy(image);
    gfx::image_destroy(back);
}

TEST_F(ImageSave, TheExtensionChoosesTheFormat) {
    struct Case {
        const char* name;
        bool bmp;
    } cases[] = {
        {"picture.bmp", true},      {"PICTURE.Bmp", true},  {"x.bMP", true},        {"picture.bmp.bak", false},
        {"picture", false},         {"picture.bm", false},  {"picture.bmpx", false}, {"dir.bmp/picture", false},
        {"picture.", false},        {".bmp", true},
    };
    for (const auto& c : cases) EXPECT_EQ(gfx::image_save_is_bmp_name(c.name), c.bmp) << c.name;

    open_null(4, 4, 32);
    // BMP files begin with 'B'; dumps begin with the byte 0xFE.
    EXPECT_EQ(save("PICTURE.Bmp", nullptr, 64)[0], 'B');
    EXPECT_EQ(save("picture.bmp.bak", nullptr, 64)[0], 0xFE);
    EXPECT_EQ(save("picture", nullptr, 64)[0], 0xFE);
}

TEST_F(ImageSave, ImagesMadeForAnotherPixelSizeAreNotSavedAsBmp) {
    open_null(4, 4, 8);
    gfx::ImageHeader* image = gfx::image_create(4, 4, 0);
    // The image was made at 8 bits, 16 bytes for 4 by 4, but a 32-bit screen would need 64, so the
    // BMP writer refuses it with result 1.
    open_null(4, 4, 32);  // the 8-bit image holds a quarter of a 32-bit one's bytes
    save(".bmp", image, 0, 1);
    EXPECT_EQ(rt::error_get(), 1);
    // A dump copies the buffer's own bytes and needs no conversion.
    Bytes f = save(".dmp", image, 4 + 16);
    EXPECT_EQ(f.size(), 5u + 20u);
    gfx::image_destroy(image);
}

// ---- Dumps -----------------------------------------------------------------

TEST_F(ImageSave, ImageDumpsCopyTheBufferFromItsHeader) {
    open_null(8, 8, 32);
    gfx::ImageHeader* image = gfx::image_create(3, 2, 0);
    // 3 by 2 pixels of 4 bytes: 24 bytes numbered 1 to 24.
    for (size_t i = 0; i < 24; ++i) gfx::image_pixels(image)[i] = static_cast<uint8_t>(i + 1);
    Bytes f = save(".dmp", image, 28);
    // The 5-byte head, then 28 bytes: 4 from the image header and 24 pixel bytes.
    ASSERT_EQ(f.size(), 33u);
    // 0xFE, then 28 as a 32-bit length, then the image's own first four bytes.
    const uint8_t head[9] = {0xFE, 28, 0, 0, 0, 0x1C, 0, 2, 0};
    EXPECT_EQ(std::memcmp(f.data(), head, 9), 0);
    EXPECT_EQ(std::memcmp(f.data() + 9, gfx::image_pixels(image), 24), 0);

    // A length beyond the buffer writes the buffer and keeps the length asked for.
    Bytes longer = save(".dmp", image, 1000);
    ASSERT_EQ(longer.size(), 33u);
    EXPECT_EQ(u32(longer, 1), 1000u);

    // Length 0: result 2, and no file is left.
    std::string name = temp_name("_empty.dmp");
    std::remove(name.c_str());
    EXPECT_EQ(gfx::image_save(name, image, 0), 2);
    EXPECT_EQ(rt::error_get(), 2);
    EXPECT_FALSE(file_exists(name));
    gfx::image_destroy(image);
}

TEST_F(ImageSave, ScreenDumpsEndWithThePaletteOfPaletteScreens) {
    struct Case {
        int mode;        // 0: a free-size 320 x 200 screen of `depth`
        int depth;
        size_t palette_bytes;
    } cases[] = {{0, 8, 1024}, {7, 4, 64}, {0, 16, 0}, {0, 32, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        if (c.mode != 0) {
            gfx::screen_mode(c.mode, 0, 1, -1, 0);
        } else {
            open_null(320, 200, c.depth);
        }
        ASSERT_NE(screen, nullptr);
        // Assumes a 320 by 200 page, 64000 pixels, with no bytes between rows.
        size_t page = 64000u * static_cast<size_t>(screen->bytes_per_pixel);
        // Taking i modulo the prime 251 keeps the pattern from repeating at the same place in each
        // row.
        for (size_t i = 0; i < page; ++i) screen->pages[0][i] = static_cast<uint8_t>(i % 251);
        // Each entry gets a distinct value, so entries written out of order would be caught.
        for (int i = 0; i < 256; ++i) screen->palette[i] = 0x01020304u * static_cast<uint32_t>(i);
        Bytes f = save(".dmp", nullptr, static_cast<uint32_t>(page));
        // At depth 8: 5 + 64000 + 1024 = 65029 bytes; at depth 32: 5 + 256000.
        ASSERT_EQ(f.size(), 5 + page + c.palette_bytes);
        EXPECT_EQ(u32(f, 1), page);
        EXPECT_EQ(std::memcmp(f.data() + 5, screen->pages[0], page), 0);
        // Palette entries are written as whole 32-bit values, unlike the reordered BMP palette.
        for (size_t i = 0; i < c.palette_bytes / 4; ++i) EXPECT_EQ(u32(f, 5 + page + 4 * i), screen->palette[i]) << i;

        // Length 0: the head and the palette.
        EXPECT_EQ(save(".dmp", nullptr, 0).size(), 5 + c.palette_bytes);
        // A length beyond the page: the page, and the length as given.
        Bytes longer = save(".dmp", nullptr, static_cast<uint32_t>(page + 100));
        EXPECT_EQ(longer.size(), 5 + page + c.palette_bytes);
        EXPECT_EQ(u32(longer, 1), page + 100);
    }
}

TEST_F(ImageSave, ScreenDumpsReadThePageUnderTheLock) {
    open_fake(8, 8, 32);
    // Both counters are reset, so only the save's own calls are counted.
    fake_state(0).lock_calls = fake_state(0).unlock_calls = 0;
    save(".dmp", nullptr, 256);
    // One lock and one unlock for the whole page read.
    EXPECT_EQ(fake_state(0).lock_calls, 1);
    EXPECT_EQ(fake_state(0).unlock_calls, 1);
}

// ---- Result codes ------------------------------------------------------------------

TEST_F(ImageSave, ResultCodesAreAlsoTheErrorNumber) {
    std::string no_screen = temp_name("_no_screen.bmp");
    std::remove(no_screen.c_str());
    rt::error_set(42);
    // Result 1 without a screen, and the file is never opened.
    EXPECT_EQ(gfx::image_save(no_screen, nullptr, 0), 1);
    EXPECT_EQ(rt::error_get(), 1);
    EXPECT_FALSE(file_exists(no_screen)) << "no file is created without a screen";

    open_null(4, 4, 32);
    rt::error_set(42);
    // Result 2 when the file cannot be opened, here because its directory does not exist.
    EXPECT_EQ(gfx::image_save("no_such_directory/x.bmp", nullptr, 0), 2);
    EXPECT_EQ(rt::error_get(), 2);
    rt::error_set(42);
    // Success sets the error number back to 0, clearing the 42 set above.
    save(".bmp", nullptr, 0, 0);
    EXPECT_EQ(rt::error_get(), 0);
}

#ifndef _WIN32
TEST_F(ImageSave, FailedWritesReportThree) {
    // Every write to /dev/full fails; bytes still buffered fail when the
    // file is closed. A link named .bmp leads the BMP writer there too.
    open_null(4, 4, 8);
    gfx::ImageHeader* image = gfx::image_create(2, 2, 0);
    // With length 0 the dump still writes its head and the 1024-byte palette of this 8-bit screen,
    // and those writes fail.
    EXPECT_EQ(gfx::image_save("/dev/full", nullptr, 0), 3);  // a screen dump: head and palette
    EXPECT_EQ(gfx::image_save("/dev/full", image, 8), 3);
    std::string link = temp_name(".bmp");
    std::remove(link.c_str());
    // A .bmp name makes image_save write BMP data that lands on /dev/full.
    ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
    // At 400 by 400 the 24-bit file is 54 + 1200 * 400 bytes, more than one stdio buffer, so
    // failures show up during the writes as well as at close.
    open_null(400, 400, 32);
    rt::error_set(42);
    EXPECT_EQ(gfx::image_save(link, nullptr, 0), 3);
    EXPECT_EQ(rt::error_get(), 3);
    std::remove(link.c_str());
    gfx::image_destroy(image);
}
#endif

// ---- Round trips ---------------------------------------------------------------

TEST_F(ImageSave, BmpRoundTripsKeepEveryPixelAtEveryDepth) {
    struct Case {
        int mode;  // 0: free-size
        int depth;
        // 32-bit pixels are masked to their low 24 bits because the 24-bit file drops the top
        // byte.
        uint32_t keep;  // the bits a 24-bit file keeps of a pixel
    } cases[] = {{7, 4, 0x0F}, {0, 8, 0xFF}, {0, 16, 0xFFFF}, {0, 32, 0x00FFFFFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        if (c.mode != 0) {
            gfx::screen_mode(c.mode, 0, 1, -1, 0);
        } else {
            open_null(37, 23, c.depth);
        }
        ASSERT_NE(screen, nullptr);
        // At 8 bits a 13-byte row pads to 16, and at 16 bits a 26-byte row pads to 28, so every
        // depth has padding.
        const int w = 13, h = 7;  // odd, so that rows are padded
        size_t bpp = static_cast<size_t>(screen->bytes_per_pixel);
        gfx::ImageHeader* image = gfx::image_create(w, h, 0);
        for (int i = 0; i < w * h; ++i) {
            // Multiplying by a fixed constant spreads the values, and the mask keeps only bits the
            // file can hold.
            uint32_t v = (static_cast<uint32_t>(i) * 0x9E3779B9u) & c.keep;
            std::memcpy(gfx::image_pixels(image) + i * bpp, &v, bpp);
        }
        // The first 16 entries get equal steps of 16 in three bytes, so entry 15 is 0x00F0F0F0.
        for (int i = 0; i < 16; ++i) screen->palette[i] = 0x00010101u * static_cast<uint32_t>(i * 16);
        Bytes original(gfx::image_pixels(image), gfx::image_pixels(image) + w * h * bpp);

        std::string name = temp_name(".bmp");
        ASSERT_EQ(gfx::image_save(name, image, 0), 0);
        gfx::ImageHeader* back = gfx::image_create(w, h, 0);
        ASSERT_EQ(gfx::image_load(name, back), 0);
        EXPECT_EQ(Bytes(gfx::image_pixels(back), gfx::image_pixels(back) + w * h * bpp), original);
        // The screen's pixels make the same trip.
        for (int y = 0; y < h; ++y) std::memcpy(screen->pages[0] + y * screen->pitch, original.data() + y * w * bpp, w * bpp);
        // Snapshots the whole page, untouched parts included, so a screen save and load must bring
        // back every byte.
        Bytes page(screen->pages[0], screen->pages[0] + static_cast<size_t>(screen->height) * screen->pitch);
        ASSERT_EQ(gfx::image_save(name, nullptr, 0), 0);
        std::memset(screen->pages[0], 0, page.size());
        // Loading into nullptr writes to the screen, which was cleared just before.
        ASSERT_EQ(gfx::image_load(name, nullptr), 0);
        EXPECT_EQ(Bytes(screen->pages[0], screen->pages[0] + page.size()), page);
        // Only palette depths carry a palette in the file.
        if (c.depth <= 8) {
            EXPECT_EQ(screen->palette[15], 0x00F0F0F0u) << "the palette came back too";
        }
        std::remove(name.c_str());
        gfx::image_destroy(image);
        gfx::image_destroy(back);
    }
}

TEST_F(ImageSave, ScreenDumpRoundTripRestoresPageAndPalette) {
    open_fake(16, 8, 8);
    // A 16 by 8 page at 8 bits is 128 bytes; i * 3 is truncated to 8 bits.
    for (size_t i = 0; i < 128; ++i) screen->pages[0][i] = static_cast<uint8_t>(i * 3);
    for (int i = 0; i < 256; ++i) screen->palette[i] = 0x00030201u * static_cast<uint32_t>(i);
    Bytes page(screen->pages[0], screen->pages[0] + 128);
    std::vector<uint32_t> palette(screen->palette, screen->palette + 256);
    std::string name = temp_name(".dmp");
    // A length of 128 covers the whole page; the 8-bit screen adds its palette to the dump.
    ASSERT_EQ(gfx::image_save(name, nullptr, 128), 0);
    std::memset(screen->pages[0], 0, 128);
    // Clearing page and palette shows that both come back from the file, not from what was in
    // memory.
    std::memset(screen->palette, 0, 1024);
    ASSERT_EQ(gfx::image_load(name, nullptr), 0);
    EXPECT_EQ(Bytes(screen->pages[0], screen->pages[0] + 128), page);
    EXPECT_EQ(std::vector<uint32_t>(screen->palette, screen->palette + 256), palette);
    std::remove(name.c_str());
}

}  // namespace
