// Loading BMP and dump files: conversions per file depth and screen format,
// palettes, the result codes and the error-number rule, hostile files, BMPs
// written by other programs (fixtures in tests/gfx/files/fixtures/), and
// pictures held in memory, which must load as their files do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/blit/blit.h"
#include "gfx/files/image_load.h"
#include "gfx/files/image_save.h"
#include "gfx/image.h"
#include "gfx/modes.h"
#include "gfx/pixel_format.h"
#include "gfx/pixel_access.h"
#include "gfx/screen.h"
#include "runtime/runtime.h"
#include "tests/support/screen_fixture.h"

namespace {

using gfx::screen;
using test_support::fake_state;
using test_support::ScreenTest;
using Bytes = std::vector<uint8_t>;

// ---- Files -------------------------------------------------------------

std::string temp_name(const std::string& suffix) { return test_support::test_file_name("load_", suffix); }

void write_file(const std::string& name, const Bytes& bytes) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
}

void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// ---- BMP files put together by hand --------------------------------------

// The stored rows of a picture, bottom row first: value(x, y) is a palette
// index for 1, 2, 4 and 8 bits, the stored 16-bit word for 16 bits,
// 0x00RRGGBB for 24 bits, 0xTTRRGGBB (T the fourth byte) for 32. Padding bytes are `pad`, so a reader that takes them
// for pixels shows.
Bytes stored_rows(int width, int height, int bits, const std::function<uint32_t(int, int)>& value, uint8_t pad = 0xEE) {
    Bytes out;
    for (int y = height - 1; y >= 0; --y) {
        Bytes row;
        if (bits < 8) {
            int per_byte = 8 / bits;
            for (int x = 0; x < width; x += per_byte) {
                uint8_t byte = 0;
                for (int k = 0; k < per_byte; ++k) {
                    uint32_t v = x + k < width ? value(x + k, y) : 0;
                    byte = static_cast<uint8_t>(byte | (v << (8 - bits * (k + 1))));
                }
                row.push_back(byte);
            }
        } else {
            for (int x = 0; x < width; ++x) {
                uint32_t v = value(x, y);
                if (bits == 8) {
                    row.push_back(static_cast<uint8_t>(v));
                } else if (bits == 16) {
                    row.push_back(static_cast<uint8_t>(v));
                    row.push_back(static_cast<uint8_t>(v >> 8));
                } else {
                    row.push_back(static_cast<uint8_t>(v));
                    row.push_back(static_cast<uint8_t>(v >> 8));
                    row.push_back(static_cast<uint8_t>(v >> 16));
                    if (bits == 32) row.push_back(static_cast<uint8_t>(v >> 24));
                }
            }
        }
        while (row.size() % 4 != 0) row.push_back(pad);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// A BMP file put together field by field. The information header has
// `info_size` bytes: 12 is the OS/2 1.x layout (16-bit sizes, 3-byte palette
// entries); every other size is the common layout cut or padded to that
// size, with `header_masks` (red, green, blue, alpha) in it from 52 bytes on.
struct Bmp {
    int32_t width = 1, height = 1;
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t info_size = 40;
    uint32_t colours_used = 0;
    uint32_t header_masks[4] = {0, 0, 0, 0};
    Bytes masks;                    // written right after the information header
    std::vector<uint32_t> palette;  // 0x00RRGGBB, written as blue, green, red (, 0)
    Bytes gap;                      // bytes between the palette and the rows
    int64_t offset = -1;            // pixel-row offset; -1: where the rows really start
    Bytes rows;

    Bytes bytes() const {
        Bytes info(std::max<uint32_t>(info_size, 56), 0);
        put32(info, 0, info_size);
        if (info_size == 12) {
            put16(info, 4, static_cast<uint32_t>(width));
            put16(info, 6, static_cast<uint32_t>(height));
            put16(info, 8, 1);
            put16(info, 10, bits);
        } else {
            put32(info, 4, static_cast<uint32_t>(width));
            put32(info, 8, static_cast<uint32_t>(height));
            put16(info, 12, 1);
            put16(info, 14, bits);
            put32(info, 16, compression);
            put32(info, 32, colours_used);
            for (int i = 0; i < 4; ++i) put32(info, 40 + 4 * i, header_masks[i]);
        }
        info.resize(info_size);
        const size_t entry = info_size == 12 ? 3 : 4;
        size_t start = 14 + info.size() + masks.size() + entry * palette.size() + gap.size();
        Bytes b(14, 0);
        b[0] = 'B';
        b[1] = 'M';
        put32(b, 2, static_cast<uint32_t>(start + rows.size()));
        put32(b, 10, offset < 0 ? static_cast<uint32_t>(start) : static_cast<uint32_t>(offset));
        b.reserve(start + rows.size());
        b.insert(b.end(), info.begin(), info.end());
        b.insert(b.end(), masks.begin(), masks.end());
        for (uint32_t e : palette) {
            b.push_back(static_cast<uint8_t>(e));
            b.push_back(static_cast<uint8_t>(e >> 8));
            b.push_back(static_cast<uint8_t>(e >> 16));
            if (entry == 4) b.push_back(0);
        }
        b.insert(b.end(), gap.begin(), gap.end());
        b.insert(b.end(), rows.begin(), rows.end());
        return b;
    }
};

// Masks as the 12 or 16 bytes that follow a 40-byte header: red, green,
// blue (, alpha).
Bytes mask_bytes(std::initializer_list<uint32_t> masks) {
    Bytes b(4 * masks.size());
    size_t at = 0;
    for (uint32_t m : masks) {
        put32(b, at, m);
        at += 4;
    }
    return b;
}

uint32_t rgb_at(int x, int y) { return static_cast<uint32_t>(((x * 40 + 7) & 0xFF) << 16 | ((y * 50 + 3) & 0xFF) << 8 | ((x * y * 9 + 1) & 0xFF)); }

uint16_t to565(uint32_t rgb) {
    return static_cast<uint16_t>((((rgb >> 16) & 0xFF) >> 3) << 11 | (((rgb >> 8) & 0xFF) >> 2) << 5 | ((rgb & 0xFF) >> 3));
}

// 0x00BBGGRR, as the screen's palette holds it.
uint32_t palette_entry(uint32_t rgb) { return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16); }

template <typename T>
T pixel_of(const uint8_t* pixels, size_t index) {
    T v;
    std::memcpy(&v, pixels + index * sizeof(T), sizeof(T));
    return v;
}

class ImageLoad : public ScreenTest {
protected:
    int32_t load_bytes(const Bytes& file, gfx::ImageHeader* destination) {
        std::string name = temp_name(".bin");
        write_file(name, file);
        int32_t result = gfx::image_load(name, destination);
        std::remove(name.c_str());
        return result;
    }
};

// ---- Conversions ---------------------------------------------------------------

TEST_F(ImageLoad, TrueColourRowsBottomUpIntoImages) {
    struct Case {
        int depth;
        uint16_t bits;
        int width;
        std::function<uint32_t(int, int)> value;    // what the file holds
        std::function<uint32_t(uint32_t)> expect;   // the native pixel of it
    } cases[] = {
        {32, 24, 5, rgb_at, [](uint32_t v) { return v; }},  // top byte 0
        {32, 32, 3, [](int x, int y) { return rgb_at(x, y) | static_cast<uint32_t>(0x10 + x + 16 * y) << 24; },
         [](uint32_t v) { return v; }},  // the fourth byte kept
        {16, 24, 5, rgb_at, [](uint32_t v) { return static_cast<uint32_t>(to565(v)); }},
        {16, 32, 3, [](int x, int y) { return rgb_at(x, y) | 0xAB000000u; },
         [](uint32_t v) { return static_cast<uint32_t>(to565(v)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << "-bit file, depth " << c.depth);
        open_null(16, 16, c.depth);
        const int height = 3;
        Bmp bmp;
        bmp.width = c.width;
        bmp.height = height;
        bmp.bits = c.bits;
        bmp.rows = stored_rows(c.width, height, c.bits, c.value);
        gfx::ImageHeader* image = gfx::image_create(c.width, height, 0);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(load_bytes(bmp.bytes(), image), 0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                uint32_t want = c.expect(c.value(x, y));
                size_t i = static_cast<size_t>(y * c.width + x);
                uint32_t got = c.depth == 32 ? pixel_of<uint32_t>(gfx::image_pixels(image), i)
                                             : pixel_of<uint16_t>(gfx::image_pixels(image), i);
                EXPECT_EQ(got, want) << "x " << x << " y " << y;
            }
        }
        gfx::image_destroy(image);
    }
}

TEST_F(ImageLoad, PackedRowsMostSignificantBitsFirstWithPadding) {
    // Width 10 at 1 bit: two data bytes and two padding bytes per row; width
    // 3 at 4 bits: two data bytes and two padding bytes. The files end right
    // after the last row, so a wrong row length either misplaces pixels or
    // runs out of data.
    struct Case {
        uint16_t bits;
        int width;
        size_t file_size;
    } cases[] = {{1, 10, 54 + 8 + 3 * 4}, {4, 3, 54 + 64 + 3 * 4}, {1, 32, 54 + 8 + 3 * 4}, {4, 8, 54 + 64 + 3 * 4}};
    open_null(16, 16, 8);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, width " << c.width);
        const int height = 3;
        uint32_t mask = (1u << c.bits) - 1;
        auto index = [&](int x, int y) { return static_cast<uint32_t>(x * 5 + y * 3 + (x == 0 ? 1 : 0)) & mask; };
        Bmp bmp;
        bmp.width = c.width;
        bmp.height = height;
        bmp.bits = c.bits;
        bmp.palette.assign(size_t{1} << c.bits, 0);
        bmp.rows = stored_rows(c.width, height, c.bits, index);
        Bytes file = bmp.bytes();
        ASSERT_EQ(file.size(), c.file_size);
        gfx::ImageHeader* image = gfx::image_create(c.width, height, 0);
        ASSERT_EQ(load_bytes(file, image), 0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                EXPECT_EQ(gfx::image_pixels(image)[y * c.width + x], index(x, y)) << "x " << x << " y " << y;
            }
        }
        gfx::image_destroy(image);
    }
    // Pixel 0 is the most significant bit of the first byte.
    Bmp one;
    one.width = 10;
    one.bits = 1;
    one.palette = {0, 0xFFFFFF};
    one.rows = {0x80, 0x40, 0, 0};
    gfx::ImageHeader* image = gfx::image_create(10, 1, 7);
    ASSERT_EQ(load_bytes(one.bytes(), image), 0);
    const uint8_t want[10] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(gfx::image_pixels(image), want, 10), 0);
    gfx::image_destroy(image);
}

TEST_F(ImageLoad, PaletteFileOnTrueColourScreensGoesThroughTheFilesPalette) {
    const std::vector<uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0x123456};
    Bmp bmp;
    bmp.width = 6;
    bmp.height = 2;
    bmp.bits = 8;
    bmp.palette = palette;
    auto index = [](int x, int y) { return static_cast<uint32_t>((x + y) % 6); };
    bmp.rows = stored_rows(6, 2, 8, index);
    for (int depth : {16, 32}) {
        SCOPED_TRACE(depth);
        open_fake(16, 16, depth);
        gfx::ImageHeader* image = gfx::image_create(6, 2, 0);
        fake_state(0).palette_calls.clear();
        ASSERT_EQ(load_bytes(bmp.bytes(), image), 0);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 6; ++x) {
                uint32_t rgb = palette[index(x, y)];
                size_t i = static_cast<size_t>(y * 6 + x);
                if (depth == 16) {
                    EXPECT_EQ(pixel_of<uint16_t>(gfx::image_pixels(image), i), to565(rgb));
                } else {
                    EXPECT_EQ(pixel_of<uint32_t>(gfx::image_pixels(image), i), rgb);
                }
            }
        }
        // The screen's palette holds the file's entries, and all 256 went to the driver.
        for (size_t i = 0; i < palette.size(); ++i) EXPECT_EQ(screen->palette[i], palette_entry(palette[i])) << i;
        EXPECT_EQ(fake_state(0).palette_calls.size(), 256u);
        EXPECT_EQ((fake_state(0).palette_calls[5]), (std::vector<int>{5, 0x12, 0x34, 0x56}));
        gfx::image_destroy(image);
    }
}

TEST_F(ImageLoad, PaletteIndicesOnPaletteScreensKeepTheirBitsOnly) {
    // An 8-bit file on a 4-bit screen keeps the low four bits of each index.
    gfx::screen_mode(7, 0, 1, -1, 0);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->depth, 4);
    Bmp bmp;
    bmp.width = 4;
    bmp.bits = 8;
    bmp.palette.assign(256, 0);
    bmp.rows = {0x13, 0x2F, 0x00, 0xF5};
    ASSERT_EQ(load_bytes(bmp.bytes(), nullptr), 0);
    const uint8_t want[4] = {0x3, 0xF, 0x0, 0x5};
    EXPECT_EQ(std::memcmp(screen->pages[0], want, 4), 0);
}

TEST_F(ImageLoad, BitFieldRowsDecodeThroughTheirMasks) {
    Bmp bmp;
    bmp.width = 2;
    bmp.bits = 32;
    bmp.compression = 3;
    bmp.masks = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0};
    bmp.rows = stored_rows(2, 1, 32, [](int x, int) { return x == 0 ? 0x7F102030u : 0xFFA0B0C0u; });
    open_null(8, 8, 32);
    gfx::ImageHeader* image = gfx::image_create(2, 1, 0);
    ASSERT_EQ(load_bytes(bmp.bytes(), image), 0);
    // The fourth byte is outside every mask: no part of the colour.
    EXPECT_EQ(pixel_of<uint32_t>(gfx::image_pixels(image), 0), 0x00102030u);
    EXPECT_EQ(pixel_of<uint32_t>(gfx::image_pixels(image), 1), 0x00A0B0C0u);
    gfx::image_destroy(image);
}

// ---- Screens ---------------------------------------------------------------

TEST_F(ImageLoad, BmpLargerThanTheScreenShowsItsTopLeftAndIsReadToTheEnd) {
    open_fake(8, 4, 8);
    auto index = [](int x, int y) { return static_cast<uint32_t>(x + 16 * y); };
    Bmp bmp;
    bmp.width = 12;
    bmp.height = 6;
    bmp.bits = 8;
    bmp.palette.assign(256, 0);
    bmp.rows = stored_rows(12, 6, 8, index);
    screen->dirty[0] = 0;
    ASSERT_EQ(load_bytes(bmp.bytes(), nullptr), 0);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) EXPECT_EQ(screen->pages[0][y * 8 + x], index(x, y)) << x << "," << y;
    }
    EXPECT_EQ(screen->dirty[0], 1) << "the visible page's lines are marked";
    EXPECT_EQ(fake_state(0).lock_calls, fake_state(0).unlock_calls);
    EXPECT_GE(fake_state(0).lock_calls, 1);

    // The rows below the screen are read as well: a file that ends inside
    // its last (topmost) row fails although the screen shows none of it.
    Bytes cut = bmp.bytes();
    cut.resize(cut.size() - 1);
    EXPECT_EQ(load_bytes(cut, nullptr), 3);
}

TEST_F(ImageLoad, TrueColourOnAPaletteScreenIsRefused) {
    open_null(8, 8, 8);
    screen->palette[0] = 0x00ABCDEF;
    Bmp bmp;
    bmp.width = 3;
    bmp.height = 2;
    bmp.rows = stored_rows(3, 2, 24, rgb_at);
    gfx::ImageHeader* image = gfx::image_create(4, 4, 9);
    ASSERT_EQ(load_bytes(bmp.bytes(), image), 1);
    // Nothing converted; the header already carries the file's size; the
    // screen's palette is unchanged.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(gfx::image_pixels(image)[i], 9);
    EXPECT_EQ(gfx::image_width(image), 3u);
    EXPECT_EQ(gfx::image_height(image), 2u);
    EXPECT_EQ(screen->palette[0], 0x00ABCDEFu);
    EXPECT_EQ(load_bytes(bmp.bytes(), nullptr), 1);
    EXPECT_EQ(screen->pages[0][0], 0);
    gfx::image_destroy(image);
}

// ---- Result codes ------------------------------------------------------------------

TEST_F(ImageLoad, BadAndUnsupportedBmpFilesAreRefusedBeforeAnythingChanges) {
    Bmp good;
    good.width = 2;
    good.height = 2;
    good.rows = stored_rows(2, 2, 24, rgb_at);
    auto with = [&](const std::function<void(Bmp&)>& change) {
        Bmp b = good;
        change(b);
        return b.bytes();
    };
    Bytes no_m = good.bytes();
    no_m[1] = 'X';
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D};
    Bytes short_header = good.bytes();
    short_header.resize(53);
    Bytes cut_info = with([](Bmp& b) { b.info_size = 124; });
    cut_info.resize(14 + 100);

    struct Case {
        const char* what;
        Bytes file;
        int32_t result;
    } cases[] = {
        {"15 bits", with([](Bmp& b) { b.bits = 15; }), 3},
        {"PNG signature", png, 3},
        {"second byte not M", no_m, 3},
        {"header of 53 bytes", short_header, 3},
        {"information header of 20 bytes", with([](Bmp& b) { b.info_size = 20; }), 3},
        {"information header of 0 bytes", with([](Bmp& b) { b.info_size = 0; }), 3},
        {"0 bits", with([](Bmp& b) { b.bits = 0; }), 3},
        {"7 bits", with([](Bmp& b) { b.bits = 7; }), 3},
        {"64 bits", with([](Bmp& b) { b.bits = 64; }), 3},
        {"JPEG inside", with([](Bmp& b) { b.bits = 0; b.compression = 4; }), 3},
        {"PNG inside", with([](Bmp& b) { b.bits = 0; b.compression = 5; }), 3},
        {"Huffman 1D (OS/2)", with([](Bmp& b) { b.info_size = 64; b.bits = 1; b.compression = 3; }), 3},
        {"RLE8 of a 24-bit file", with([](Bmp& b) { b.compression = 1; }), 3},
        {"RLE4 of an 8-bit file", with([](Bmp& b) { b.bits = 8; b.compression = 2; }), 3},
        {"unknown compression", with([](Bmp& b) { b.compression = 0x12345; }), 3},
        {"bit fields of a 24-bit file", with([](Bmp& b) { b.compression = 3; b.masks = mask_bytes({0xFF0000, 0xFF00, 0xFF}); }), 3},
        {"bit fields, masks missing", with([](Bmp& b) { b.bits = 32; b.compression = 3; b.rows.clear(); }), 3},
        {"zero masks", with([](Bmp& b) { b.bits = 32; b.compression = 3; b.masks = mask_bytes({0, 0, 0}); }), 3},
        {"only an alpha mask", with([](Bmp& b) { b.bits = 32; b.compression = 6; b.masks = mask_bytes({0, 0, 0, 0xFF}); }), 3},
        {"a mask with a hole", with([](Bmp& b) { b.bits = 32; b.compression = 3; b.masks = mask_bytes({0xF0F000, 0xFF00, 0xFF}); }), 3},
        {"overlapping masks", with([](Bmp& b) { b.bits = 32; b.compression = 3; b.masks = mask_bytes({0xFF0000, 0x1FF00, 0xFF}); }), 3},
        {"16-bit masks beyond the pixel", with([](Bmp& b) { b.bits = 16; b.compression = 3; b.masks = mask_bytes({0x1F0000, 0x7E0, 0x1F}); }), 3},
        {"negative width", with([](Bmp& b) { b.width = -2; }), 3},
        {"row wider than 64 MiB", with([](Bmp& b) { b.width = 0x7FFFFFFF; b.height = 1; }), 3},
        {"palette cut short", with([](Bmp& b) { b.bits = 8; b.rows.clear(); b.offset = 54 + 1024; }), 3},
        {"palette of more entries than the file holds", with([](Bmp& b) { b.colours_used = 0x40000000; }), 3},
        {"information header cut short", cut_info, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int depth : {8, 32}) {
            open_null(8, 8, depth);
            screen->palette[1] = 0x00112233;
            gfx::ImageHeader* image = gfx::image_create(4, 4, 5);
            ASSERT_NE(image, nullptr);
            rt::error_set(42);
            EXPECT_EQ(load_bytes(c.file, image), c.result) << "depth " << depth;
            EXPECT_EQ(rt::error_get(), c.file[0] == 'B' ? 42 : 3) << "only the BMP reader leaves the error number";
            EXPECT_EQ(gfx::image_width(image), 4u);
            EXPECT_EQ(gfx::image_height(image), 4u);
            EXPECT_EQ(gfx::image_pixels(image)[0], 5) << "nothing converted";
            EXPECT_EQ(screen->palette[1], 0x00112233u);
            EXPECT_EQ(load_bytes(c.file, nullptr), c.result);
            EXPECT_EQ(screen->pages[0][0], 0);
            gfx::image_destroy(image);
        }
    }
}

TEST_F(ImageLoad, ErrorNumberIsSetEverywhereButTheBmpReader) {
    Bmp bmp;
    bmp.rows = stored_rows(1, 1, 24, rgb_at);
    Bytes seven = bmp.bytes();
    seven[28] = 7;
    Bytes dump = {0xFE, 4, 0, 0, 0, 8, 0, 1, 0};  // a 1 x 1 header, no pixel bytes
    struct Case {
        const char* what;
        bool screen_open;
        bool to_image;
        const Bytes* file;  // null: no such file
        int32_t result;
        int32_t error;      // the error number after the call, 42 before it
    } cases[] = {
        {"BMP loaded", true, false, nullptr, 0, 42},
        {"BMP of an unknown bit count", true, false, &seven, 3, 42},
        {"BMP into an image with no screen open", false, true, nullptr, 1, 42},
        {"dump loaded", true, true, &dump, 0, 0},
        {"dump onto no screen", false, false, &dump, 1, 1},
        {"missing file", true, false, nullptr, 2, 2},
        {"unknown first byte", true, false, nullptr, 3, 3},
    };
    Bytes good = bmp.bytes();
    Bytes unknown = {'P', '6'};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gfx::screen_close();
        if (c.screen_open) open_null(4, 4, 32);
        // A buffer of the caller's own, 1 x 1 at 4 bytes per pixel.
        alignas(4) uint8_t buffer[8] = {};
        auto* image = reinterpret_cast<gfx::ImageHeader*>(buffer);
        gfx::image_header_set(image, 4, 1, 1);
        std::string name = temp_name(".bin");
        const Bytes* file = c.file;
        if (file == nullptr && c.result != 2) file = c.result == 3 ? &unknown : &good;
        std::remove(name.c_str());
        if (file != nullptr) write_file(name, *file);
        rt::error_set(42);
        EXPECT_EQ(gfx::image_load(name, c.to_image ? image : nullptr), c.result);
        EXPECT_EQ(rt::error_get(), c.error);
        std::remove(name.c_str());
    }
}

TEST_F(ImageLoad, RowsEndingEarlyKeepWhatWasConverted) {
    open_null(8, 8, 32);
    Bmp bmp;
    bmp.width = 2;
    bmp.height = 3;
    bmp.rows = stored_rows(2, 3, 24, rgb_at);
    Bytes file = bmp.bytes();
    file.resize(file.size() - 8 - 3);  // the top row is gone, the middle row lacks a pixel byte
    gfx::ImageHeader* image = gfx::image_create(2, 3, 0x55);
    EXPECT_EQ(load_bytes(file, image), 3);
    EXPECT_EQ(pixel_of<uint32_t>(gfx::image_pixels(image), 4), rgb_at(0, 2)) << "the bottom row is in";
    EXPECT_EQ(pixel_of<uint32_t>(gfx::image_pixels(image), 2), 0x55u) << "the cut row is not";

    gfx::image_destroy(image);

    // Rows need their data bytes but not the padding after the last.
    open_null(8, 8, 8);
    Bmp packed;
    packed.width = 3;
    packed.height = 2;
    packed.bits = 4;
    packed.palette.assign(16, 0);
    packed.rows = stored_rows(3, 2, 4, [](int x, int y) { return static_cast<uint32_t>(x + 3 * y + 1); });
    Bytes no_padding = packed.bytes();
    no_padding.resize(no_padding.size() - 2);
    EXPECT_EQ(load_bytes(no_padding, nullptr), 0);
    EXPECT_EQ(screen->pages[0][2], 3) << "pixel (2, 0) comes from the last data byte";
    no_padding.resize(no_padding.size() - 1);
    EXPECT_EQ(load_bytes(no_padding, nullptr), 3);
}

// ---- Hostile files ---------------------------------------------------------

TEST_F(ImageLoad, PaletteSizeAndRowOffsetFollowTheHeaders) {
    // Three pixels of indices 0, 1, 2 (entry i of a file's palette is
    // 0x010203 * (i + 1)); where the rows are read from shows in the colours.
    open_null(8, 8, 32);
    auto entry = [](size_t i) { return static_cast<uint32_t>(0x010203 * (i % 256 + 1)); };
    struct Case {
        const char* what;
        uint32_t info_size;
        size_t entries;         // palette entries in the file
        uint32_t colours_used;  // biClrUsed
        size_t gap;             // bytes between the palette and the rows
        int64_t offset;         // -1: where the rows really start
        int32_t result;
    } cases[] = {
        {"256 entries, none stated", 40, 256, 0, 0, -1, 0},
        {"300 entries, past 256 read past", 40, 300, 300, 0, -1, 0},
        {"70000 entries", 40, 70000, 70000, 0, -1, 0},
        {"3 stated entries", 40, 3, 3, 0, -1, 0},
        {"3 entries, none stated, the offset says so", 40, 3, 0, 0, -1, 0},
        {"offset right after the headers: 256 implied, the file ends in them", 40, 3, 0, 0, 54, 3},
        {"OS/2 1.x header: 3 entries, the offset says so", 12, 3, 0, 0, -1, 0},
        {"OS/2 2.x header of 16 bytes: 3 entries, the offset says so", 16, 3, 0, 0, -1, 0},
        {"rows after a gap", 40, 3, 3, 40, -1, 0},
        {"offset inside the headers: rows after the palette", 40, 3, 3, 0, 10, 0},
        {"offset inside the palette: rows after it", 40, 3, 3, 0, 58, 0},
        {"offset beyond the file: rows after the palette", 40, 3, 3, 0, 100000, 0},
        {"offset inside the headers, 256 entries implied but missing", 40, 0, 0, 0, 10, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bmp bmp;
        bmp.info_size = c.info_size;
        bmp.width = 3;
        bmp.bits = 8;
        bmp.colours_used = c.colours_used;
        for (size_t i = 0; i < c.entries; ++i) bmp.palette.push_back(entry(i));
        bmp.gap.assign(c.gap, 0xEE);
        bmp.offset = c.offset;
        bmp.rows = stored_rows(3, 1, 8, [](int x, int) { return static_cast<uint32_t>(x); });
        gfx::ImageHeader* image = gfx::image_create(3, 1, 0x77);
        ASSERT_EQ(load_bytes(bmp.bytes(), image), c.result);
        for (uint32_t x = 0; x < 3; ++x) {
            uint32_t want = c.result == 0 ? entry(x) : 0x77u;
            EXPECT_EQ(pixel_of<uint32_t>(gfx::image_pixels(image), x), want) << x;
        }
        gfx::image_destroy(image);
    }
}

TEST_F(ImageLoad, IndicesPastThePaletteAreBlackOnTrueColourScreens) {
    // Two entries; indices 2 and 255 have none.
    Bmp bmp;
    bmp.width = 4;
    bmp.bits = 8;
    bmp.colours_used = 2;
    bmp.palette = {0x102030, 0xFFFFFF};
    bmp.rows = {0, 1, 2, 255};
    for (int depth : {32, 16, 8}) {
        SCOPED_TRACE(depth);
        open_null(8, 8, depth);
        screen->palette[2] = 0x00ABCDEF;
        ASSERT_EQ(load_bytes(bmp.bytes(), nullptr), 0);
        const uint8_t* row = screen->pages[0];
        if (depth == 32) {
            EXPECT_EQ(pixel_of<uint32_t>(row, 0), 0x102030u);
            EXPECT_EQ(pixel_of<uint32_t>(row, 2), 0u);
            EXPECT_EQ(pixel_of<uint32_t>(row, 3), 0u);
        } else if (depth == 16) {
            EXPECT_EQ(pixel_of<uint16_t>(row, 1), 0xFFFFu);
            EXPECT_EQ(pixel_of<uint16_t>(row, 2), 0u);
        } else {
            // A palette screen keeps the index: its own palette gives the colour.
            EXPECT_EQ(row[2], 2);
            EXPECT_EQ(row[3], 255);
            EXPECT_EQ(screen->palette[2], 0x00ABCDEFu) << "entries the file lacks stay";
        }
    }
}

TEST_F(ImageLoad, InformationHeadersOfEveryKnownSizeGiveThePicture) {
    // The same 2 x 2 8-bit picture behind each header; the OS/2 1.x one has
    // 3-byte palette entries.
    auto index = [](int x, int y) { return static_cast<uint32_t>(1 + x + 2 * y); };
    const std::vector<uint32_t> palette = {0x000000, 0x112233, 0x445566, 0x778899, 0xAABBCC};
    open_null(8, 8, 32);
    for (uint32_t info_size : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u}) {
        SCOPED_TRACE(info_size);
        Bmp bmp;
        bmp.info_size = info_size;
        bmp.width = 2;
        bmp.height = 2;
        bmp.bits = 8;
        bmp.palette = palette;
        bmp.rows = stored_rows(2, 2, 8, index);
        gfx::ImageHeader* image = gfx::image_create(2, 2, 0);
        ASSERT_EQ(load_bytes(bmp.bytes(), image), 0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(pixel_of<uint32_t>(gfx::image_pixels(image), static_cast<size_t>(i)), palette[static_cast<size_t>(1 + i)]) << i;
        }
        gfx::image_destroy(image);
    }
}

TEST_F(ImageLoad, TopDownRowsLandTopRowFirst) {
    auto value = [](int x, int y) { return rgb_at(x, y) & 0xFFu; };  // also a palette index
    for (uint16_t bits : {8, 24}) {
        SCOPED_TRACE(bits);
        open_null(8, 8, 32);
        Bmp bmp;
        bmp.width = 3;
        bmp.height = -4;
        bmp.bits = bits;
        if (bits == 8) {
            for (uint32_t i = 0; i < 256; ++i) bmp.palette.push_back(i * 0x010101u);
        }
        // stored_rows writes the bottom row first; a top-down file stores row
        // 0 first, so hand it the picture upside down.
        bmp.rows = stored_rows(3, 4, bits, [&](int x, int y) {
            uint32_t v = value(x, 3 - y);
            return bits == 8 ? v : v * 0x010101u;
        });
        gfx::ImageHeader* image = gfx::image_create(3, 4, 0);
        ASSERT_EQ(load_bytes(bmp.bytes(), image), 0);
        EXPECT_EQ(gfx::image_height(image), 4u);
        ASSERT_EQ(load_bytes(bmp.bytes(), nullptr), 0);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 3; ++x) {
                uint32_t want = value(x, y) * 0x010101u;
                EXPECT_EQ(pixel_of<uint32_t>(gfx::image_pixels(image), static_cast<size_t>(3 * y + x)), want) << x << "," << y;
                EXPECT_EQ(pixel_of<uint32_t>(screen->pages[0], static_cast<size_t>(8 * y + x)), want) << "screen";
            }
        }
        gfx::image_destroy(image);
    }
}

TEST_F(ImageLoad, RunLengthStreamsDecodeRunsAbsoluteRunsAndMoves) {
    // Streams in file order (bottom row first); `want` lists the indices (or
    // 0xRRGGBB for RLE24) top row first. Pixels the stream never sets are
    // index 0; runs past the row's end are cut there.
    struct Case {
        const char* what;
        uint16_t bits;
        uint32_t compression;
        int width, height;
        Bytes stream;
        int32_t result;
        std::vector<uint32_t> want;  // 0xFFFFFFFF: left as it was
    } cases[] = {
        {"RLE8: runs, an odd absolute run, a delta, end of line and of picture", 8, 1, 5, 4,
         {2, 1, 0, 3, 2, 3, 4, 0, 0, 0,  // 1 1 2 3 4
          0, 2, 1, 1,                    // next row blank, then one row up, one column on
          3, 7, 0, 0,                    // 0 7 7 7 0
          9, 5, 0, 1},                   // a run cut at the row's end
         0,
         {5, 5, 5, 5, 5, 0, 7, 7, 7, 0, 0, 0, 0, 0, 0, 1, 1, 2, 3, 4}},
        {"RLE8: end of picture leaves the rest at index 0", 8, 1, 3, 3, {3, 9, 0, 1}, 0,
         {0, 0, 0, 0, 0, 0, 9, 9, 9}},
        {"RLE8: no end code after the last row", 8, 1, 2, 2, {2, 4, 0, 0, 2, 6}, 0, {6, 6, 4, 4}},
        {"RLE8: a delta past the top", 8, 1, 2, 3, {2, 4, 0, 2, 0, 9}, 0, {0, 0, 0, 0, 4, 4}},
        {"RLE8: stream ending inside a row keeps what it set", 8, 1, 3, 3, {3, 1, 0, 0, 1, 2}, 3,
         {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 2, 0, 0, 1, 1, 1}},
        {"RLE8: stream ending inside an absolute run", 8, 1, 4, 1, {0, 4, 1, 2}, 3, {1, 2, 0, 0}},
        {"RLE8: stream ending at a row's start", 8, 1, 2, 2, {2, 3, 0, 0}, 3, {0xFFFFFFFF, 0xFFFFFFFF, 3, 3}},
        {"RLE4: alternating nibbles, absolute runs of 3 and 5", 4, 2, 5, 4,
         {5, 0x12, 0, 0,                         // 1 2 1 2 1
          0, 3, 0x34, 0x50, 0, 0,                // 3 4 5 (two bytes, no padding)
          0, 5, 0x67, 0x89, 0xA0, 0, 0, 0,       // 6 7 8 9 10 (three bytes and one of padding)
          0, 1},
         0,
         {0, 0, 0, 0, 0, 6, 7, 8, 9, 10, 3, 4, 5, 0, 0, 1, 2, 1, 2, 1}},
        {"RLE24: a run and an absolute run cut at the row's end", 24, 4, 3, 2,
         {1, 0x01, 0x02, 0x03, 0, 3, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0, 0, 0, 0, 1}, 0,
         {0, 0, 0, 0x030201, 0x302010, 0x605040}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bmp bmp;
        bmp.width = c.width;
        bmp.height = c.height;
        bmp.bits = c.bits;
        bmp.compression = c.compression;
        if (c.bits <= 8) bmp.palette.assign(size_t{1} << c.bits, 0);
        bmp.rows = c.stream;
        open_null(8, 8, c.bits <= 8 ? 8 : 32);
        gfx::ImageHeader* image = gfx::image_create(c.width, c.height, 0xEE);
        ASSERT_EQ(load_bytes(bmp.bytes(), image), c.result);
        for (size_t i = 0; i < c.want.size(); ++i) {
            uint32_t got = c.bits <= 8 ? gfx::image_pixels(image)[i] : pixel_of<uint32_t>(gfx::image_pixels(image), i);
            uint32_t want = c.want[i] != 0xFFFFFFFF ? c.want[i] : c.bits <= 8 ? 0xEE : 0x0000EE;
            EXPECT_EQ(got, want) << "pixel " << i;
        }
        gfx::image_destroy(image);
    }
}

TEST_F(ImageLoad, UnsetRunLengthPixelsTakeTheColourOfIndexZero) {
    Bmp bmp;
    bmp.width = 3;
    bmp.bits = 8;
    bmp.compression = 1;
    bmp.palette = {0x0A0B0C, 0x102030};
    bmp.colours_used = 2;
    bmp.rows = {0, 2, 1, 0, 1, 1, 0, 1};  // skip one column, then one pixel of index 1
    open_null(4, 4, 32);
    ASSERT_EQ(load_bytes(bmp.bytes(), nullptr), 0);
    EXPECT_EQ(pixel_of<uint32_t>(screen->pages[0], 0), 0x0A0B0Cu);
    EXPECT_EQ(pixel_of<uint32_t>(screen->pages[0], 1), 0x102030u);
    EXPECT_EQ(pixel_of<uint32_t>(screen->pages[0], 2), 0x0A0B0Cu);
}

TEST_F(ImageLoad, ProbeTellsSizeOrWhyAFileCannotBeRead) {
    // No screen is needed to read the headers.
    gfx::screen_close();
    Bmp top_down;
    top_down.width = 7;
    top_down.height = -5;
    top_down.rows = Bytes(5 * 24, 0);
    Bmp os2;
    os2.info_size = 12;
    os2.width = 300;
    os2.height = 2;
    os2.rows = Bytes(2 * 900, 0);
    Bmp jpeg;
    jpeg.bits = 0;
    jpeg.compression = 4;
    Bmp damaged;
    damaged.colours_used = 100000;
    Bmp wide;
    wide.width = 0x7FFFFFFF;
    struct Case {
        const char* what;
        const Bytes* file;  // null: no such file
        gfx::ImageFileProblem problem;
        int64_t width, height;
    };
    Bytes a = top_down.bytes(), b = os2.bytes(), png = {0x89, 'P', 'N', 'G'}, j = jpeg.bytes(), d = damaged.bytes(),
          w = wide.bytes();
    const Case cases[] = {
        {"top-down", &a, gfx::ImageFileProblem::none, 7, 5},
        {"OS/2 1.x", &b, gfx::ImageFileProblem::none, 300, 2},
        {"missing", nullptr, gfx::ImageFileProblem::missing, 0, 0},
        {"PNG", &png, gfx::ImageFileProblem::not_picture, 0, 0},
        // The stream inside is read through the codecs: here it is missing.
        {"JPEG inside, no stream", &j, gfx::ImageFileProblem::damaged, 0, 0},
        {"palette beyond the file", &d, gfx::ImageFileProblem::damaged, 0, 0},
        {"rows too wide", &w, gfx::ImageFileProblem::too_large, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = temp_name(".bmp");
        std::remove(name.c_str());
        if (c.file != nullptr) write_file(name, *c.file);
        int64_t width = 0, height = 0;
        EXPECT_EQ(gfx::bmp_probe(name, &width, &height), c.problem);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        std::remove(name.c_str());
    }
}

TEST_F(ImageLoad, BitFieldChannelsScaleToEightBitsRounded) {
    // Each case: masks (red, green, blue, alpha), one stored pixel, the
    // 0xAARRGGBB it gives on a 32-bit screen. A channel of n bits becomes
    // round(v * 255 / (2^n - 1)).
    struct Case {
        const char* what;
        uint16_t bits;
        uint32_t compression;
        uint32_t info_size;  // 40: masks after the header; 56: in it
        uint32_t masks[4];
        uint32_t stored;
        uint32_t want;
    } cases[] = {
        {"5:5:5 without bit fields", 16, 0, 40, {0, 0, 0, 0}, (31u << 10) | (3u << 5) | 1u, 0x00FF1908},
        {"5:6:5", 16, 3, 40, {0xF800, 0x07E0, 0x001F, 0}, (3u << 11) | (1u << 5) | 16u, 0x00190484},
        {"4:4:4:4 with alpha", 16, 6, 40, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0x7F81, 0x77FF8811},
        {"1:9:2:4, alpha on top", 16, 3, 56, {0x7FC0, 0x0030, 0x000F, 0x8000}, 0x8000u | (300u << 6) | (2u << 4) | 7u, 0xFF96AA77},
        {"green missing", 16, 3, 40, {0x7C00, 0, 0x001F, 0}, 0x7FFF, 0x00FF00FF},
        {"10:10:10", 32, 3, 40, {0x3FF00000, 0x000FFC00, 0x000003FF, 0}, (512u << 20) | (1023u << 10) | 1u, 0x0080FF00},
        {"10:10:10:2", 32, 6, 40, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, 0x40000000u | (4u << 20), 0x55010000},
        {"8:8:8 blue high, red low", 32, 3, 56, {0x000000FF, 0x0000FF00, 0x00FF0000, 0}, 0x00A0B0C0, 0x00C0B0A0},
        {"8:8:8:8 in a 56-byte header", 32, 3, 56, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, 0x80102030, 0x80102030},
        {"16-bit red mask of 16 bits", 16, 3, 40, {0xFFFF, 0, 0, 0}, 0x8000, 0x00800000},
        {"32-bit channel of 24 bits", 32, 3, 40, {0xFFFFFF00, 0, 0, 0}, 0x7FFFFF00u, 0x007F0000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bmp bmp;
        bmp.width = 1;
        bmp.bits = c.bits;
        bmp.compression = c.compression;
        bmp.info_size = c.info_size;
        if (c.info_size >= 56) {
            std::copy(c.masks, c.masks + 4, bmp.header_masks);
        } else if (c.compression == 3) {
            bmp.masks = mask_bytes({c.masks[0], c.masks[1], c.masks[2]});
        } else if (c.compression == 6) {
            bmp.masks = mask_bytes({c.masks[0], c.masks[1], c.masks[2], c.masks[3]});
        }
        bmp.rows = stored_rows(1, 1, c.bits, [&](int, int) { return c.stored; });
        open_null(4, 4, 32);
        ASSERT_EQ(load_bytes(bmp.bytes(), nullptr), 0);
        EXPECT_EQ(pixel_of<uint32_t>(screen->pages[0], 0), c.want) << std::hex << pixel_of<uint32_t>(screen->pages[0], 0);
        open_null(4, 4, 16);
        ASSERT_EQ(load_bytes(bmp.bytes(), nullptr), 0);
        EXPECT_EQ(pixel_of<uint16_t>(screen->pages[0], 0), to565(c.want)) << "the alpha channel has no place";
        open_null(4, 4, 8);
        EXPECT_EQ(load_bytes(bmp.bytes(), nullptr), 1) << "true colour on a palette screen";
    }
}

TEST_F(ImageLoad, ImagesAreNeverWrittenBeyondTheirBytes) {
    open_null(8, 8, 32);
    // Room for 4 x 4 pixels, followed by a guard area that must stay intact.
    const size_t capacity = 4 + 16 * 4, guard = 64;
    auto fresh = [&](Bytes& buffer) {
        buffer.assign(capacity + guard, 0xC5);
        gfx::image_header_set(reinterpret_cast<gfx::ImageHeader*>(buffer.data()), 4, 4, 4);
    };
    auto guard_intact = [&](const Bytes& buffer) {
        for (size_t i = capacity; i < buffer.size(); ++i) {
            if (buffer[i] != 0xC5) return false;
        }
        return true;
    };
    auto bmp_of = [](int w, int h) {
        Bmp b;
        b.width = w;
        b.height = h;
        b.rows = stored_rows(w, h, 24, rgb_at);
        return b.bytes();
    };
    auto dump_of = [](uint32_t length, uint32_t bpp, uint32_t w, uint32_t h, size_t data_bytes) {
        Bytes d = {0xFE, 0, 0, 0, 0};
        put32(d, 1, length);
        Bytes header(4);
        put16(header, 0, bpp + (w << 3));
        put16(header, 2, h);
        d.insert(d.end(), header.begin(), header.end());
        for (size_t i = 0; i < data_bytes; ++i) d.push_back(static_cast<uint8_t>(i));
        return d;
    };
    struct Case {
        const char* what;
        Bytes file;
        int32_t result;
        uint32_t width_after, height_after;
    } cases[] = {
        {"BMP of exactly the image's size", bmp_of(4, 4), 0, 4, 4},
        {"BMP of fewer pixels", bmp_of(3, 5), 0, 3, 5},
        {"BMP of more pixels", bmp_of(5, 4), 3, 4, 4},
        {"BMP of one row too many", bmp_of(4, 5), 3, 4, 4},
        {"BMP wider than any image", bmp_of(9000, 0), 3, 4, 4},
        {"BMP of width 0", bmp_of(0, 3), 0, 0, 3},
        {"dump of the image's size", dump_of(capacity, 4, 4, 4, 64), 0, 4, 4},
        {"dump longer than the buffer", dump_of(capacity + guard, 4, 4, 4, 64 + guard), 0, 4, 4},
        {"dump installing a bigger header", dump_of(capacity, 4, 8, 8, 64), 3, 4, 4},
        {"dump installing a header of another pixel size", dump_of(capacity, 1, 8, 8, 64), 3, 4, 4},
        {"dump installing an older-form header", dump_of(capacity, 0, 5, 4, 64), 3, 4, 4},
        {"dump installing a smaller header", dump_of(capacity, 4, 2, 2, 64), 0, 2, 2},
        {"dump of 2 bytes", dump_of(2, 4, 1, 4, 0), 0, 1, 4},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "dump of 2 bytes") c.file.resize(7);  // only the first header word
        Bytes buffer;
        fresh(buffer);
        auto* image = reinterpret_cast<gfx::ImageHeader*>(buffer.data());
        EXPECT_EQ(load_bytes(c.file, image), c.result);
        EXPECT_EQ(gfx::image_width(image), c.width_after);
        EXPECT_EQ(gfx::image_height(image), c.height_after);
        EXPECT_TRUE(guard_intact(buffer));
        if (c.result != 0) {
            EXPECT_EQ(buffer[4], 0xC5) << "nothing written";
        }
    }
    // The screen's pixel size counts even for a header that names another:
    // an 8-bit image holds a quarter of what a 32-bit screen would write.
    Bytes small(4 + 16 + guard, 0xC5);
    gfx::image_header_set(reinterpret_cast<gfx::ImageHeader*>(small.data()), 1, 4, 4);
    EXPECT_EQ(load_bytes(bmp_of(4, 4), reinterpret_cast<gfx::ImageHeader*>(small.data())), 3);
    EXPECT_EQ(small[4 + 16], 0xC5);
}

TEST_F(ImageLoad, HugeSizesInTinyFilesEndQuickly) {
    open_null(8, 8, 32);
    const Bytes end_at_once = {0, 1}, far_right = {0, 2, 255, 0, 0, 2, 255, 1, 1, 9, 0, 2, 255, 1, 1, 9};
    struct Case {
        int32_t width, height;
        uint16_t bits;
        uint32_t compression;
        const Bytes* stream;  // null: eight bytes of stored rows
        int32_t result;
    } cases[] = {
        {1, 0x7FFFFFFF, 24, 0, nullptr, 3},   // rows run out
        {0, 0x7FFFFFFF, 24, 0, nullptr, 0},   // nothing to read
        {0x3FFFFF, 1, 32, 0, nullptr, 3},     // 16 MiB row, allowed, but the file has none
        {0x1000001, 1, 32, 0, nullptr, 3},    // just over 64 MiB a row: refused before allocating
        {0x7FFFFFFF, 1, 1, 0, nullptr, 3},    // packed, still too wide
        {7, 0x7FFFFFFF, 8, 1, &end_at_once, 0},     // RLE: every row blank, none handed out one by one
        {7, -0x7FFFFFFF, 8, 1, &end_at_once, 0},    // the same stored top row first
        {0x3FFFFF, 0x7FFFFFFF, 8, 1, &far_right, 3},  // pixels at the far right of wide rows, then the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.bits);
        Bmp bmp;
        bmp.width = c.width;
        bmp.height = c.height;
        bmp.bits = c.bits;
        bmp.compression = c.compression;
        if (c.bits == 8) bmp.palette.assign(256, 0);
        bmp.rows = c.stream != nullptr ? *c.stream : Bytes(8, 1);
        EXPECT_EQ(load_bytes(bmp.bytes(), nullptr), c.result);
    }
}

// ---- Dumps -----------------------------------------------------------------

TEST_F(ImageLoad, ImageDumpsReloadByteForByte) {
    for (int depth : {8, 16, 32}) {
        SCOPED_TRACE(depth);
        open_null(8, 8, depth);
        gfx::ImageHeader* image = gfx::image_create(3, 2, 0);
        size_t size = 4 + 6 * static_cast<size_t>(screen->bytes_per_pixel);
        for (size_t i = 0; i + 4 < size; ++i) gfx::image_pixels(image)[i] = static_cast<uint8_t>(i * 37 + 5);
        Bytes original(image->bytes, image->bytes + size);
        std::string name = temp_name(".dmp");
        ASSERT_EQ(gfx::image_save(name, image, static_cast<uint32_t>(size)), 0);
        std::memset(gfx::image_pixels(image), 0, size - 4);
        rt::error_set(42);
        ASSERT_EQ(gfx::image_load(name, image), 0);
        EXPECT_EQ(rt::error_get(), 0);
        EXPECT_EQ(Bytes(image->bytes, image->bytes + size), original);
        std::remove(name.c_str());
        gfx::image_destroy(image);
    }
}

TEST_F(ImageLoad, ShortAndTruncatedDumps) {
    open_null(8, 8, 8);
    gfx::ImageHeader* image = gfx::image_create(2, 2, 0);
    // Short form: 0xFD, four ignored bytes, a 16-bit length.
    Bytes short_form = {0xFD, 9, 9, 9, 9, 8, 0, 0x11, 0, 2, 0, 1, 2, 3, 4};
    ASSERT_EQ(load_bytes(short_form, image), 0);
    const uint8_t want[8] = {0x11, 0, 2, 0, 1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(image->bytes, want, 8), 0);
    EXPECT_EQ(gfx::image_width(image), 2u);

    // A long dump shorter than its length loads what is there.
    Bytes truncated = {0xFE, 8, 0, 0, 0, 0x11, 0, 2, 0, 9};
    ASSERT_EQ(load_bytes(truncated, image), 0);
    EXPECT_EQ(gfx::image_pixels(image)[0], 9);
    EXPECT_EQ(gfx::image_pixels(image)[1], 2) << "bytes the file lacks stay";

    // A length field cut short is bad data.
    EXPECT_EQ(load_bytes({0xFE, 8, 0}, image), 3);
    EXPECT_EQ(load_bytes({0xFD, 0, 0, 0, 0, 8}, image), 3);
    gfx::image_destroy(image);
}

TEST_F(ImageLoad, OlderFormHeaderKeepsThePixelSizeItWasLoadedFor) {
    // A dump of an older program: a header whose bpp field is 0 and 5 x 4
    // pixels of one byte, loaded into a 5 x 4 image of an 8-bit screen.
    open_null(8, 8, 8);
    gfx::ImageHeader* image = gfx::image_create(5, 4, 0);
    Bytes dump = {0xFE, 24, 0, 0, 0, 5 << 3, 0, 4, 0};
    for (int i = 0; i < 20; ++i) dump.push_back(static_cast<uint8_t>(0x40 + i));
    ASSERT_EQ(load_bytes(dump, image), 0);
    EXPECT_EQ(gfx::image_bpp(image), 1u) << "stored with the pixel size it was checked against";
    EXPECT_EQ(gfx::image_width(image), 5u);
    EXPECT_EQ(gfx::image_height(image), 4u);
    EXPECT_EQ(gfx::image_pixels(image)[19], 0x53);

    // Its 20 pixel bytes are too few for a 32-bit screen's pixels: drawing
    // on it, drawing it and saving it are refused, and nothing is touched.
    open_null(8, 8, 32);
    EXPECT_EQ(gfx::target_select(image), nullptr);
    gfx::pixel_set(image, 4, 3, 0xFFFFFF, gfx::REL_ABSOLUTE, 0);
    EXPECT_EQ(gfx::pixel_get(image, 0, 0), -1);
    EXPECT_EQ(gfx::put_image(nullptr, 0, 0, image, gfx::SOURCE_WHOLE, 0, 0, 0, gfx::REL_ABSOLUTE, gfx::BLIT_COPY,
                             -1, nullptr),
              rt::ERR_ILLEGAL);
    std::string name = temp_name(".bmp");
    EXPECT_EQ(gfx::image_save(name, image, 0), rt::ERR_ILLEGAL);
    std::remove(name.c_str());
    EXPECT_EQ(gfx::image_pixels(image)[19], 0x53);
    EXPECT_EQ(gfx::image_bpp(image), 1u);
    gfx::image_destroy(image);
}

TEST_F(ImageLoad, ScreenDumpsLoadThePageAndAFollowingPalette) {
    open_fake(4, 2, 8);
    Bytes page(8);
    for (size_t i = 0; i < 8; ++i) page[i] = static_cast<uint8_t>(0xA0 + i);
    Bytes dump = {0xFE, 8, 0, 0, 0};
    dump.insert(dump.end(), page.begin(), page.end());

    // Ending right after the pixels: the palette stays and is not sent.
    uint32_t before = screen->palette[3];
    fake_state(0).palette_calls.clear();
    screen->dirty[1] = 0;
    ASSERT_EQ(load_bytes(dump, nullptr), 0);
    EXPECT_EQ(Bytes(screen->pages[0], screen->pages[0] + 8), page);
    EXPECT_EQ(screen->palette[3], before);
    EXPECT_TRUE(fake_state(0).palette_calls.empty());
    EXPECT_EQ(screen->dirty[1], 1);

    // With palette bytes after them (red, green, blue, top byte per entry).
    Bytes with_palette = dump;
    for (int i = 0; i < 256; ++i) {
        for (uint8_t b : {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), uint8_t{7}, uint8_t{0}}) with_palette.push_back(b);
    }
    ASSERT_EQ(load_bytes(with_palette, nullptr), 0);
    EXPECT_EQ(screen->palette[3], 0x0007FC03u);
    EXPECT_EQ(screen->palette[255], 0x000700FFu);
    EXPECT_EQ(fake_state(0).palette_calls.size(), 256u);
    EXPECT_EQ(fake_state(0).lock_calls, fake_state(0).unlock_calls);

    // A 16-colour palette (64 bytes) replaces the first 16 entries only.
    Bytes sixteen = dump;
    for (int i = 0; i < 64; ++i) sixteen.push_back(0x40);
    ASSERT_EQ(load_bytes(sixteen, nullptr), 0);
    EXPECT_EQ(screen->palette[15], 0x40404040u);
    EXPECT_EQ(screen->palette[16], 0x00070000u | 16u | (239u << 8));

    // Data longer than the page: the page is filled and the bytes after
    // those loaded are taken for the palette.
    Bytes longer = {0xFE, 10, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0x21, 0x22, 0x23};
    ASSERT_EQ(load_bytes(longer, nullptr), 0);
    EXPECT_EQ(screen->pages[0][7], 8);
    EXPECT_EQ(screen->palette[0] & 0xFFFFFF, 0x232221u);
}

// ---- Files written by other programs and by our generator ------------------

// One line of fixtures/index.txt: "name bits result tolerance".
struct Fixture {
    std::string name;
    int bits = 0;
    int32_t result = 0;
    int tolerance = 0;  // how far a channel of the .txt may lie from what we read
};

std::string fixture_path(const std::string& name) { return std::string(SG_SOURCE_DIR) + "/tests/gfx/files/fixtures/" + name; }

std::vector<Fixture> read_index() {
    std::vector<Fixture> out;
    std::ifstream in(fixture_path("index.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        Fixture f;
        std::istringstream fields(line);
        fields >> f.name >> f.bits >> f.result >> f.tolerance;
        out.push_back(f);
    }
    return out;
}

// The pixels of a fixture's .txt, 0xTTRRGGBB (T: alpha or the fourth byte);
// rows the file does not hold whole are absent from `known`.
struct Expected {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    std::vector<bool> known;
};

Expected read_expected(const std::string& path) {
    Expected e;
    std::ifstream in(path);
    in >> e.width >> e.height;
    std::string first;
    while (in >> first) {
        if (first == "missing") {
            e.pixels.insert(e.pixels.end(), static_cast<size_t>(e.width), 0);
            e.known.insert(e.known.end(), static_cast<size_t>(e.width), false);
            continue;
        }
        uint32_t r = static_cast<uint32_t>(std::stoul(first)), g, b, t;
        in >> g >> b >> t;
        e.pixels.push_back(t << 24 | r << 16 | g << 8 | b);
        e.known.push_back(true);
    }
    return e;
}

bool channels_within(uint32_t got, uint32_t want, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((want >> shift) & 0xFF);
        if (std::abs(a - b) > tolerance) return false;
    }
    return true;
}

TEST_F(ImageLoad, EveryFixtureLoadsAsItsWriterReadsIt) {
    const std::vector<Fixture> fixtures = read_index();
    ASSERT_FALSE(fixtures.empty()) << "fixtures/index.txt lists the files";
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.name);
        Expected e = read_expected(fixture_path(f.name + ".txt"));
        ASSERT_GT(e.width, 0);
        ASSERT_EQ(e.pixels.size(), static_cast<size_t>(e.width * e.height));
        std::string bmp = fixture_path(f.name + ".bmp");
        for (int depth : {8, 16, 32}) {
            SCOPED_TRACE(depth);
            open_null(e.width + 3, e.height + 2, depth);
            gfx::ImageHeader* image = gfx::image_create(e.width, e.height, 0);
            int32_t into_image = gfx::image_load(bmp, image);
            int32_t onto_screen = gfx::image_load(bmp, nullptr);
            if (depth == 8 && f.bits > 8) {
                EXPECT_EQ(into_image, 1);
                EXPECT_EQ(onto_screen, 1);
                gfx::image_destroy(image);
                continue;
            }
            ASSERT_EQ(into_image, f.result);
            ASSERT_EQ(onto_screen, f.result);
            for (int y = 0; y < e.height; ++y) {
                for (int x = 0; x < e.width; ++x) {
                    size_t i = static_cast<size_t>(y * e.width + x);
                    if (!e.known[i]) continue;
                    uint32_t want = e.pixels[i];
                    size_t s = static_cast<size_t>(y * screen->width + x);
                    uint32_t got, shown;
                    if (depth == 8) {
                        shown = screen->pages[0][s];
                        EXPECT_EQ(shown, gfx::image_pixels(image)[i]);
                        uint32_t e8 = screen->palette[gfx::image_pixels(image)[i]];
                        got = (e8 & 0xFF) << 16 | (e8 & 0xFF00) | (e8 >> 16 & 0xFF);
                        // An index past the file's palette shows the screen's entry.
                        if (want == 0) continue;
                        want &= 0xFFFFFF;
                    } else if (depth == 16) {
                        got = pixel_of<uint16_t>(gfx::image_pixels(image), i);
                        shown = pixel_of<uint16_t>(screen->pages[0], s);
                        EXPECT_EQ(shown, got) << "screen x " << x << " y " << y;
                        want = to565(want);
                    } else {
                        got = pixel_of<uint32_t>(gfx::image_pixels(image), i);
                        shown = pixel_of<uint32_t>(screen->pages[0], s);
                        EXPECT_EQ(shown, got) << "screen x " << x << " y " << y;
                    }
                    EXPECT_TRUE(channels_within(got, want, depth == 16 ? 0 : f.tolerance))
                        << "x " << x << " y " << y << std::hex << ": got " << got << ", want " << want;
                }
            }
            gfx::image_destroy(image);
        }
    }
}

// ---- Pictures held in memory -----------------------------------------------

Bytes read_bytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a load left behind: its result, the error number, the bytes of the
// image it loaded into (header included, as many as it was created with),
// the work page and the palette.
struct Outcome {
    int32_t result = 0, error = 0;
    Bytes image, page;
    std::vector<uint32_t> palette;
};

// Runs `load` into a new width x height image (`to_image`) or onto the work
// page, after setting the page, the palette and the error number to the
// same values every time.
Outcome outcome_of(const std::function<int32_t(gfx::ImageHeader*)>& load, bool to_image, int width, int height) {
    gfx::ScreenState* s = screen;
    uint8_t* page = s->pages[s->work_page];
    const size_t page_bytes = static_cast<size_t>(s->height) * static_cast<size_t>(s->pitch);
    std::fill(page, page + page_bytes, uint8_t{0x5A});
    for (uint32_t i = 0; i < 256; ++i) s->palette[i] = 0x00102030u ^ (i * 0x00010305u);
    gfx::ImageHeader* image = to_image ? gfx::image_create(width, height, 0x77) : nullptr;
    const size_t created = to_image ? static_cast<size_t>(gfx::image_buffer_bytes(image)) : 0;
    rt::error_set(42);
    Outcome o;
    o.result = load(image);
    o.error = rt::error_get();
    if (image != nullptr) o.image.assign(image->bytes, image->bytes + created);
    o.page.assign(page, page + page_bytes);
    o.palette.assign(s->palette, s->palette + 256);
    gfx::image_destroy(image);
    return o;
}

// Loads `bytes` from a block of exactly their size: a read past its end is
// caught by AddressSanitizer.
int32_t load_block(const Bytes& bytes, gfx::ImageHeader* destination) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), block.get());
    return gfx::image_load_memory(block.get(), bytes.size(), destination);
}

void expect_same(const Outcome& file, const Outcome& memory) {
    EXPECT_EQ(memory.result, file.result);
    EXPECT_EQ(memory.error, file.error);
    EXPECT_TRUE(memory.image == file.image) << "the image's bytes";
    EXPECT_TRUE(memory.page == file.page) << "the work page";
    EXPECT_TRUE(memory.palette == file.palette) << "the palette";
}

TEST_F(ImageLoad, EveryFixtureLoadsFromMemoryAsFromItsFile) {
    const std::vector<Fixture> fixtures = read_index();
    ASSERT_FALSE(fixtures.empty());
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.name);
        const Expected e = read_expected(fixture_path(f.name + ".txt"));
        const std::string name = fixture_path(f.name + ".bmp");
        const Bytes bytes = read_bytes(name);
        ASSERT_FALSE(bytes.empty());
        for (int depth : {8, 16, 32}) {
            open_null(e.width + 3, e.height + 2, depth);
            for (bool to_image : {true, false}) {
                SCOPED_TRACE(testing::Message() << depth << (to_image ? " into an image" : " onto the screen"));
                Outcome file = outcome_of([&](gfx::ImageHeader* d) { return gfx::image_load(name, d); }, to_image,
                                          e.width, e.height);
                Outcome memory = outcome_of([&](gfx::ImageHeader* d) { return load_block(bytes, d); }, to_image,
                                            e.width, e.height);
                EXPECT_EQ(file.result, depth == 8 && f.bits > 8 ? 1 : f.result);
                expect_same(file, memory);
            }
        }
    }
}

TEST_F(ImageLoad, MemoryCutAtEveryLengthReadsNoFurtherAndLoadsAsTheCutFile) {
    // BMPs of each way of reading (headers of 12, 40 and 124 bytes, masks
    // after the header, palettes, plain and RLE rows) and dumps of both
    // forms, for an image and for the screen (its palette after the page).
    Bytes image_dump = {0xFE, 16, 0, 0, 0, 3 << 3, 0, 3, 0, 4, 0};
    for (int i = 0; i < 9; ++i) image_dump.push_back(static_cast<uint8_t>(0x31 * i));
    const Bytes short_dump = {0xFD, 9, 9, 9, 9, 8, 0, 2 << 3, 0, 2, 0, 1, 2, 3, 4};
    Bytes screen_dump = {0xFE, 8, 0, 0, 0};
    for (int i = 0; i < 8 + 12; ++i) screen_dump.push_back(static_cast<uint8_t>(0xC0 + i));
    struct Case {
        const char* what;
        Bytes bytes;
        int width, height;  // of the image loaded into
    };
    std::vector<Case> cases;
    for (const char* name : {"im_os2_4bit_w5", "own_alphabitfields_32bit_w3", "own_gap_8bit_w5", "own_rle8_w9",
                             "own_rle4_w11", "own_os2v2_rle24_w7", "im_v5_565_w7"}) {
        const Expected e = read_expected(fixture_path(std::string(name) + ".txt"));
        cases.push_back({name, read_bytes(fixture_path(std::string(name) + ".bmp")), e.width, e.height});
    }
    cases.push_back({"image dump", image_dump, 3, 3});
    cases.push_back({"short dump", short_dump, 2, 2});
    cases.push_back({"screen dump with its palette", screen_dump, 2, 2});
    const std::string name = temp_name(".bin");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(c.bytes.size(), 14u);
        for (int depth : {8, 32}) {
            open_null(4, 2, depth);
            for (size_t length = 0; length <= c.bytes.size(); ++length) {
                const Bytes cut(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(length));
                write_file(name, cut);
                for (bool to_image : {true, false}) {
                    SCOPED_TRACE(testing::Message() << depth << "-bit screen, " << length << " bytes"
                                                    << (to_image ? " into an image" : " onto the screen"));
                    Outcome file = outcome_of([&](gfx::ImageHeader* d) { return gfx::image_load(name, d); },
                                              to_image, c.width, c.height);
                    Outcome memory = outcome_of([&](gfx::ImageHeader* d) { return load_block(cut, d); }, to_image,
                                                c.width, c.height);
                    expect_same(file, memory);
                    if (testing::Test::HasFailure()) return;  // one cut tells it; the rest would repeat it
                }
            }
        }
    }
    std::remove(name.c_str());
}

TEST_F(ImageLoad, MemoryLoadsRefuseBadArguments) {
    const uint8_t picture[] = {0xFD, 0, 0, 0, 0, 4, 0, 1 << 3, 0, 1, 0};  // a 1 x 1 header, nothing after it
    struct Case {
        const char* what;
        const void* data;
        size_t size;
        bool screen_open, to_image;
        int32_t result;  // also the error number after it
    } cases[] = {
        {"null data", nullptr, sizeof picture, true, true, 1},
        {"null data of size 0", nullptr, 0, true, true, 1},
        {"size 0: no first byte", picture, 0, true, true, 3},
        {"onto no screen", picture, sizeof picture, false, false, 1},
        {"a dump", picture, sizeof picture, true, true, 0},
        {"an unknown first byte", picture + 1, sizeof picture - 1, true, true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gfx::screen_close();
        if (c.screen_open) open_null(4, 4, 32);
        alignas(4) uint8_t buffer[8] = {};
        auto* image = reinterpret_cast<gfx::ImageHeader*>(buffer);
        gfx::image_header_set(image, 4, 1, 1);
        rt::error_set(42);
        EXPECT_EQ(gfx::image_load_memory(c.data, c.size, c.to_image ? image : nullptr), c.result);
        EXPECT_EQ(rt::error_get(), c.result);
    }
}

TEST_F(ImageLoad, ProbeTellsWhetherTheHeadersDeclareAnAlphaMask) {
    // Only bit fields with an alpha mask give a picture alpha: in a version
    // 4 or 5 header, a 56-byte one, after a 40-byte header (compression 6),
    // at 32 or 16 bits. A plain 32-bit pixel's fourth byte, three masks, a
    // zero alpha mask, and masks in a header whose rows are not bit fields
    // do not.
    Bmp plain_v5;
    plain_v5.info_size = 124;
    plain_v5.bits = 32;
    plain_v5.rows = Bytes(4, 0x80);
    const uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    std::copy(masks, masks + 4, plain_v5.header_masks);
    Bmp zero_alpha = plain_v5;
    zero_alpha.compression = 3;
    zero_alpha.header_masks[3] = 0;
    const Bytes plain = plain_v5.bytes(), zero = zero_alpha.bytes();
    struct Case {
        std::string what;
        const Bytes* file;  // null: the fixture named `what`
        bool alpha;
    } cases[] = {
        {"im_v5_32bit_alpha_w5", nullptr, true},
        {"own_v4_32bit_rgba_w3", nullptr, true},
        {"own_alphabitfields_32bit_w3", nullptr, true},
        {"own_h56_1924_w7", nullptr, true},
        {"im_32bit_w5", nullptr, false},
        {"pil_32bit_w3", nullptr, false},
        {"own_32bit_bitfields_w3", nullptr, false},
        {"im_v5_555_w7", nullptr, false},
        {"im_v5_24bit_w3", nullptr, false},
        {"im_v5_8bit_w7", nullptr, false},
        {"a version 5 header over plain 32-bit rows", &plain, false},
        {"bit fields with an alpha mask of 0", &zero, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = fixture_path(c.what + ".bmp");
        if (c.file != nullptr) {
            name = temp_name(".bmp");
            write_file(name, *c.file);
        }
        int64_t width = 0, height = 0;
        bool alpha = !c.alpha;
        EXPECT_EQ(gfx::bmp_probe(name, &width, &height, &alpha), gfx::ImageFileProblem::none);
        EXPECT_EQ(alpha, c.alpha);
        if (c.file != nullptr) std::remove(name.c_str());
    }
}

}  // namespace
