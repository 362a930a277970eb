// Pictures read and written through the system's codecs: the fixtures of
// tests/gfx/files/fixtures/pictures/ (written by Pillow, ImageMagick and
// exiftool, made by tools/make_picture_fixtures.py) against the writing
// program's own decode, on every screen depth; damaged, cut and hostile
// files; saves read back; metadata carried into results. The same table
// runs in every build: a format this system's codecs do not read must give
// "not a picture we read" (natively GIF, TIFF and ICO), and one they read
// must read right (on Windows every format, once its codec is listed).
//
// JPEG tolerance, against Pillow's decode: a mean absolute difference below
// 1 per channel and none of 8 or more. Decoders may differ in their inverse
// DCT (libjpeg's exact integer one, its fast one or floating point: about
// 1 per sample at most), in the rounding of the colour conversion (1) and in
// how they upsample 4:2:0 chroma (smooth or by repeating pixels: on these
// gentle pictures a few levels at most). Natively Pillow and we both use
// libjpeg-turbo with its defaults, and the pictures agree exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/files/bmp_header.h"
#include "gfx/files/bmp_row_source.h"
#include "gfx/files/image_load.h"
#include "gfx/files/image_save.h"
#include "gfx/files/picture_codec.h"
#include "gfx/files/picture_file.h"
#include "gfx/files/picture_header.h"
#include "gfx/files/picture_metadata.h"
#include "gfx/image.h"
#include "gfx/modes.h"
#include "gfx/screen.h"
#include "runtime/runtime.h"
#include "tests/support/screen_fixture.h"

namespace {

using gfx::PictureFormat;
using test_support::ScreenTest;
using Bytes = std::vector<uint8_t>;

// Joins the source folder with the fixtures folder, so `name` is a bare fixture name; read_pixels
// uses it as well to find a fixture's .txt.
std::string picture_path(const std::string& name) {
    return std::string(SG_SOURCE_DIR) + "/tests/gfx/files/fixtures/pictures/" + name;
}

// Takes a full path and reads the whole file in 4096-byte blocks. A file that cannot be opened
// gives an empty vector, which callers check with ASSERT on its size or meet as a failed
// comparison.
Bytes read_file(const std::string& name) {
    Bytes out;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) return out;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return out;
}

// ASSERT_* in a void function returns from it on failure. A size of 0 skips fwrite, so the result
// is an empty file (the empty-file case of DamagedFilesGiveTheirResult relies on this).
void write_file(const std::string& name, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    if (size > 0) {
        ASSERT_EQ(std::fwrite(data, 1, size, f), size);
    }
    std::fclose(f);
}

// Tells existence only by whether the file opens for reading.
bool file_exists(const std::string& name) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// A fixture's .txt: the writing program's pixels as 0xAARRGGBB.
struct Pixels {
    // Both stay 0 and argb stays empty when the .txt cannot be read.
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb;
};

// The .txt sits beside the picture under the same name with its extension replaced:
// "png_rgb_9x7.png" gives "png_rgb_9x7.txt". It holds the width and height, then four numbers r g
// b a per pixel, packed here as a<<24 | r<<16 | g<<8 | b.
Pixels read_pixels(const std::string& picture) {
    Pixels p;
    std::ifstream in(picture_path(picture.substr(0, picture.rfind('.')) + ".txt"));
    in >> p.width >> p.height;
    uint32_t r, g, b, a;
    while (in >> r >> g >> b >> a) p.argb.push_back(a << 24 | r << 16 | g << 8 | b);
    // Every pixel must be listed. A .txt that cannot be opened gives 0 by 0 with no pixels, which
    // this check does not catch.
    EXPECT_EQ(p.argb.size(), static_cast<size_t>(p.width) * p.height) << picture;
    return p;
}

// The formats this system's codecs read and write.
bool system_reads(PictureFormat format) {
#ifdef _WIN32
    // The Windows Imaging Component reads every format of the table, once
    // its codec is in the list.
    (void)format;
    // On Windows the answer is the same for every format: true exactly when the codec list holds
    // at least one codec.
    return gfx::picture_codecs()[0] != nullptr;
#else
    // Natively only PNG and JPEG are read. The other rows of kPictures then take the "not a
    // picture we read" path of the reading test.
    return format == PictureFormat::png || format == PictureFormat::jpeg;
#endif
}

// The codec list ends with a null pointer. A format counts as written if any listed codec says it
// writes it.
bool system_writes(PictureFormat format) {
    for (const gfx::PictureCodec* const* c = gfx::picture_codecs(); *c != nullptr; ++c) {
        if ((*c)->writes(format)) return true;
    }
    return false;
}

// `codec` and `probed` differ only for BMPs holding a PNG or JPEG stream. There picture_probe
// reports BMP, while reading needs the codec of the stream inside.
struct PictureCase {
    const char* file;
    PictureFormat codec;   // the format a codec must read
    PictureFormat probed;  // what picture_probe tells
    bool alpha;
    bool indexed;
    bool lossy;
    const char* what;
    // 16 bits read at 8 by rounding (libpng: round(v * 255 / 65535), as the
    // .txt holds them) or by taking the high byte (the Windows Imaging
    // Component, as Pillow does): 1 apart at most.
    int tolerance = 0;
    // Where the system's own decoder may read the pixels otherwise than the
    // writing program and neither is wrong: why (the colours are then not
    // compared on Windows).
    const char* windows_reads_otherwise = nullptr;
};

// Short names for the table and the tests below.
constexpr PictureFormat PNG = PictureFormat::png, JPEG = PictureFormat::jpeg, GIF = PictureFormat::gif,
                        TIFF = PictureFormat::tiff, ICO = PictureFormat::ico, BMP = PictureFormat::bmp;

// `alpha` and `indexed` are checked against picture_probe, `indexed` also decides acceptance on
// 8-bit screens, and `lossy` switches compare_colours to the JPEG tolerance.
const PictureCase kPictures[] = {
    {"png_rgb_9x7.png", PNG, PNG, false, false, false, "RGB, 8 bits"},
    {"png_rgba_9x7.png", PNG, PNG, true, false, false, "RGBA, alphas from clear to opaque"},
    {"png_palette_trns_11x5.png", PNG, PNG, true, true, false, "4-bit palette with tRNS"},
    {"png_gray_8x6.png", PNG, PNG, false, false, false, "grayscale, 8 bits"},
    {"png_gray1_10x3.png", PNG, PNG, false, false, false, "grayscale, 1 bit"},
    {"png_gray_alpha_7x5.png", PNG, PNG, true, false, false, "grayscale with alpha"},
    {"png_rgba16_7x5.png", PNG, PNG, true, false, false, "RGBA, 16 bits, read at 8 (ImageMagick)", 1},
    {"png_interlaced_13x9.png", PNG, PNG, false, false, false, "Adam7 interlaced (ImageMagick)"},
    {"png_exif_icc_9x7.png", PNG, PNG, false, false, false, "with eXIf and iCCP"},
    {"jpeg_baseline_40x30.jpg", JPEG, JPEG, false, false, true, "baseline, 4:2:0"},
    {"jpeg_progressive_40x30.jpg", JPEG, JPEG, false, false, true, "progressive"},
    {"jpeg_gray_24x16.jpg", JPEG, JPEG, false, false, true, "grayscale"},
    {"jpeg_cmyk_adobe_24x16.jpg", JPEG, JPEG, false, false, true, "Adobe's inverted CMYK (ImageMagick)"},
    {"jpeg_cmyk_plain_24x16.jpg", JPEG, JPEG, false, false, true, "CMYK without Adobe's marker: Adobe's polarity still",
     0, "without Adobe's marker, Wine's decoder takes the values as stored (uninverted)"},
    {"jpeg_exif6_icc_thumb_40x30.jpg", JPEG, JPEG, false, false, true, "EXIF orientation 6, ICC, thumbnail"},
    {"jpeg_exif8_ii_24x16.jpg", JPEG, JPEG, false, false, true, "little-endian EXIF (exiftool)"},
    {"bmp_embedded_png_9x7.bmp", PNG, BMP, false, false, false, "a BMP holding a PNG"},
    {"bmp_embedded_jpeg_24x16.bmp", JPEG, BMP, false, false, true, "a BMP holding a JPEG"},
    {"gif_static_11x7.gif", GIF, GIF, true, true, false, "GIF with a transparent index"},
    {"gif_animated_9x6.gif", GIF, GIF, false, true, false, "animated GIF: its first frame"},
    {"tiff_rgb_9x7.tif", TIFF, TIFF, false, false, false, "TIFF, uncompressed RGB"},
    {"tiff_lzw_9x7.tif", TIFF, TIFF, false, false, false, "TIFF, LZW"},
    {"tiff_multipage_9x7.tif", TIFF, TIFF, false, false, false, "TIFF of two pages: the first"},
    {"ico_16x16.ico", ICO, ICO, true, false, false, "icon with alpha (ImageMagick)"},
};

// Both limits are strict (EXPECT_LT): a mean of exactly 1.0, or a largest difference of exactly 8,
// fails.
constexpr double JPEG_MEAN_LIMIT = 1.0;
constexpr int JPEG_MAX_LIMIT = 8;

// Compares the colours of `got` (0xTTRRGGBB) with `want`: within
// `tolerance`, or within the JPEG tolerance. Returns the mean absolute
// difference.
double compare_colours(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, bool lossy,
                       const std::string& what, int tolerance = 0) {
    // A size mismatch is reported here, and the loop then compares only the shorter length.
    EXPECT_EQ(got.size(), want.size()) << what;
    double sum = 0;
    int largest = 0;
    size_t wrong = 0;
    for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
        // Shifts 0, 8 and 16 take blue, green and red. The top byte (transparency) is left to the
        // callers.
        for (int shift = 0; shift < 24; shift += 8) {
            int d = std::abs(static_cast<int>((got[i] >> shift) & 0xFF) - static_cast<int>((want[i] >> shift) & 0xFF));
            sum += d;
            largest = std::max(largest, d);
            // For exact pictures any channel past `tolerance` fails. `wrong` only counts when that
            // happens, so at most three failures are reported per call (counts 0, 1 and 2) and the
            // rest are only counted.
            if (d > tolerance && !lossy && wrong++ < 3) {
                ADD_FAILURE() << what << ": pixel " << i << " channel " << shift / 8;
            }
        }
    }
    // The mean is over three channels per pixel: 63 pixels with a summed difference of 94 give 94
    // / 189, about 0.50.
    double mean = got.empty() ? 0 : sum / (3.0 * static_cast<double>(got.size()));
    // For lossy pictures no single channel fails on its own. Only the mean and the largest
    // difference are held to the JPEG limits.
    if (lossy) {
        EXPECT_LT(mean, JPEG_MEAN_LIMIT) << what;
        EXPECT_LT(largest, JPEG_MAX_LIMIT) << what;
    }
    return mean;
}

// Copies width times height pixels of 4 bytes, so it reads a 32-bit image only. The 16-bit and
// 8-bit tests read pixels directly instead.
std::vector<uint32_t> image_argb(const gfx::ImageHeader* image) {
    std::vector<uint32_t> out(static_cast<size_t>(gfx::image_width(image)) * gfx::image_height(image));
    std::memcpy(out.data(), gfx::image_pixels(image), out.size() * 4);
    return out;
}

class PictureCodecs : public ScreenTest {
protected:
    // Temporary names come from test_file_name with the prefix "codec_" and the given suffix,
    // which also picks the save format.
    std::string temp(const std::string& suffix) { return test_support::test_file_name("codec_", suffix); }
};

// ---- Reading ------------------------------------------------------------------

TEST_F(PictureCodecs, EveryPictureReadsAsItsWriterDecodesIt) {
    // A 32-bit screen, so that pixels are 4 bytes and image_argb applies.
    open_null(64, 48, 32);
    for (const PictureCase& c : kPictures) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.what);
        const std::string file = picture_path(c.file);
        gfx::PictureInfo info;
        // A format the system does not read: loading into an image and onto the page both give 3.
        // The probe calls a BMP around such a stream damaged and any other such file not a
        // picture.
        if (!system_reads(c.codec)) {
            gfx::ImageHeader* image = gfx::image_create(4, 4, 0x123456);
            EXPECT_EQ(gfx::image_load(file, image), 3);
            EXPECT_EQ(gfx::image_load(file, nullptr), 3);
            EXPECT_EQ(gfx::picture_probe(file, &info),
                      c.probed == BMP ? gfx::ImageFileProblem::damaged : gfx::ImageFileProblem::not_picture);
            gfx::image_destroy(image);
            continue;
        }
        // For a readable picture the probe must report format, size, alpha and indexing as the
        // table and the writer's .txt state them.
        Pixels want = read_pixels(c.file);
        ASSERT_EQ(gfx::picture_probe(file, &info), gfx::ImageFileProblem::none);
        EXPECT_EQ(info.format, c.probed);
        EXPECT_EQ(info.width, want.width);
        EXPECT_EQ(info.height, want.height);
        EXPECT_EQ(info.alpha, c.alpha);
        EXPECT_EQ(info.indexed, c.indexed);

        // The destination is made at the picture's own size, so the pixels fill it exactly.
        gfx::ImageHeader* image = gfx::image_create(static_cast<int32_t>(want.width), static_cast<int32_t>(want.height), 0);
        ASSERT_EQ(gfx::image_load(file, image), 0);
        std::vector<uint32_t> got = image_argb(image);
#ifdef _WIN32
        // Setting `want` to `got` makes the colour comparison pass, and the transparency loop
        // below then compares got with itself.
        if (c.windows_reads_otherwise != nullptr) {
            std::printf("%s: colours not compared: %s\n", c.file, c.windows_reads_otherwise);
            want.argb.assign(got.begin(), got.end());
        }
#endif
        compare_colours(got, want.argb, c.lossy, c.file, c.tolerance);
        // Transparency in the top byte; 0 there for opaque pictures, as for
        // 24-bit BMPs.
        for (size_t i = 0; i < got.size(); ++i) {
            // For opaque pictures the top byte must be 0 within `tolerance`. With a tolerance of 1
            // (the 16-bit RGBA row) a top byte of 1 passes and 2 fails.
            const int top = static_cast<int>(got[i] >> 24), wanted = c.alpha ? static_cast<int>(want.argb[i] >> 24) : 0;
            ASSERT_LE(std::abs(top - wanted), c.tolerance) << "pixel " << i;
        }

        // From memory: the same pixels.
        const Bytes bytes = read_file(file);
        // The same file bytes loaded from memory must give the very pixels of the file load.
        gfx::ImageHeader* from_memory = gfx::image_create(static_cast<int32_t>(want.width), static_cast<int32_t>(want.height), 0);
        EXPECT_EQ(gfx::image_load_memory(bytes.data(), bytes.size(), from_memory), 0);
        EXPECT_EQ(image_argb(from_memory), got);
        // Onto the work page: the same pixels in its top left corner.
        EXPECT_EQ(gfx::image_load(file, nullptr), 0);
        for (uint32_t y = 0; y < want.height; ++y) {
            for (uint32_t x = 0; x < want.width; ++x) {
                ASSERT_EQ(test_support::page_pixel(static_cast<int>(x), static_cast<int>(y)), got[y * want.width + x])
                    << x << "," << y;
            }
        }
        gfx::image_destroy(from_memory);
        gfx::image_destroy(image);
    }
}

TEST_F(PictureCodecs, SixteenBitScreensTakeTheColoursAsBmpRowsDo) {
    // A 16-bit screen: pixels are stored as 2-byte RGB565.
    open_null(64, 48, 16);
    for (const PictureCase& c : kPictures) {
        // Lossy pictures and those read with a tolerance cannot be expected to match bit for bit,
        // and unreadable formats are left out.
        if (c.lossy || c.tolerance != 0 || !system_reads(c.codec)) continue;
        SCOPED_TRACE(c.file);
        const Pixels want = read_pixels(c.file);
        gfx::ImageHeader* image = gfx::image_create(static_cast<int32_t>(want.width), static_cast<int32_t>(want.height), 0);
        ASSERT_EQ(gfx::image_load(picture_path(c.file), image), 0);
        for (size_t i = 0; i < want.argb.size(); ++i) {
            uint32_t v = want.argb[i];
            // Each channel is truncated to its top bits with no rounding: 0x00FF8040 gives red 31,
            // green 32, blue 8, hence 31<<11 | 32<<5 | 8 = 0xFC08.
            uint16_t rgb565 = static_cast<uint16_t>(((v >> 19) & 0x1F) << 11 | ((v >> 10) & 0x3F) << 5 | ((v >> 3) & 0x1F));
            uint16_t got;
            // memcpy avoids reading a uint16_t through a possibly unaligned byte pointer.
            std::memcpy(&got, gfx::image_pixels(image) + 2 * i, 2);
            ASSERT_EQ(got, rgb565) << "pixel " << i;
        }
        gfx::image_destroy(image);
    }
}

TEST_F(PictureCodecs, PaletteScreensTakeIndexedPicturesThroughTheirPaletteAndRefuseOthers) {
    // An 8-bit palette screen: one byte per pixel, an index into screen->palette.
    open_null(64, 48, 8);
    for (const PictureCase& c : kPictures) {
        if (!system_reads(c.codec)) continue;
        SCOPED_TRACE(c.file);
        const Pixels want = read_pixels(c.file);
        gfx::ImageHeader* image = gfx::image_create(static_cast<int32_t>(want.width), static_cast<int32_t>(want.height), 7);
        // A snapshot of the 4 header bytes and one byte per pixel, used to prove that a refusal
        // leaves the image as it was.
        const Bytes before(image->bytes, image->bytes + 4 + want.argb.size());
        int32_t result = gfx::image_load(picture_path(c.file), image);
        if (!c.indexed) {
            // A picture without a palette is refused with 1, and the image bytes must equal the
            // snapshot. The load onto the page gives 1 as well.
            EXPECT_EQ(result, 1);
            EXPECT_EQ(Bytes(image->bytes, image->bytes + before.size()), before) << "refused before anything changed";
            EXPECT_EQ(gfx::image_load(picture_path(c.file), nullptr), 1);
        } else {
            ASSERT_EQ(result, 0);
            for (size_t i = 0; i < want.argb.size(); ++i) {
                // Palette entries are stored as 0x00BBGGRR and are swapped to 0xRRGGBB here:
                // 0x00332211 becomes 0x112233.
                uint32_t entry = gfx::screen->palette[gfx::image_pixels(image)[i]];  // 0x00BBGGRR
                uint32_t rgb = (entry & 0xFF) << 16 | (entry & 0xFF00) | ((entry >> 16) & 0xFF);
                ASSERT_EQ(rgb, want.argb[i] & 0xFFFFFF) << "pixel " << i;
            }
        }
        gfx::image_destroy(image);
    }
}

// Only the BMP rows holding a PNG or JPEG stream take part.
TEST_F(PictureCodecs, TheRowSourceReadsTheStreamInsideABmpAsImageLoadDoes) {
    open_null(64, 48, 32);
    for (const PictureCase& c : kPictures) {
        if (c.probed != BMP) continue;
        SCOPED_TRACE(c.file);
        std::FILE* file = gfx::picture_file_open(picture_path(c.file));
        ASSERT_NE(file, nullptr);
        gfx::BmpInfo info;
        gfx::ImageFileProblem problem;
        // The header is read before the codec check, because for an unreadable stream the problem
        // it sets must be damaged, agreeing with the probe in the reading test.
        int32_t header = gfx::bmp_header_read(file, &info, &problem);
        if (!system_reads(c.codec)) {
            EXPECT_EQ(problem, gfx::ImageFileProblem::damaged);
            std::fclose(file);
            continue;
        }
        ASSERT_EQ(header, 0);
        // These BMPs are expected to state top-down row order.
        EXPECT_TRUE(info.top_down);
        const Pixels want = read_pixels(c.file);
        std::vector<uint32_t> got(want.argb.size());
        {
            gfx::BmpRowSource rows(file, info);
            ASSERT_EQ(rows.open(), 0);
            gfx::RowTables tables{};
            gfx::bmp_palette_colours(info, tables.palette);
            // The converter turns each row of the BMP's format into 4-byte pixels, using the
            // palette colours put into `tables`.
            gfx::RowConverter convert = gfx::bmp_row_converter(info.format, 4);
            uint64_t y;
            uint32_t count = 0;
            // next() gives a null row at the end and sets `y` to the row's own index. Each row is
            // written at y times the width, and the count checks that every row came.
            while (const uint8_t* row = rows.next(&y)) {
                convert(row, reinterpret_cast<uint8_t*>(got.data() + y * want.width), want.width, &tables);
                ++count;
            }
            // result() is checked only after the last row, because a failure may show up only
            // then.
            EXPECT_EQ(rows.result(), 0);
            EXPECT_EQ(count, want.height);
        }
        std::fclose(file);
        // The row source must agree with the writer's decode within the JPEG tolerance, and
        // exactly with image_load.
        compare_colours(got, want.argb, c.lossy, c.file);
        gfx::ImageHeader* image = gfx::image_create(static_cast<int32_t>(want.width), static_cast<int32_t>(want.height), 0);
        ASSERT_EQ(gfx::image_load(picture_path(c.file), image), 0);
        EXPECT_EQ(image_argb(image), got);
        gfx::image_destroy(image);
    }
}

// part() must behave alike over a file and over memory, so both are run through the same checks.
TEST(ByteSourcePart, ReadsSeeksAndTellsFromItsOwnStart) {
    const std::string name = test_support::test_file_name("codec_part_", ".bin");
    Bytes bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    write_file(name, bytes.data(), bytes.size());
    std::FILE* file = std::fopen(name.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    gfx::ByteSource whole_file = gfx::ByteSource::of_file(file);
    gfx::ByteSource whole_block = gfx::ByteSource::of_memory(bytes.data(), bytes.size());
    for (gfx::ByteSource* whole : {&whole_file, &whole_block}) {
        // part(30, 50) covers bytes 30 to 79, and its positions count from 0 at byte 30.
        gfx::ByteSource part = whole->part(30, 50);  // bytes 30 to 79
        EXPECT_EQ(part.length(), 50);
        EXPECT_EQ(part.position(), 0);
        uint8_t got[60];
        ASSERT_EQ(part.read(got, 10), 10u);
        EXPECT_EQ(got[0], 30);
        EXPECT_EQ(part.position(), 10);
        ASSERT_TRUE(part.seek(45));
        EXPECT_EQ(part.position(), 45);
        // After seek(45) only positions 45 to 49 are left, which are bytes 75 to 79: 5 bytes,
        // however many are asked.
        EXPECT_EQ(part.read(got, 60), 5u) << "never past its end";
        EXPECT_EQ(got[4], 79);
        EXPECT_TRUE(part.at_end());
        // A part of a part is clipped to the outer part's end: from 40, 1000 bytes leave only
        // bytes 70 to 79, a length of 10.
        gfx::ByteSource inner = part.part(40, 1000);  // bytes 70 to 79
        EXPECT_EQ(inner.length(), 10);
        EXPECT_EQ(inner.read(got, 60), 10u);
        EXPECT_EQ(got[0], 70);
    }
    std::fclose(file);
    std::remove(name.c_str());
}

// ---- Damaged, cut and hostile files ------------------------------------------------

TEST_F(PictureCodecs, HugeSizesInTinyFilesAreRefusedBeforeAnythingIsDecoded) {
    // Each fixture states a width and height far beyond any screen bound in a file of under 1024
    // bytes.
    struct Case {
        const char* file;
        PictureFormat format;
        uint32_t width, height;
    } cases[] = {
        {"bad_png_huge_ihdr.png", PNG, 100000, 100000},
        {"bad_jpeg_huge_sof.jpg", JPEG, 65000, 65000},
    };
    for (const Case& c : cases) {
        // Formats the system does not read are skipped; no refusal can be tested there.
        if (!system_reads(c.format)) continue;
        SCOPED_TRACE(c.file);
        const std::string file = picture_path(c.file);
        ASSERT_LT(read_file(file).size(), 1024u);
        // The probe tells the size the headers state, or, where the
        // system's decoder decodes as it opens (the Windows Imaging
        // Component's PNG and JPEG decoders), refuses at once.
        gfx::PictureInfo info;
        // A probe may either report the stated size or refuse with too_large; any other problem
        // fails.
        const gfx::ImageFileProblem probed = gfx::picture_probe(file, &info);
        if (probed == gfx::ImageFileProblem::none) {
            EXPECT_EQ(info.width, c.width);
            EXPECT_EQ(info.height, c.height);
        } else {
            EXPECT_EQ(probed, gfx::ImageFileProblem::too_large);
        }
        // A codec given the bound refuses at once: no decoder is made.
        Bytes bytes = read_file(file);
        gfx::ByteSource source = gfx::ByteSource::of_memory(bytes.data(), bytes.size());
        gfx::ImageFileProblem problem = gfx::ImageFileProblem::not_picture;
        // Each codec is asked from the start of the bytes. The loop stops at the first codec that
        // answers anything but not_picture, so `problem` ends as that codec's answer.
        for (const gfx::PictureCodec* const* codec = gfx::picture_codecs(); *codec != nullptr; ++codec) {
            source.seek(0);
            static char sentinel;
            // A non-null pointer at a static byte: open must write null into `decoder` even when
            // it refuses.
            gfx::PictureDecoder* decoder = reinterpret_cast<gfx::PictureDecoder*>(&sentinel);  // must be cleared
            problem = (*codec)->open(&source, gfx::PICTURE_SCREEN_MAX_PIXELS, &decoder, &info);
            EXPECT_EQ(decoder, nullptr);
            if (problem != gfx::ImageFileProblem::not_picture) break;
        }
        EXPECT_EQ(problem, gfx::ImageFileProblem::too_large);
        // Loads give 3 with the destination untouched.
        for (int depth : {8, 16, 32}) {
            open_null(32, 24, depth);
            gfx::ImageHeader* image = gfx::image_create(30, 20, 5);
            const Bytes before(image->bytes, image->bytes + 4 + 600 * gfx::screen->bytes_per_pixel);
            EXPECT_EQ(gfx::image_load(file, image), 3);
            // The load's result must also be the one left in the runtime's error state.
            EXPECT_EQ(rt::error_get(), 3);
            EXPECT_EQ(Bytes(image->bytes, image->bytes + before.size()), before);
            // A refused load onto the page must leave its top left pixel as it was.
            const uint32_t corner = test_support::page_pixel(0, 0);
            EXPECT_EQ(gfx::image_load(file, nullptr), 3);
            EXPECT_EQ(test_support::page_pixel(0, 0), corner);
            gfx::image_destroy(image);
        }
    }
}

// Each damaged fixture gives the same result from a file and from memory, along with its own probe
// result.
TEST_F(PictureCodecs, DamagedFilesGiveTheirResult) {
    open_null(64, 48, 32);
    struct Case {
        const char* file;
        PictureFormat format;
        int32_t result;
        gfx::ImageFileProblem probed;
        const char* what;
    } cases[] = {
        {"bad_png_idat_crc.png", PNG, 3, gfx::ImageFileProblem::none, "a wrong CRC on pixel data"},
        {"bad_jpeg_no_image.jpg", JPEG, 3, gfx::ImageFileProblem::damaged, "tables and no image"},
        {"bad_png_gama_crc.png", PNG, 0, gfx::ImageFileProblem::none, "a wrong CRC on an ancillary chunk: dropped"},
    };
    for (const Case& c : cases) {
        // A row whose format the system does not read is skipped.
        if (!system_reads(c.format)) continue;
        SCOPED_TRACE(std::string(c.file) + ": " + c.what);
        const std::string file = picture_path(c.file);
        gfx::PictureInfo info;
        EXPECT_EQ(gfx::picture_probe(file, &info), c.probed);
        gfx::ImageHeader* image = gfx::image_create(13, 9, 0);
        EXPECT_EQ(gfx::image_load(file, image), c.result);
        EXPECT_EQ(rt::error_get(), c.result);
        const Bytes bytes = read_file(file);
        EXPECT_EQ(gfx::image_load_memory(bytes.data(), bytes.size(), image), c.result);
        gfx::image_destroy(image);
    }
    // The ancillary chunk's picture is the one it was taken from.
    if (system_reads(PNG)) {
        gfx::ImageHeader* image = gfx::image_create(13, 9, 0);
        ASSERT_EQ(gfx::image_load(picture_path("bad_png_gama_crc.png"), image), 0);
        compare_colours(image_argb(image), read_pixels("png_interlaced_13x9.png").argb, false, "gAMA dropped");
        gfx::image_destroy(image);
    }
    // An empty file: no first byte, no picture.
    const std::string empty = temp(".png");
    // write_file with size 0 creates the file and writes nothing.
    write_file(empty, nullptr, 0);
    gfx::PictureInfo info;
    EXPECT_EQ(gfx::picture_probe(empty, &info), gfx::ImageFileProblem::not_picture);
    gfx::ImageHeader* image = gfx::image_create(4, 4, 9);
    // 4 header bytes plus 16 pixels of 4 bytes: the whole 4 by 4 image at 32 bits.
    const Bytes before(image->bytes, image->bytes + 4 + 64);
    EXPECT_EQ(gfx::image_load(empty, image), 3);
    EXPECT_EQ(Bytes(image->bytes, image->bytes + before.size()), before);
    gfx::image_destroy(image);
    std::remove(empty.c_str());
}

// Where the pixel data starts: the first IDAT chunk, or the start of scan.
size_t pixel_data_start(const Bytes& b) {
    for (size_t i = 8; i + 8 <= b.size(); ++i) {
        if (std::memcmp(&b[i], "IDAT", 4) == 0) return i - 4;
        if (b[i - 8] == 0xFF && b[i - 7] == 0xDA) return i - 8;
    }
    return b.size();
}

TEST_F(PictureCodecs, FilesCutAtEveryLengthAreDamagedAndLeaveTheImageWhileInTheirHeaders) {
    open_null(64, 48, 32);
    const std::string cut[] = {"png_rgb_9x7.png", "png_palette_trns_11x5.png", "png_interlaced_13x9.png",
                               "jpeg_baseline_40x30.jpg", "jpeg_progressive_40x30.jpg", "jpeg_cmyk_adobe_24x16.jpg"};
    for (const PictureCase& each : kPictures) {
        const PictureCase* c = &each;
        // Only the listed files take part, and only where their codec reads.
        if (std::find(std::begin(cut), std::end(cut), c->file) == std::end(cut) || !system_reads(c->codec)) continue;
        SCOPED_TRACE(c->file);
        const Bytes bytes = read_file(picture_path(c->file));
        const size_t headers_end = pixel_data_start(bytes);
        ASSERT_LT(headers_end, bytes.size());
        const Pixels want = read_pixels(c->file);
        // The image is filled with 0x55 and copied as `untouched`, so that any write into it by a
        // failing load shows.
        gfx::ImageHeader* image = gfx::image_create(static_cast<int32_t>(want.width), static_cast<int32_t>(want.height), 0x55);
        const size_t image_bytes = 4 + want.argb.size() * 4;
        const Bytes untouched(image->bytes, image->bytes + image_bytes);
        std::vector<size_t> read_whole;  // cut lengths read as if whole: said all at once
        for (size_t length = 0; length < bytes.size(); ++length) {
            // A block of exactly the cut length, so that reading past it shows.
            std::unique_ptr<uint8_t[]> block(new uint8_t[length + 1]);
            std::memcpy(block.get(), bytes.data(), length);
            // The image is restored before every cut, so that each cut's effect is judged alone.
            std::memcpy(image->bytes, untouched.data(), image_bytes);
            // Every cut must load as damaged (3). Lengths that do not are gathered and reported
            // together after the loop.
            if (gfx::image_load_memory(block.get(), length, image) != 3) read_whole.push_back(length);
            // A cut before the pixel data must leave every byte of the image as it was. Later cuts
            // may have written some rows before failing.
            if (length < headers_end) {
                ASSERT_EQ(Bytes(image->bytes, image->bytes + image_bytes), untouched) << "cut at " << length;
            }
            // Every 61st length, 0 included, is also loaded from a file, so that the file path
            // sees the same cuts.
            if (length % 61 == 0) {
                const std::string name = temp(".cut");
                write_file(name, block.get(), length);
                EXPECT_EQ(gfx::image_load(name, image), 3) << "cut at " << length;
                std::remove(name.c_str());
            }
        }
        std::string lengths;
        for (size_t n : read_whole) lengths += " " + std::to_string(n);
        EXPECT_TRUE(read_whole.empty()) << "of " << bytes.size() << " bytes, cut at" << lengths << " gave no 3";
        gfx::image_destroy(image);
    }
}

// ---- Writing ------------------------------------------------------------------

// A 4-byte pixel of a gentle picture (so that JPEG keeps it closely) with
// an alpha that varies.
uint32_t gentle(uint32_t x, uint32_t y) {
    // For x below 37 and y below 23 every channel stays within 0 to 255. At x = 36, y = 22 the
    // values are red 210, green 182, blue 48 and alpha (1332 + 242) % 256 = 38.
    uint32_t r = 30 + 5 * x, g = 50 + 6 * y, b = 200 - 3 * x - 2 * y, a = (x * 37 + y * 11) % 256;
    return a << 24 | r << 16 | g << 8 | b;
}

TEST_F(PictureCodecs, SavedPicturesReadBack) {
    open_null(64, 48, 32);
    // Odd sizes, so that neither dimension is a multiple of an 8 by 8 or 16 by 16 block.
    const uint32_t w = 37, h = 23;
    gfx::ImageHeader* image = gfx::image_create(w, h, 0);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t v = gentle(x, y);
            // memcpy writes the 4-byte pixel without assuming the pixel buffer's alignment.
            std::memcpy(gfx::image_pixels(image) + 4 * (y * w + x), &v, 4);
        }
    }
    const std::vector<uint32_t> original = image_argb(image);
    struct Case {
        const char* suffix;
        PictureFormat format;
        bool alpha;
        const char* what;
    } cases[] = {
        {".png", PNG, true, "PNG with alpha: every byte"},
        {".PNG", PNG, false, "PNG without alpha: colours exact, opaque"},
        {".jpg", JPEG, false, "JPEG, quality 95"},
        {".JPEG", JPEG, true, "JPEG has no alpha"},
        {".tif", TIFF, true, "TIFF with alpha"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.suffix) + ": " + c.what);
        const std::string name = temp(c.suffix);
        // The file is removed first, so that file_exists below tells only what this save created.
        std::remove(name.c_str());
        gfx::SaveOptions options;
        options.alpha = c.alpha;
        int32_t result = gfx::image_save(name, image, 0, options);
        // Without a writer of the format the save gives 1 and must create no file.
        if (!system_writes(c.format)) {
            EXPECT_EQ(result, 1) << "no writer of the format here";
            EXPECT_FALSE(file_exists(name)) << "nothing is created";
            continue;
        }
        ASSERT_EQ(result, 0);
        gfx::PictureInfo info;
        ASSERT_EQ(gfx::picture_probe(name, &info), gfx::ImageFileProblem::none);
        EXPECT_EQ(info.format, c.format);
        // Alpha is kept only where it was asked and the format is not JPEG, and the probe must
        // report exactly that.
        const bool kept_alpha = c.alpha && c.format != JPEG;
        EXPECT_EQ(info.alpha, kept_alpha);
        gfx::ImageHeader* back = gfx::image_create(w, h, 0);
        ASSERT_EQ(gfx::image_load(name, back), 0);
        std::vector<uint32_t> got = image_argb(back);
        if (c.format == JPEG) {
            // What quality 95 with 4:2:0 chroma loses on a gentle picture.
            // Wine's encoder writes its default quality, 75, whatever it is
            // asked (codec_win32.cpp): it loses about twice as much.
#ifdef _WIN32
            const double mean_limit = 3.0;
            const int largest_limit = 24;
#else
            // Native limits for quality 95 with 4:2:0 chroma on this gentle picture.
            const double mean_limit = 1.5;
            const int largest_limit = 12;
#endif
            double sum = 0;
            int largest = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                for (int shift = 0; shift < 24; shift += 8) {
                    int d = std::abs(static_cast<int>((got[i] >> shift) & 0xFF) - static_cast<int>((original[i] >> shift) & 0xFF));
                    sum += d;
                    largest = std::max(largest, d);
                }
            }
            // The mean limit is strict and the largest difference may equal its limit.
            EXPECT_LT(sum / (3.0 * got.size()), mean_limit);
            EXPECT_LE(largest, largest_limit);
        } else {
            for (size_t i = 0; i < got.size(); ++i) {
                // Lossless formats must return every pixel exactly. Without alpha the top byte
                // must come back 0.
                ASSERT_EQ(got[i], kept_alpha ? original[i] : original[i] & 0xFFFFFF) << "pixel " << i;
            }
        }
        gfx::image_destroy(back);
        std::remove(name.c_str());
    }
    gfx::image_destroy(image);
}

TEST_F(PictureCodecs, PalettedAndSixteenBitScreensSaveTheirColours) {
    if (!system_writes(PNG)) GTEST_SKIP() << "no PNG writer on this system";
    // The image is saved from an 8-bit or 16-bit screen and read back on a 32-bit one, so the
    // saved colours are what the palette or RGB565 values stand for.
    for (int depth : {8, 16}) {
        SCOPED_TRACE(depth);
        open_null(8, 4, depth);
        gfx::ImageHeader* image = gfx::image_create(8, 4, 0);
        std::vector<uint32_t> want;
        for (uint32_t i = 0; i < 32; ++i) {
            if (depth == 8) {
                // Indices i * 7 for i from 0 to 31 run from 0 to 217 and touch 32 palette entries.
                gfx::image_pixels(image)[i] = static_cast<uint8_t>(i * 7);
                uint32_t e = gfx::screen->palette[i * 7];  // 0x00BBGGRR
                want.push_back((e & 0xFF) << 16 | (e & 0xFF00) | ((e >> 16) & 0xFF));
            } else {
                // p = i * 2049 + 31 stays below 65536 (at most 63550). Each field widens by
                // repeating its top bits: p = 2080 (i = 1) gives red 1 → 8, green 1 → 4, blue 0,
                // so 0x080400.
                uint16_t p = static_cast<uint16_t>(i * 2049 + 31);
                std::memcpy(gfx::image_pixels(image) + 2 * i, &p, 2);
                uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
                want.push_back(((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2)));
            }
        }
        const std::string name = temp(".png");
        ASSERT_EQ(gfx::image_save(name, image, 0), 0);
        gfx::image_destroy(image);
        // The image must be destroyed before the screen changes, and the reload happens at 32
        // bits, where image_argb applies.
        open_null(8, 4, 32);
        gfx::ImageHeader* back = gfx::image_create(8, 4, 0);
        ASSERT_EQ(gfx::image_load(name, back), 0);
        EXPECT_EQ(image_argb(back), want);
        gfx::image_destroy(back);
        std::remove(name.c_str());
    }
}

TEST_F(PictureCodecs, SavesThatCannotBeServedWriteNothing) {
    open_null(16, 16, 8);
    gfx::ImageHeader* small = gfx::image_create(4, 4, 0);
    // The image was made at 8 bits, so at 32 bits it holds too few bytes for its size: every save
    // of it must refuse with 1 and write nothing.
    open_null(16, 16, 32);  // the 8-bit image holds a quarter of a 32-bit one's bytes
    for (const char* suffix : {".png", ".jpg", ".tif"}) {
        SCOPED_TRACE(suffix);
        const std::string name = temp(suffix);
        std::remove(name.c_str());
        EXPECT_EQ(gfx::image_save(name, small, 0), 1);
        EXPECT_EQ(rt::error_get(), 1);
        EXPECT_FALSE(file_exists(name));
        // A folder that does not exist.
        EXPECT_EQ(gfx::image_save(temp("_missing_folder") + "/picture" + suffix, nullptr, 0),
                  system_writes(gfx::picture_format_of_name(suffix)) ? 2 : 1);
    }
    gfx::image_destroy(small);
    // With no screen open, even a save of the page gives 1.
    gfx::screen_close();
    EXPECT_EQ(gfx::image_save(temp(".png"), nullptr, 0), 1);
}

// Only the text after the last dot counts, in any case. A dot inside a folder name, a name with no
// dot, an empty extension and a longer extension are unknown.
TEST(PictureFormatOfName, TheExtensionAfterTheLastDotInAnyCase) {
    struct Case {
        const char* name;
        PictureFormat format;
    } cases[] = {
        {"a.png", PNG},   {"a.PNG", PNG},    {"a.jpg", JPEG},       {"a.JpEg", JPEG},          {"a.jpe", JPEG},
        {"a.tif", TIFF},  {"a.TIFF", TIFF},  {"a.bmp", BMP},        {"a.gif", GIF},            {"a.b.png", PNG},
        {"a.png.bak", PictureFormat::unknown}, {"png", PictureFormat::unknown}, {"a.", PictureFormat::unknown},
        {"dir.png/a", PictureFormat::unknown}, {"a.pngx", PictureFormat::unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(gfx::picture_format_of_name(c.name), c.format) << c.name;
}

// ---- Metadata carried into results ---------------------------------------------------

#ifndef _WIN32
// What another program says of a file: the first line it prints.
std::string first_line_of(const std::string& command) {
    // Runs the command through popen and keeps only its first line, stripped of the line end. An
    // empty string stands for no output or a command that could not run.
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char line[512];
        if (std::fgets(line, sizeof line, p) != nullptr) out = line;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Pillow's reading of a file's metadata: "orientation icc-bytes".
std::string pillow_metadata(const std::string& file) {
    // Python prints the EXIF orientation tag (0x112, 0 when absent) and the ICC profile's length
    // in bytes, separated by a space.
    return first_line_of("/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                         "print(im.getexif().get(0x112, 0), len(im.info.get('icc_profile') or b''))\" '" + file + "'");
}
#endif

// Metadata is read from a fixture, written with a plain grey 9 by 7 image, and read back by this
// reader and, natively, by Pillow and exiftool.
TEST_F(PictureCodecs, MetadataIsCarriedIntoResultsAndTheThumbnailDropped) {
    open_null(64, 48, 32);
    struct Case {
        const char* from;
        const char* suffix;
        PictureFormat format;
        int orientation;
        bool icc;
        const char* what;
    } cases[] = {
        {"jpeg_exif6_icc_thumb_40x30.jpg", ".jpg", JPEG, 6, true, "JPEG into JPEG: EXIF and ICC"},
        {"jpeg_exif6_icc_thumb_40x30.jpg", ".png", PNG, 6, false, "JPEG into PNG: EXIF as eXIf"},
        {"jpeg_exif8_ii_24x16.jpg", ".jpg", JPEG, 8, false, "little-endian EXIF"},
        {"png_exif_icc_9x7.png", ".png", PNG, 3, true, "PNG into PNG: eXIf and iCCP"},
        {"png_exif_icc_9x7.png", ".jpg", JPEG, 3, false, "PNG into JPEG: eXIf as APP1"},
    };
    for (const Case& c : cases) {
        if (!system_writes(c.format)) continue;
        SCOPED_TRACE(std::string(c.from) + " to " + c.suffix + ": " + c.what);
        gfx::PictureMetadata metadata;
        // The orientation must be read from the fixture before it can be carried.
        ASSERT_TRUE(gfx::picture_metadata_read(picture_path(c.from), &metadata));
        EXPECT_EQ(metadata.orientation, c.orientation);
        gfx::ImageHeader* image = gfx::image_create(9, 7, 0x808080);
        gfx::SaveOptions options;
        // The save takes the metadata through a pointer in SaveOptions, so `metadata` must live
        // until image_save returns.
        options.metadata = &metadata;
        const std::string name = temp(c.suffix);
        ASSERT_EQ(gfx::image_save(name, image, 0, options), 0);
        gfx::image_destroy(image);

        // Our reader finds the orientation, no thumbnail and the profile.
        gfx::PictureMetadata carried;
        ASSERT_TRUE(gfx::picture_metadata_read(name, &carried));
        EXPECT_EQ(carried.orientation, c.orientation);
        size_t icc_blocks = 0;
        // Each EXIF block is checked on a copy: exif_drop_thumbnail returning false means IFD0
        // links no thumbnail, so none was carried. ICC blocks are counted, and exactly one is
        // wanted where a profile is expected.
        for (const gfx::MetadataBlock& b : carried.blocks) {
            if (b.kind == gfx::MetadataKind::icc) ++icc_blocks;
            if (b.kind != gfx::MetadataKind::exif) continue;
            Bytes copy = b.data;
            EXPECT_FALSE(gfx::exif_drop_thumbnail(copy.data(), copy.size())) << "IFD0 links no thumbnail";
        }
        EXPECT_EQ(icc_blocks, c.icc ? 1u : 0u);
        // The result still reads as a picture.
        gfx::ImageHeader* back = gfx::image_create(9, 7, 0);
        // The result must still load as a picture.
        EXPECT_EQ(gfx::image_load(name, back), 0);
        gfx::image_destroy(back);
#ifndef _WIN32
        // And as other programs read it.
        const std::string pillow = pillow_metadata(name);
        // Pillow's line is "orientation length": the part before the space is compared with the
        // orientation, and a length other than "0" means a profile is present.
        EXPECT_EQ(pillow.substr(0, pillow.find(' ')), std::to_string(c.orientation)) << pillow;
        EXPECT_EQ(pillow.substr(pillow.find(' ') + 1) != "0", c.icc) << pillow;
        if (c.format == JPEG) {
            // exiftool prints nothing for ThumbnailLength when the JPEG holds no thumbnail.
            EXPECT_EQ(first_line_of("/usr/bin/exiftool -s -s -s -ThumbnailLength '" + name + "'"), "")
                << "exiftool finds no thumbnail";
        }
#endif
        std::remove(name.c_str());
    }
}

}  // namespace

namespace {

TEST(PictureHeaderColours, TheHeaderDescribesEveryPngAndJpegAsItsCodecDoes) {
    // picture_probe takes PNG and JPEG from their headers alone: palette,
    // transparency and size must be what the codec says when it opens them.
    const char* files[] = {"png_rgb_9x7.png",       "png_rgba_9x7.png",        "png_palette_trns_11x5.png",
                           "png_gray_8x6.png",      "png_gray1_10x3.png",      "png_gray_alpha_7x5.png",
                           "png_rgba16_7x5.png",    "png_interlaced_13x9.png", "png_exif_icc_9x7.png",
                           "jpeg_baseline_40x30.jpg", "jpeg_progressive_40x30.jpg", "jpeg_gray_24x16.jpg",
                           "jpeg_cmyk_adobe_24x16.jpg", "jpeg_exif6_icc_thumb_40x30.jpg"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const Bytes bytes = read_file(picture_path(file));
        gfx::ByteSource source = gfx::ByteSource::of_memory(bytes.data(), bytes.size());
        gfx::PictureHeader header;
        // The header reader must find both the size and the colour description from these PNG and
        // JPEG headers alone.
        ASSERT_TRUE(gfx::picture_header_read(&source, &header));
        EXPECT_TRUE(header.sized && header.described);
        gfx::PictureInfo probed;
        ASSERT_EQ(gfx::picture_probe(picture_path(file), &probed), gfx::ImageFileProblem::none);
        const gfx::PictureCodec* codec;
        gfx::PictureDecoder* decoder;
        gfx::PictureInfo opened;
        // UINT64_MAX sets no size bound, so only the opened description is compared, never a
        // refusal.
        ASSERT_EQ(gfx::picture_open(&source, UINT64_MAX, &codec, &decoder, &opened), gfx::ImageFileProblem::none);
        // The decoder is closed at once, because only what open reported is compared with the
        // probe.
        codec->close_decoder(decoder);
        EXPECT_EQ(probed.format, opened.format);
        EXPECT_EQ(probed.width, opened.width);
        EXPECT_EQ(probed.height, opened.height);
        EXPECT_EQ(probed.indexed, opened.indexed);
        EXPECT_EQ(probed.alpha, opened.alpha);
        EXPECT_EQ(probed.palette_size, opened.palette_size);
        // The palette sizes are compared above. Entries are compared only up to the smaller size,
        // so a size mismatch does not read past either palette.
        for (uint32_t i = 0; i < std::min(probed.palette_size, opened.palette_size); ++i) {
            EXPECT_EQ(probed.palette[i], opened.palette[i]) << "palette entry " << i;
        }
    }
}

}  // namespace
