// The Softglaze tool: output naming, the prompt, the blur and its fast path,
// and whole runs in a child process with keys pushed by the test.
#include "app/softglaze.h"

#include "app/box_blur.h"
#include "app/blur_rows.h"
#include "app/blur_stream.h"
#include "app/blur_window.h"
#include "app/problems.h"
#include "app/progress_bar.h"
#include "app/seams.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include "gfx/files/image_load.h"
#include "gfx/files/image_save.h"
#include "gfx/files/picture_file.h"
#include "gfx/files/picture_metadata.h"
#include "gfx/image.h"
#include "gfx/modes.h"
#include "gfx/pixel_access.h"
#include "gfx/pixel_format.h"
#include "gfx/screen.h"
#include "gfx/seams.h"
#include "gfx/text/builtin_data.h"
#include "gfx/text/keys.h"
#include "runtime/platform.h"
#include "runtime/runtime.h"
#include "runtime/seams.h"
#include "tests/app/failing_allocation.h"
#include "tests/support/screen_fixture.h"

namespace {

using gfx::ImageHeader;
using test_support::page_pixel;
using test_support::runnable_levels;
using test_support::ScreenTest;

constexpr softglaze::BlurEnd kFinished = softglaze::BlurEnd::finished;
constexpr softglaze::BlurEnd kEscaped = softglaze::BlurEnd::escaped;
constexpr softglaze::BlurEnd kFailed = softglaze::BlurEnd::failed;

// ---- Small helpers ---------------------------------------------------------

void put_le(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The 54-byte header of a 24-bit BMP of the given size (a negative height:
// rows stored top row first), rows of `row` bytes; the file size it states
// is that of the header and |height| rows.
std::vector<uint8_t> bmp24_header(int32_t width, int32_t height, uint32_t row) {
    std::vector<uint8_t> f;
    put_le(f, 0x4D42, 2);
    put_le(f, 54 + row * static_cast<uint32_t>(height < 0 ? -height : height), 4);
    put_le(f, 0, 4);
    put_le(f, 54, 4);
    put_le(f, 40, 4);
    put_le(f, static_cast<uint32_t>(width), 4);
    put_le(f, static_cast<uint32_t>(height), 4);
    put_le(f, 1, 2);
    put_le(f, 24, 2);
    for (int i = 0; i < 6; ++i) put_le(f, 0, 4);
    return f;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A 24-bit BMP of the given 0x00RRGGBB pixels (row-major, top row first),
// rows stored bottom-up, or top-down (negative height).
void write_bmp24(const std::string& path, int32_t width, int32_t height, const std::vector<uint32_t>& pixels,
                 bool top_down = false) {
    uint32_t row = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    std::vector<uint8_t> f = bmp24_header(width, top_down ? -height : height, row);
    for (int32_t k = 0; k < height; ++k) {
        int32_t y = top_down ? k : height - 1 - k;
        size_t start = f.size();
        for (int32_t x = 0; x < width; ++x) put_le(f, pixels[static_cast<size_t>(y) * width + x], 3);
        while (f.size() - start < row) f.push_back(0);
    }
    write_file(path, f);
}

// Only the header of a BMP, claiming the given size.
void write_bmp_header_only(const std::string& path, int32_t width, int32_t height) {
    write_file(path, bmp24_header(width, height, 0));
}

bool file_exists(const std::string& path) { return std::ifstream(path).good(); }

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in `folder` and the bytes of each file (a folder: its name
// and "/").
std::map<std::string, std::vector<uint8_t>> folder_files(const std::string& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory()) {
            files[name + "/"] = {};
        } else {
            files[name] = file_bytes(entry.path().string());
        }
    }
    return files;
}

// An RLE4 picture of 11 x 6 pixels through a grey palette: five whole rows
// with their end codes, then the stream stops six pixels into its last row
// (in file order), with no end code.
std::vector<uint8_t> rle4_cut_in_last_row() {
    std::vector<uint8_t> f = bmp24_header(11, 6, 0);
    f[10] = 54 + 64, f[28] = 4, f[30] = 2, f[46] = 16;
    for (uint32_t i = 0; i < 16; ++i) put_le(f, i * 0x111111u, 4);
    for (int y = 0; y < 5; ++y)
        for (uint8_t b : {11, 0x12, 0, 0}) f.push_back(b);
    for (uint8_t b : {6, 0x34}) f.push_back(b);
    return f;
}


// Pixel x of a row as a 24-bit BMP stores it (blue, green, red), as 0x00RRGGBB.
uint32_t bmp24_pixel(const uint8_t* row, int32_t x) {
    const uint8_t* p = row + 3 * static_cast<size_t>(x);
    return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
}

uint32_t image_pixel(const ImageHeader* image, uint32_t x, uint32_t y) {
    uint32_t p;
    std::memcpy(&p, gfx::image_pixels(image) + (static_cast<size_t>(y) * gfx::image_width(image) + x) * 4, 4);
    return p;
}

ImageHeader* random_image(int32_t width, int32_t height, std::mt19937& rng) {
    ImageHeader* image = gfx::image_create(width, height, 0);
    for (int32_t i = 0; i < width * height; ++i) {
        uint32_t p = rng();
        std::memcpy(gfx::image_pixels(image) + static_cast<size_t>(i) * 4, &p, 4);
    }
    return image;
}

// An image of the 32-bit pixels (row-major, top row first).
ImageHeader* image_of(const std::vector<uint32_t>& pixels, int32_t width, int32_t height) {
    ImageHeader* image = gfx::image_create(width, height, 0);
    std::memcpy(gfx::image_pixels(image), pixels.data(), pixels.size() * 4);
    return image;
}

std::vector<uint32_t> pixels_of(const ImageHeader* image) {
    std::vector<uint32_t> pixels(static_cast<size_t>(gfx::image_width(image)) * gfx::image_height(image));
    std::memcpy(pixels.data(), gfx::image_pixels(image), pixels.size() * 4);
    return pixels;
}

// A picture with transparency, 0xAARRGGBB: patches of 5 x 3 pixels that
// are fully transparent, opaque or partly transparent (every pixel with a
// colour of its own, hidden or not), so with edges between them, and about
// one pixel in twelve of a kind of its own (single pixels).
std::vector<uint32_t> alpha_pixels(int32_t width, int32_t height, std::mt19937& rng) {
    const int32_t across = (width + 4) / 5;
    std::vector<uint32_t> kinds(static_cast<size_t>(across) * ((height + 2) / 3));
    for (auto& k : kinds) k = rng() % 3;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t kind = kinds[static_cast<size_t>(y / 3) * across + x / 5];
            if (rng() % 12 == 0) kind = rng() % 3;
            const uint32_t alpha = kind == 0 ? 0 : kind == 1 ? 255 : 1 + rng() % 254;
            pixels[static_cast<size_t>(y) * width + x] = alpha << 24 | (rng() & 0xFFFFFF);
        }
    }
    return pixels;
}

// The blur of `pixels` (0xAARRGGBB, top row first) by the alpha rule,
// computed here from its definition with summed-area tables of alpha and of
// alpha times each colour: the clipped window with the centre counted twice,
// alpha's sum divided by the count plus one, each colour's weighted sum by
// alpha's sum (colour 0 where that is 0), rounded to nearest with ties to
// even.
std::vector<uint32_t> reference_alpha_blur(const std::vector<uint32_t>& pixels, int32_t w, int32_t h, int r) {
    // Sum s: alpha times colour channel s (blue, green, red), and alpha for s = 3.
    auto term = [](uint32_t p, int s) -> int64_t {
        const int64_t a = p >> 24;
        return s == 3 ? a : a * ((p >> (8 * s)) & 255);
    };
    auto rounded = [](int64_t sum, int64_t n) {
        const int64_t q = sum / n, twice_rest = 2 * (sum - q * n);
        return static_cast<uint32_t>(q + (twice_rest > n || (twice_rest == n && q % 2 == 1)));
    };
    std::vector<int64_t> tables[4];
    for (int s = 0; s < 4; ++s) {
        std::vector<int64_t>& t = tables[s];
        t.assign(static_cast<size_t>(w + 1) * (h + 1), 0);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                t[static_cast<size_t>(y + 1) * (w + 1) + x + 1] = term(pixels[static_cast<size_t>(y) * w + x], s) +
                                                                  t[static_cast<size_t>(y + 1) * (w + 1) + x] +
                                                                  t[static_cast<size_t>(y) * (w + 1) + x + 1] -
                                                                  t[static_cast<size_t>(y) * (w + 1) + x];
            }
        }
    }
    std::vector<uint32_t> out(pixels.size());
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const int32_t x0 = std::max(0, x - r), x1 = std::min(w, x + r + 1);
            const int32_t y0 = std::max(0, y - r), y1 = std::min(h, y + r + 1);
            const uint32_t centre = pixels[static_cast<size_t>(y) * w + x];
            int64_t sum[4];
            for (int s = 0; s < 4; ++s) {
                auto at = [&](int32_t i, int32_t j) { return tables[s][static_cast<size_t>(j) * (w + 1) + i]; };
                sum[s] = at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0) + term(centre, s);
            }
            uint32_t v = 0;
            if (sum[3] != 0) {
                v = rounded(sum[3], int64_t{x1 - x0} * (y1 - y0) + 1) << 24;
                for (int c = 0; c < 3; ++c) v |= rounded(sum[c], sum[3]) << (8 * c);
            }
            out[static_cast<size_t>(y) * w + x] = v;
        }
    }
    return out;
}

// A 32-bit BMP with an alpha mask (a 108-byte header, bit fields) of the
// given 0xAARRGGBB pixels (row-major, top row first), stored bottom-up or
// top-down.
void write_bmp32_alpha(const std::string& path, int32_t width, int32_t height, const std::vector<uint32_t>& pixels,
                       bool top_down = false) {
    std::vector<uint8_t> f;
    const uint32_t rows = static_cast<uint32_t>(width) * 4 * static_cast<uint32_t>(height);
    put_le(f, 0x4D42, 2);
    put_le(f, 122 + rows, 4);
    put_le(f, 0, 4);
    put_le(f, 122, 4);
    put_le(f, 108, 4);
    put_le(f, static_cast<uint32_t>(width), 4);
    put_le(f, static_cast<uint32_t>(top_down ? -height : height), 4);
    put_le(f, 1, 2);
    put_le(f, 32, 2);
    put_le(f, 3, 4);  // bit fields
    put_le(f, rows, 4);
    for (int i = 0; i < 4; ++i) put_le(f, 0, 4);
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) put_le(f, mask, 4);
    while (f.size() < 122) f.push_back(0);  // colour space, end points and gammas
    for (int32_t k = 0; k < height; ++k) {
        const int32_t y = top_down ? k : height - 1 - k;
        for (int32_t x = 0; x < width; ++x) put_le(f, pixels[static_cast<size_t>(y) * width + x], 4);
    }
    write_file(path, f);
}

// ---- Output naming ---------------------------------------------------------

TEST(OutputName, TheStemTheDigitAndTheExtension) {
    using F = gfx::PictureFormat;
    struct Case {
        std::string input;
        int radius;
        F written;
        bool keep_extension;
        std::string output;
    } cases[] = {
        {"C:\\pics\\photo.bmp", 3, F::bmp, true, "C:\\pics\\photo_sg_3.bmp"},
        {"C:\\pics\\photo", 3, F::bmp, true, "C:\\pics\\photo_sg_3.bmp"},  // no extension: the format's
        {"noext", 7, F::bmp, true, "noext_sg_7.bmp"},
        {"picture.bitmap", 7, F::bmp, true, "picture_sg_7.bitmap"},  // a BMP under its own extension
        {"a.bmp", 5, F::bmp, true, "a_sg_5.bmp"},
        {"my pictures\\sea side.BMP", 7, F::bmp, true, "my pictures\\sea side_sg_7.BMP"},
        {"holiday.jpeg", 2, F::jpeg, true, "holiday_sg_2.jpeg"},
        {"scan.TIF", 4, F::tiff, true, "scan_sg_4.TIF"},
        {"anim.gif", 9, F::png, false, "anim_sg_9.png"},  // written as PNG
        {"C:\\my.pics\\photo", 1, F::png, false, "C:\\my.pics\\photo_sg_1.png"},  // the folder's dot
        {"dir.d/pic.tar.png", 6, F::png, true, "dir.d/pic.tar_sg_6.png"},  // the last dot only
        {"photo.", 3, F::bmp, true, "photo_sg_3.bmp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(softglaze::output_name(c.input, c.radius, c.written, c.keep_extension), c.output) << c.input;
    }
}

TEST(ResultFormat, TheInputsWhereTheSystemWritesItElsePng) {
    using F = gfx::PictureFormat;
    EXPECT_EQ(softglaze::result_format(F::bmp), F::bmp);
    EXPECT_EQ(softglaze::result_format(F::png), F::png);
    EXPECT_EQ(softglaze::result_format(F::jpeg), F::jpeg);
    for (F format : {F::gif, F::ico, F::tga, F::dds, F::jpeg_xr, F::heif, F::webp, F::avif, F::other}) {
        EXPECT_EQ(softglaze::result_format(format), F::png) << static_cast<int>(format);
    }
    // TIFF where the system writes it (Windows), else PNG.
    EXPECT_EQ(softglaze::result_format(F::tiff), gfx::picture_writer(F::tiff) != nullptr ? F::tiff : F::png);
    EXPECT_EQ(softglaze::result_format(F::dump), F::unknown);
}

// ---- The prompt ------------------------------------------------------------

class Prompt : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        gfx::key_queue_clear();
        rt::console_reader_reset();
        gfx::screen_res(150, 50, 32, 2, 0, 0);
        ASSERT_NE(gfx::screen, nullptr);
        rt::console_colour(0xFFFFFF, 0x0245D0);
        printed().clear();
        forward_print = rt::hooks.hook_print;
        rt::hooks.hook_print = recording_print;
    }
    void TearDown() override {
        gfx::key_queue_clear();
        rt::console_reader_reset();
        ScreenTest::TearDown();
    }
    static std::vector<std::string>& printed() {
        static std::vector<std::string> texts;
        return texts;
    }
    static void recording_print(const char* bytes, int length, int flags) {
        printed().emplace_back(bytes, static_cast<size_t>(length));
        forward_print(bytes, length, flags);
    }
    static void (*forward_print)(const char*, int, int);

    // The texts shown at the top-left cell, in order (the blanks included).
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const auto& t : printed())
            if (t != "\r\n") out.push_back(t);
        return out;
    }
};
void (*Prompt::forward_print)(const char*, int, int) = nullptr;

TEST_F(Prompt, RepeatsUntilAnAcceptedKey) {
    gfx::key_queue_push('x');
    gfx::key_queue_push('0');
    gfx::key_queue_push('5');
    EXPECT_EQ(softglaze::prompt_for_key(), "5");
    EXPECT_EQ(shown(), (std::vector<std::string>{" ", "x", " ", "0", " ", "5"}));
    // The key stands white on blue in the top-left cell.
    const gfx::TextCell& cell = gfx::screen->text_cells[0][0];
    EXPECT_EQ(cell.character, uint32_t('5'));
    EXPECT_EQ(cell.foreground, 0xFFFFFFu);
    EXPECT_EQ(cell.background, 0x0245D0u);
    const uint8_t* glyph = gfx::font_8x8().glyphs + '5' * 8;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(gfx::pixel_get(nullptr, x, y), (glyph[y] >> x) & 1 ? 0xFFFFFF : 0x0245D0) << x << "," << y;
}

TEST_F(Prompt, AnExtendedKeyIsReadInTwoRounds) {
    gfx::key_queue_push(0x48FF);  // Up: 255 then 'H', neither accepted
    gfx::key_queue_push(0x35FF);  // 255 then '5': the second round ends the prompt
    EXPECT_EQ(softglaze::prompt_for_key(), "5");
    EXPECT_EQ(shown(), (std::vector<std::string>{" ", "\xFF", " ", "H", " ", "\xFF", " ", "5"}));
}

TEST_F(Prompt, TheCloseBoxEndsThePromptAsEscapeDoes) {
    // The close request's text (255, then 'k') ends it; 'k' after another
    // extended key, or alone, does not.
    struct Case {
        std::vector<int32_t> keys;
        std::vector<std::string> shown;
    } cases[] = {
        {{gfx::KEY_CLOSE_REQUEST, '5'}, {" ", "\xFF", " ", "k"}},
        {{'x', gfx::KEY_CLOSE_REQUEST}, {" ", "x", " ", "\xFF", " ", "k"}},
        {{0x48FF, 'k', 27}, {" ", "\xFF", " ", "H", " ", "k", " ", "\x1b"}},
    };
    for (const auto& c : cases) {
        gfx::key_queue_clear();
        rt::console_reader_reset();
        printed().clear();
        for (int32_t key : c.keys) gfx::key_queue_push(key);
        EXPECT_EQ(softglaze::prompt_for_key(), "\x1b");
        EXPECT_EQ(shown(), c.shown);
    }
}

// ---- The blur --------------------------------------------------------------

class Blur : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        open_null(150, 50, 32);
    }
};

TEST_F(Blur, FastPathEqualsThePerNeighbourBlur) {
    std::mt19937 rng(1234);
    struct Size {
        int32_t width, height;
    } sizes[] = {{1, 1}, {1, 13}, {17, 1}, {2, 2}, {5, 3}, {19, 7}, {23, 21}, {40, 9}, {3, 31}};
    for (const auto& size : sizes) {
        for (int radius = 1; radius <= 9; ++radius) {
            ImageHeader* source = random_image(size.width, size.height, rng);
            ImageHeader* fast = gfx::image_create(size.width, size.height, 0);
            ImageHeader* slow = gfx::image_create(size.width, size.height, 0);
            ASSERT_EQ(softglaze::blur_fast(source, fast, size.width, size.height, radius, 1), kFinished);
            ASSERT_EQ(softglaze::blur_per_neighbour(source, slow, size.width, size.height, radius), kFinished);
            size_t bytes = static_cast<size_t>(size.width) * size.height * 4;
            EXPECT_EQ(std::memcmp(gfx::image_pixels(fast), gfx::image_pixels(slow), bytes), 0)
                << size.width << "x" << size.height << " radius " << radius;
            EXPECT_EQ(image_pixel(fast, 0, 0) >> 24, 0u) << "the top byte of the output is 0";
            gfx::image_destroy(source);
            gfx::image_destroy(fast);
            gfx::image_destroy(slow);
        }
    }
}

TEST_F(Blur, WindowsAndRounding) {
    struct Case {
        const char* what;
        int32_t width, height;
        std::vector<uint32_t> pixels;
        int radius;
        uint32_t x, y, expected;
        bool alpha = false;  // the alpha rule
    } cases[] = {
        // n = 2: a 1 x 1 image is the centre twice.
        {"1x1 radius 9", 1, 1, {0xAB123456}, 9, 0, 0, 0x123456},
        // n = 5: corner of a 2 x 2 image, radius 1: 4 pixels plus the centre.
        {"corner", 2, 2, {10, 20, 30, 40}, 1, 0, 0, 22},  // (10+20+30+40+10)/5 = 22
        // n = 4 with sums ending in .5: ties go to the even neighbour.
        {"0.5 -> 0", 3, 1, {0, 0, 2}, 1, 1, 0, 0},
        {"1.5 -> 2", 3, 1, {0, 0, 6}, 1, 1, 0, 2},
        {"2.5 -> 2", 3, 1, {0, 0, 10}, 1, 1, 0, 2},
        {"3.5 -> 4", 3, 1, {0, 0, 14}, 1, 1, 0, 4},
        {"channels apart", 3, 1, {0x000000, 0x000000, 0x0A0602}, 1, 1, 0, 0x020200},
        // The alpha rule. A single pixel stays as it is, also the value
        // pixel_set takes for the foreground colour.
        {"alpha: 1x1 radius 9", 1, 1, {0xFEFF00FF}, 9, 0, 0, 0xFEFF00FF, true},
        // Weights 2 * 64 and 192: alpha 320 / 3 = 106.7, blue
        // (128 * 16 + 192 * 32) / 320 = 25.6.
        {"alpha: the centre weighs twice", 2, 1, {0x40000010, 0xC0000020}, 1, 0, 0, 0x6B00001A, true},
        // Red and green hidden under alpha 0 beside a half-transparent blue
        // pixel: alpha 2 * 128 / 4, the colour all blue.
        {"alpha: hidden colours", 3, 1, {0x00FF0000, 0x800000FF, 0x0000FF00}, 1, 1, 0, 0x400000FF, true},
        {"alpha: transparent all over", 3, 1, {0x00FFFFFF, 0x00123456, 0x00FFFFFF}, 1, 1, 0, 0, true},
        // Alpha 2 / 4 rounds to 0; the colour, 2 * colour / 2, stays.
        {"alpha: 0.5 -> 0, colour kept", 3, 1, {0, 0, 0x02123456}, 1, 1, 0, 0x00123456, true},
        {"alpha: 2.5 -> 2", 3, 1, {0x02000000, 0x03000000, 0x02000000}, 1, 1, 0, 0x02000000, true},
        {"alpha: 3.5 -> 4", 3, 1, {0x04000000, 0x03000000, 0x04000000}, 1, 1, 0, 0x04000000, true},
        // Weights 1 and 1: blue (1 + 2) / 2 and (2 + 3) / 2.
        {"alpha: colour 1.5 -> 2", 3, 1, {0x01000001, 0, 0x01000002}, 1, 1, 0, 0x00000002, true},
        {"alpha: colour 2.5 -> 2", 3, 1, {0x01000002, 0, 0x01000003}, 1, 1, 0, 0x00000002, true},
    };
    for (const auto& c : cases) {
        ImageHeader* source = gfx::image_create(c.width, c.height, 0);
        std::memcpy(gfx::image_pixels(source), c.pixels.data(), c.pixels.size() * 4);
        for (bool fast : {true, false}) {
            ImageHeader* output = gfx::image_create(c.width, c.height, 0x777777);
            if (fast) {
                softglaze::blur_fast(source, output, c.width, c.height, c.radius, 1, nullptr, nullptr, c.alpha);
            } else {
                softglaze::blur_per_neighbour(source, output, c.width, c.height, c.radius, nullptr, c.alpha);
            }
            EXPECT_EQ(image_pixel(output, c.x, c.y), c.expected) << c.what << (fast ? " fast" : " per neighbour");
            gfx::image_destroy(output);
        }
        gfx::image_destroy(source);
    }
}

TEST_F(Blur, TheAlphaRuleOnPicturesWithTransparency) {
    // Transparent, opaque and partly transparent patches with single pixels
    // among them, pictures narrower and shorter than the window: the fast
    // path and the per-neighbour blur against the rule computed here.
    std::mt19937 rng(2024);
    struct Size {
        int32_t width, height;
    } sizes[] = {{1, 1}, {1, 13}, {17, 1}, {2, 2}, {5, 3}, {19, 7}, {23, 21}, {40, 9}, {3, 31}, {61, 44}};
    for (const auto& size : sizes) {
        const std::vector<uint32_t> pixels = alpha_pixels(size.width, size.height, rng);
        ImageHeader* source = image_of(pixels, size.width, size.height);
        ImageHeader* output = gfx::image_create(size.width, size.height, 0);
        for (int radius : {1, 2, 3, 5, 9, 20}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " radius " +
                         std::to_string(radius));
            const std::vector<uint32_t> want = reference_alpha_blur(pixels, size.width, size.height, radius);
            ASSERT_EQ(softglaze::blur_fast(source, output, size.width, size.height, radius, 1, nullptr, nullptr, true),
                      kFinished);
            EXPECT_EQ(pixels_of(output), want) << "fast";
            ASSERT_EQ(softglaze::blur_per_neighbour(source, output, size.width, size.height, radius, nullptr, true),
                      kFinished);
            EXPECT_EQ(pixels_of(output), want) << "per neighbour";
        }
        gfx::image_destroy(source);
        gfx::image_destroy(output);
    }
}

TEST_F(Blur, AnOpaquePictureThroughTheAlphaRuleGivesTheOpaqueRulesPixels) {
    // Every alpha 255: the colours of the opaque rule, alpha 255.
    std::mt19937 rng(255);
    struct Size {
        int32_t width, height;
    } sizes[] = {{1, 1}, {9, 1}, {2, 7}, {37, 23}, {100, 3}};
    for (const auto& size : sizes) {
        std::vector<uint32_t> pixels(static_cast<size_t>(size.width) * size.height);
        for (auto& p : pixels) p = rng() | 0xFF000000;
        ImageHeader* source = image_of(pixels, size.width, size.height);
        ImageHeader* opaque = gfx::image_create(size.width, size.height, 0);
        ImageHeader* alpha = gfx::image_create(size.width, size.height, 0);
        for (int radius : {1, 4, 9}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " radius " +
                         std::to_string(radius));
            ASSERT_EQ(softglaze::blur_fast(source, opaque, size.width, size.height, radius), kFinished);
            std::vector<uint32_t> want = pixels_of(opaque);
            for (auto& p : want) p |= 0xFF000000;
            ASSERT_EQ(softglaze::blur_fast(source, alpha, size.width, size.height, radius, 0, nullptr, nullptr, true),
                      kFinished);
            EXPECT_EQ(pixels_of(alpha), want) << "fast";
            ASSERT_EQ(softglaze::blur_per_neighbour(source, alpha, size.width, size.height, radius, nullptr, true),
                      kFinished);
            EXPECT_EQ(pixels_of(alpha), want) << "per neighbour";
        }
        for (ImageHeader* image : {source, opaque, alpha}) gfx::image_destroy(image);
    }
}

TEST_F(Blur, OnScreensWithoutAlphaTheOpaqueRuleServes) {
    // A 16-bit screen's pixels have no top byte: the alpha rule asked of
    // box_blur gives the opaque rule's pixels there.
    open_null(150, 50, 16);
    std::mt19937 rng(16);
    ImageHeader* source = gfx::image_create(13, 9, 0);
    for (int i = 0; i < 13 * 9; ++i) {
        const uint16_t p = static_cast<uint16_t>(rng());
        std::memcpy(gfx::image_pixels(source) + 2 * i, &p, 2);
    }
    ImageHeader* opaque = gfx::image_create(13, 9, 0);
    ImageHeader* alpha = gfx::image_create(13, 9, 0);
    ASSERT_EQ(softglaze::box_blur(source, opaque, 13, 9, 2), kFinished);
    ASSERT_EQ(softglaze::box_blur(source, alpha, 13, 9, 2, nullptr, nullptr, true), kFinished);
    EXPECT_EQ(std::memcmp(gfx::image_pixels(opaque), gfx::image_pixels(alpha), 13 * 9 * 2), 0);
    for (ImageHeader* image : {source, opaque, alpha}) gfx::image_destroy(image);
}

TEST(BlurDivision, EveryWindowSumAndCountRoundsHalfToEven) {
    // Through each level's row kernel (with radius 0 the window sum of pixel
    // x is prefix[x + 1] - prefix[x], the centre adds 0): every count a
    // window of radius up to 9 has (2..362) with every sum up to n * 255,
    // and every count a window up to the largest radius has (rows times
    // columns, plus 1) with the sums on either side of each half, where a
    // division that is not exact shows first.
    constexpr int kSide = 2 * softglaze::MAX_BLUR_RADIUS + 1;
    std::set<uint32_t> counts;
    for (uint32_t n = 2; n <= 362; ++n) counts.insert(n);
    for (uint32_t rows = 1; rows <= kSide; ++rows)
        for (uint32_t cols = 1; cols <= kSide; ++cols) counts.insert(rows * cols + 1);
    for (gfx::SimdLevel level : runnable_levels({gfx::SimdLevel::plain, gfx::SimdLevel::sse2, gfx::SimdLevel::avx2})) {
        SCOPED_TRACE(gfx::simd_level_name(level));
        const softglaze::BlurRowKernels& k = softglaze::blur_row_kernels(level);
        std::vector<uint32_t> sums, prefix;
        std::vector<uint8_t> centre, out;
        const uint32_t* channels[3] = {};
        // False at the first wrong quotient, which it reports.
        auto divides = [&](uint32_t n) {
            prefix.assign(sums.size() + 1, 0);
            for (size_t i = 0; i < sums.size(); ++i) prefix[i + 1] = prefix[i] + sums[i];
            centre.assign(sums.size() * 4, 0);
            out.assign(sums.size() * 4, 0);
            channels[0] = channels[1] = channels[2] = prefix.data();
            k.average(channels, centre.data(), out.data(), 0, static_cast<int32_t>(sums.size()), 0, n);
            for (size_t i = 0; i < sums.size(); ++i) {
                const uint32_t s = sums[i], q = s / n, twice_rest = 2 * (s % n);
                const uint32_t expected = q + (twice_rest > n || (twice_rest == n && (q & 1)));
                uint32_t got;
                std::memcpy(&got, out.data() + i * 4, 4);
                if (got != (expected | expected << 8 | expected << 16)) {
                    ADD_FAILURE() << s << " / " << n << " gave " << std::hex << got << ", not " << expected;
                    return false;
                }
            }
            return true;
        };
        for (uint32_t n : counts) {
            sums.clear();
            if (n <= 362) {
                for (uint32_t s = 0; s <= n * 255; ++s) sums.push_back(s);
            } else {
                for (uint32_t q = 0; q < 255; ++q) {
                    sums.push_back(q * n + n / 2);
                    sums.push_back(q * n + (n + 1) / 2);
                }
            }
            if (!divides(n)) break;
        }
    }
    EXPECT_EQ(softglaze::round_half_even(5, 2), 2u);
    EXPECT_EQ(softglaze::round_half_even(7, 2), 4u);
}

TEST(BlurDivision, AlphaRuleTotalsDivideExactly) {
    // Through each level's alpha kernel (radius 0 and a transparent centre:
    // the totals are the sums put in): alpha's total A divided by the count,
    // each colour's total by A. Every A up to 2000, the 2000 largest a
    // window can have (255 times the largest count) and random ones between,
    // each with colour totals on either side of halves of A, where a
    // division that is not exact shows first, and on them; counts the
    // largest, and the smallest that A allows (alpha near 255).
    constexpr uint32_t kLargestCount = (2 * softglaze::MAX_BLUR_RADIUS + 1) * (2 * softglaze::MAX_BLUR_RADIUS + 1) + 1;
    constexpr uint32_t kLargestA = 255 * kLargestCount;
    std::vector<uint32_t> weights = {0};
    for (uint32_t a = 1; a <= 2000; ++a) weights.push_back(a);
    for (uint32_t a = kLargestA - 1999; a <= kLargestA; ++a) weights.push_back(a);
    std::mt19937 rng(4);
    for (int i = 0; i < 2000; ++i) weights.push_back(2001 + rng() % (kLargestA - 4000));
    auto rounded = [](uint64_t s, uint64_t n) {
        const uint64_t q = s / n, twice_rest = 2 * (s - q * n);
        return static_cast<uint32_t>(q + (twice_rest > n || (twice_rest == n && q % 2 == 1)));
    };
    for (gfx::SimdLevel level : runnable_levels({gfx::SimdLevel::plain, gfx::SimdLevel::sse2, gfx::SimdLevel::avx2})) {
        SCOPED_TRACE(gfx::simd_level_name(level));
        const softglaze::BlurRowKernels& k = softglaze::blur_alpha_row_kernels(level);
        ASSERT_EQ(k.sums, 4);
        std::vector<uint32_t> totals[4], prefix[4];
        std::vector<uint8_t> centre, out;
        size_t wrong = 0;
        for (uint32_t a : weights) {
            for (int s = 0; s < 4; ++s) totals[s].clear();
            for (uint32_t q : {0u, 1u, 2u, 3u, 100u, 127u, 128u, 200u, 252u, 253u, 254u}) {
                for (uint32_t half : {a / 2 - (a >= 2), a / 2, (a + 1) / 2, (a + 1) / 2 + 1}) {
                    const uint32_t sum = std::min(q * a + half, 255 * a);
                    totals[0].push_back(sum);
                    totals[1].push_back(std::min(sum + 1, 255 * a));
                    totals[2].push_back(sum > 0 ? sum - 1 : 0);
                    totals[3].push_back(a);
                }
            }
            const size_t m = totals[3].size();
            const uint32_t* sums[4];
            for (int s = 0; s < 4; ++s) {
                prefix[s].assign(m + 1, 0);
                for (size_t i = 0; i < m; ++i) prefix[s][i + 1] = prefix[s][i] + totals[s][i];
                sums[s] = prefix[s].data();
            }
            centre.assign(m * 4, 0);
            for (uint32_t n : {kLargestCount, std::max(2u, (a + 254) / 255)}) {
                out.assign(m * 4, 0xEE);
                k.average(sums, centre.data(), out.data(), 0, static_cast<int32_t>(m), 0, n);
                for (size_t i = 0; i < m; ++i) {
                    uint32_t want = 0;
                    if (a != 0) {
                        want = rounded(a, n) << 24;
                        for (int c = 0; c < 3; ++c) want |= rounded(totals[c][i], a) << (8 * c);
                    }
                    uint32_t got;
                    std::memcpy(&got, out.data() + i * 4, 4);
                    if (got != want && wrong++ < 5) {
                        ADD_FAILURE() << std::hex << "totals " << totals[0][i] << " " << totals[1][i] << " "
                                      << totals[2][i] << " / " << a << ", count " << std::dec << n << ": " << std::hex
                                      << got << ", not " << want;
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(Blur, EveryLevelAndThreadCountGivesTheSamePixels) {
    // Widths that leave every tail length after whole vectors of 4 and 8
    // pixels, pictures narrower and shorter than the window, single rows and
    // columns, rows long enough for output pixels to be made while the sums
    // move on along the row; every radius; both rules, the alpha rule on
    // pictures with transparent, opaque and partly transparent patches. The
    // plain kernels on one thread are the reference (they equal the
    // per-neighbour blur, above).
    std::mt19937 rng(99);
    struct Size {
        int32_t width, height;
    } sizes[] = {{1, 1}, {1, 37}, {41, 1}, {3, 2}, {7, 40}, {16, 33}, {17, 35}, {18, 36}, {19, 65},
                 {20, 34}, {21, 36}, {22, 33}, {23, 70}, {24, 35}, {25, 2}, {97, 66}, {301, 19}};
    for (const auto& size : sizes) {
        for (bool alpha : {false, true}) {
            ImageHeader* source = alpha ? image_of(alpha_pixels(size.width, size.height, rng), size.width, size.height)
                                        : random_image(size.width, size.height, rng);
            ImageHeader* reference = gfx::image_create(size.width, size.height, 0);
            ImageHeader* output = gfx::image_create(size.width, size.height, 0);
            const size_t bytes = static_cast<size_t>(size.width) * size.height * 4;
            for (int radius = 1; radius <= 9; ++radius) {
                gfx::simd_limit(gfx::SimdLevel::plain);
                ASSERT_EQ(softglaze::blur_fast(source, reference, size.width, size.height, radius, 1, nullptr, nullptr,
                                               alpha),
                          kFinished);
                for (gfx::SimdLevel level :
                     runnable_levels({gfx::SimdLevel::plain, gfx::SimdLevel::sse2, gfx::SimdLevel::avx2})) {
                    gfx::simd_limit(level);
                    for (int threads : {1, 2, 5}) {
                        std::memset(gfx::image_pixels(output), 0xEE, bytes);
                        ASSERT_EQ(softglaze::blur_fast(source, output, size.width, size.height, radius, threads,
                                                       nullptr, nullptr, alpha),
                                  kFinished);
                        EXPECT_EQ(std::memcmp(gfx::image_pixels(output), gfx::image_pixels(reference), bytes), 0)
                            << size.width << "x" << size.height << " radius " << radius << ", "
                            << gfx::simd_level_name(level) << ", " << threads << " threads"
                            << (alpha ? ", alpha rule" : "");
                    }
                }
            }
            gfx::image_destroy(source);
            gfx::image_destroy(reference);
            gfx::image_destroy(output);
        }
    }
}

int g_key_tests = 0;
int counting_key_down(int) {
    ++g_key_tests;
    return 0;
}
int escape_after_three(int scancode) {
    return scancode == 1 && ++g_key_tests > 3 ? -1 : 0;
}

TEST_F(Blur, EscapeIsTestedEveryRowAndStopsTheBlur) {
    std::mt19937 rng(5);
    ImageHeader* source = random_image(64, 40, rng);
    ImageHeader* output = gfx::image_create(64, 40, 0x5A5A5A);
    rt::hooks.hook_key_down = counting_key_down;
    g_key_tests = 0;
    EXPECT_EQ(softglaze::blur_fast(source, output, 64, 40, 4, 1), kFinished);
    EXPECT_GE(g_key_tests, 40);

    // Escape seen on the fourth test: three rows done, nothing after them.
    rt::hooks.hook_key_down = escape_after_three;
    g_key_tests = 0;
    std::memset(gfx::image_pixels(output), 0x5A, 64 * 40 * 4);
    EXPECT_EQ(softglaze::blur_fast(source, output, 64, 40, 4, 1), kEscaped);
    EXPECT_NE(image_pixel(output, 10, 2), 0x5A5A5A5Au);
    EXPECT_EQ(image_pixel(output, 10, 3), 0x5A5A5A5Au);

    // The per-neighbour blur tests after every in-image neighbour.
    g_key_tests = 0;
    EXPECT_EQ(softglaze::blur_per_neighbour(source, output, 64, 40, 4), kEscaped);
    EXPECT_EQ(g_key_tests, 4);
    gfx::image_destroy(source);
    gfx::image_destroy(output);
}

int escape_from_the_second_look(int scancode) {
    return scancode == 1 && ++g_key_tests > 1 ? -1 : 0;
}

TEST_F(Blur, EscapeStopsEveryThreadOfAThreadedBlur) {
    // Escape seen at the program thread's second look, the first after the
    // workers started: the blur reports it (the workers stop at their next
    // row; how many rows they did by then depends on the machine).
    std::mt19937 rng(6);
    const int32_t w = 1500, h = 1200;
    ImageHeader* source = random_image(w, h, rng);
    ImageHeader* output = gfx::image_create(w, h, 0);
    const size_t bytes = static_cast<size_t>(w) * h * 4;
    auto untouched_rows = [&] {
        size_t rows = 0;
        for (int32_t y = 0; y < h; ++y) rows += image_pixel(output, 0, static_cast<uint32_t>(y)) == 0x5A5A5A5Au;
        return rows;
    };
    const auto installed = rt::hooks.hook_key_down;
    rt::hooks.hook_key_down = escape_from_the_second_look;
    std::memset(gfx::image_pixels(output), 0x5A, bytes);
    g_key_tests = 0;
    EXPECT_EQ(softglaze::blur_fast(source, output, w, h, 9, 3), kEscaped);
    EXPECT_EQ(g_key_tests, 2) << "one look before the workers start, one after";
    // Escape held from the start: no thread starts, nothing is written.
    std::memset(gfx::image_pixels(output), 0x5A, bytes);
    g_key_tests = 1;
    EXPECT_EQ(softglaze::blur_fast(source, output, w, h, 9, 3), kEscaped);
    EXPECT_EQ(untouched_rows(), static_cast<size_t>(h));
    rt::hooks.hook_key_down = installed;
    gfx::image_destroy(source);
    gfx::image_destroy(output);
}

TEST_F(Blur, ABandWithoutMemoryFailsTheWholeBlur) {
    // The sums of one band cannot have their memory: the blur on one thread,
    // and one of three bands on three threads. Neither a success nor taken
    // for Escape: the blur fails and says why.
    std::mt19937 rng(7);
    const int32_t w = 600, h = 300;
    ImageHeader* source = random_image(w, h, rng);
    ImageHeader* output = gfx::image_create(w, h, 0);
    struct Case {
        int threads, allocations_before;
    } cases[] = {{1, 0}, {3, 0}, {3, 1}, {3, 2}};
    for (const auto& c : cases) {
        for (bool alpha : {false, true}) {
            SCOPED_TRACE(std::to_string(c.threads) + " threads, allocation " + std::to_string(c.allocations_before) +
                         (alpha ? ", alpha rule" : ""));
            softglaze::Problem problem = softglaze::Problem::none;
            softglaze::blur_memory_fail_after(c.allocations_before);
            EXPECT_EQ(softglaze::blur_fast(source, output, w, h, 3, c.threads, nullptr, &problem, alpha), kFailed);
            softglaze::blur_memory_fail_after(-1);
            EXPECT_EQ(problem, softglaze::Problem::no_memory);
        }
    }
    gfx::image_destroy(source);
    gfx::image_destroy(output);
}

TEST_F(Blur, ABandWhoseThreadCannotStartRunsOnTheProgramThread) {
    // No memory for the list of threads, or for the start of the first,
    // second or third thread (the others running): every band is still
    // blurred, the same pixels as on one thread.
    std::mt19937 rng(17);
    const int32_t w = 300, h = 200;
    ImageHeader* source = random_image(w, h, rng);
    ImageHeader* reference = gfx::image_create(w, h, 0);
    ImageHeader* output = gfx::image_create(w, h, 0);
    const size_t bytes = static_cast<size_t>(w) * h * 4;
    ASSERT_EQ(softglaze::blur_fast(source, reference, w, h, 2, 1), kFinished);
    for (int allocations = 0; allocations <= 3; ++allocations) {
        std::memset(gfx::image_pixels(output), 0x5A, bytes);
        test_support::allocation_fails_after(allocations);
        const softglaze::BlurEnd end = softglaze::blur_fast(source, output, w, h, 2, 3);
        test_support::allocations_succeed();
        EXPECT_EQ(end, kFinished) << "failing allocation " << allocations;
        EXPECT_EQ(std::memcmp(gfx::image_pixels(output), gfx::image_pixels(reference), bytes), 0)
            << "failing allocation " << allocations;
    }
    for (ImageHeader* image : {source, reference, output}) gfx::image_destroy(image);
}

TEST_F(Blur, TheLastProgressReportIsTheWholePicture) {
    std::mt19937 rng(19);
    const int32_t w = 1500, h = 1200;
    ImageHeader* source = random_image(w, h, rng);
    ImageHeader* output = gfx::image_create(w, h, 0);
    for (int threads : {1, 3}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::vector<std::pair<int64_t, int64_t>> seen;
        softglaze::ProgressReport report{[](void* v, int64_t done, int64_t total) {
                                             static_cast<std::vector<std::pair<int64_t, int64_t>>*>(v)->push_back(
                                                 {done, total});
                                         },
                                         &seen};
        ASSERT_EQ(softglaze::blur_fast(source, output, w, h, 9, threads, &report), kFinished);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), std::make_pair(int64_t{h}, int64_t{h}));
        for (size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1].first, seen[i].first);
    }
    gfx::image_destroy(source);
    gfx::image_destroy(output);
}

TEST_F(Blur, RowsWhoseSumsPassTwoToThe32AreExact) {
    // Opaque white rows of a million pixels, 19 of them, radius 9: along
    // the row the running sums of a channel pass 2^32 (255 * 19 * 10^6, and
    // 255 * 255 * 19 * 10^6 for the alpha rule's), a window's sum stays far
    // below. Every level's kernels of both rules give white; the sanitizers
    // object to any overflow of a signed sum.
    const int32_t w = 1000000, h = 19, r = 9;
    std::vector<uint8_t> white(static_cast<size_t>(w) * 4, 0xFF), out(static_cast<size_t>(w) * 4);
    for (gfx::SimdLevel level : runnable_levels({gfx::SimdLevel::plain, gfx::SimdLevel::sse2, gfx::SimdLevel::avx2})) {
        struct Rule {
            const softglaze::BlurRowKernels& kernels;
            uint32_t white;
        } rules[] = {{softglaze::blur_row_kernels(level), 0xFFFFFFu},
                     {softglaze::blur_alpha_row_kernels(level), 0xFFFFFFFFu}};
        for (const Rule& rule : rules) {
            SCOPED_TRACE(std::string(gfx::simd_level_name(level)) + (rule.kernels.sums == 4 ? ", alpha rule" : ""));
            softglaze::BlurWindow window(w, h, r, rule.kernels);
            ASSERT_TRUE(window.ready());
            for (int32_t y = 0; y < r; ++y) window.slide(white.data(), nullptr);
            for (int32_t y = 0; y <= r; ++y) window.step(white.data(), nullptr, y, white.data(), out.data());
            size_t wrong = 0;
            for (int32_t x = 0; x < w; ++x) {
                uint32_t p;
                std::memcpy(&p, out.data() + static_cast<size_t>(x) * 4, 4);
                wrong += p != rule.white;
            }
            EXPECT_EQ(wrong, 0u);
        }
    }
}

TEST_F(Blur, ImagesMadeForFewerBytesPerPixelAreNeitherReadNorWritten) {
    // Images of a 16-bit screen hold 2 bytes a pixel; on the 32-bit screen
    // neither path may take them for 4-byte pixels, and no blur is reported.
    open_null(150, 50, 16);
    ImageHeader* shallow_source = gfx::image_create(24, 8, 0x123456);
    ImageHeader* shallow_output = gfx::image_create(24, 8, 0x654321);
    const size_t shallow_bytes = 4 + 24 * 8 * 2;
    const std::vector<uint8_t> source_before(shallow_source->bytes, shallow_source->bytes + shallow_bytes);
    const std::vector<uint8_t> output_before(shallow_output->bytes, shallow_output->bytes + shallow_bytes);
    open_null(150, 50, 32);
    std::mt19937 rng(3);
    ImageHeader* source = random_image(24, 8, rng);
    ImageHeader* output = gfx::image_create(24, 8, 0x5A5A5A);

    struct Case {
        const char* what;
        ImageHeader* source;
        ImageHeader* output;
    } cases[] = {
        {"both", shallow_source, shallow_output},
        {"the source", shallow_source, output},
        {"the output", source, shallow_output},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(softglaze::box_blur(c.source, c.output, 24, 8, 1), kFailed);
        EXPECT_EQ(softglaze::blur_per_neighbour(c.source, c.output, 24, 8, 1), kFailed);
        EXPECT_EQ(std::vector<uint8_t>(shallow_source->bytes, shallow_source->bytes + shallow_bytes), source_before);
        EXPECT_EQ(std::vector<uint8_t>(shallow_output->bytes, shallow_output->bytes + shallow_bytes), output_before);
        EXPECT_EQ(image_pixel(output, 23, 7), 0x5A5A5Au) << "nothing blurred into the 32-bit output";
    }
    for (ImageHeader* image : {shallow_source, shallow_output, source, output}) gfx::image_destroy(image);
}

// The per-neighbour blur exactly as the tool's algorithm reads, unclipped,
// straight on the screen (both images missing).
void unclipped_screen_blur(int32_t width, int32_t height, int radius) {
    for (int32_t x = 0; x < width; ++x) {
        for (int32_t y = 0; y < height; ++y) {
            uint32_t c = static_cast<uint32_t>(gfx::pixel_get(nullptr, x, y));
            uint32_t r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255, n = 1;
            for (int32_t i = x - radius; i <= x + radius; ++i)
                for (int32_t j = y - radius; j <= y + radius; ++j)
                    if (i >= 0 && i < width && j >= 0 && j < height) {
                        c = static_cast<uint32_t>(gfx::pixel_get(nullptr, i, j));
                        r += (c >> 16) & 255, g += (c >> 8) & 255, b += c & 255, ++n;
                    }
            auto rnd = [n](uint32_t s) {
                uint32_t q = s / n, twice = 2 * (s - q * n);
                return q + (twice > n || (twice == n && (q & 1)));
            };
            gfx::pixel_set(nullptr, x, y, (rnd(r) << 16) | (rnd(g) << 8) | rnd(b), gfx::REL_ABSOLUTE, 0);
        }
    }
}

TEST_F(Blur, OnTheScreenOnlyReachablePositionsAreVisited) {
    std::mt19937 rng(9);
    std::vector<uint8_t> start(static_cast<size_t>(gfx::screen->pitch) * 50);
    for (auto& b : start) b = static_cast<uint8_t>(rng());
    // A header just beyond the image limits: the unclipped walk is still short.
    std::memcpy(gfx::screen->pages[0], start.data(), start.size());
    unclipped_screen_blur(8192, 60, 1);
    std::vector<uint8_t> expected(gfx::screen->pages[0], gfx::screen->pages[0] + start.size());
    std::memcpy(gfx::screen->pages[0], start.data(), start.size());
    EXPECT_EQ(softglaze::box_blur(nullptr, nullptr, 8192, 60, 1), kFinished);
    EXPECT_EQ(std::memcmp(gfx::screen->pages[0], expected.data(), expected.size()), 0);

    // A header of 3000000 x 2000000 finishes quickly too.
    EXPECT_EQ(softglaze::box_blur(nullptr, nullptr, 3000000, 2000000, 2), kFinished);
}

// ---- load_bmp_file -------------------------------------------------------------

TEST_F(Blur, LoadTakesTheSizeFromTheHeaderParser) {
    std::vector<uint32_t> pixels = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x010203};
    write_bmp24("load_3x2.bmp", 3, 2, pixels);
    // The same picture stored top row first: a negative height.
    write_bmp24("load_top_down.bmp", 3, 2, pixels, true);
    write_bmp_header_only("load_rows_missing.bmp", 4, -3);
    write_file("load_png.bmp", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    struct Case {
        const char* file;
        bool image, whole;
        int32_t width, height;
    } cases[] = {
        {"load_3x2.bmp", true, true, 3, 2},
        {"load_top_down.bmp", true, true, 3, 2},
        {"load_rows_missing.bmp", true, false, 4, 3},
        {"load_png.bmp", false, false, 0, 0},
        {"no_such_file.bmp", false, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ImageHeader* image = softglaze::load_bmp_file(c.file);
        EXPECT_EQ(image != nullptr, c.image);
        EXPECT_EQ(softglaze::loaded_width, c.width);
        EXPECT_EQ(softglaze::loaded_height, c.height);
        if (c.whole) {
            EXPECT_EQ(image_pixel(image, 0, 0), 0x102030u);
            EXPECT_EQ(image_pixel(image, 2, 1), 0x010203u);
        }
        gfx::image_destroy(image);
    }
    for (const char* f : {"load_3x2.bmp", "load_top_down.bmp", "load_rows_missing.bmp", "load_png.bmp"}) std::remove(f);
}

TEST_F(Blur, MessagesStandCentredInABlankBand) {
    std::memset(gfx::screen->pages[0], 0x33, 150 * 50 * 4);
    rt::console_colour(static_cast<int32_t>(softglaze::TEXT_FOREGROUND), static_cast<int32_t>(softglaze::TEXT_BACKGROUND));
    softglaze::show_message("Damaged file");
    // 18 columns: the 12 characters start in column 4 of row 5.
    std::string row5, row6;
    for (int col = 1; col <= 18; ++col) {
        row5 += static_cast<char>(rt::hooks.hook_read_cell(col, 5, 0));
        row6 += static_cast<char>(rt::hooks.hook_read_cell(col, 6, 0));
    }
    EXPECT_EQ(row5, "   Damaged file   ");
    EXPECT_EQ(row6, std::string(18, ' '));
    // The band is the prompt's blue from y 32 to 48, the logo stays above it.
    EXPECT_EQ(page_pixel(0, 32, 0), 0x0245D0u);
    EXPECT_EQ(page_pixel(143, 47, 0), 0x0245D0u);
    EXPECT_EQ(page_pixel(0, 31, 0), 0x33333333u);
    EXPECT_EQ(page_pixel(0, 48, 0), 0x33333333u);
    // Every problem has a message that fits the window's width.
    for (int p = static_cast<int>(softglaze::Problem::missing); p <= static_cast<int>(softglaze::Problem::bad_argument);
         ++p) {
        const size_t length = std::strlen(softglaze::problem_message(static_cast<softglaze::Problem>(p)));
        EXPECT_GT(length, 0u) << p;
        EXPECT_LE(length, 18u) << p;
    }
}

// ---- The logo ----------------------------------------------------------------

// The committed logo's pixels, loaded from app/res/logo.bmp on the open
// 32-bit screen, rows top first.
std::vector<uint32_t> committed_logo(int32_t* width, int32_t* height) {
    const std::string name = std::string(SG_SOURCE_DIR) + "/app/res/logo.bmp";
    int64_t w = 0, h = 0;
    EXPECT_EQ(gfx::bmp_probe(name, &w, &h), gfx::ImageFileProblem::none);
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    ImageHeader* image = gfx::image_create(*width, *height, 0);
    EXPECT_NE(image, nullptr);
    if (image == nullptr) return {};
    EXPECT_EQ(gfx::image_load(name, image), 0);
    std::vector<uint32_t> pixels(static_cast<size_t>(w * h));
    std::memcpy(pixels.data(), gfx::image_pixels(image), pixels.size() * 4);
    gfx::image_destroy(image);
    return pixels;
}

// Whether the top left of a page shows the pixels, rows top first.
testing::AssertionResult page_shows(const uint8_t* page, const std::vector<uint32_t>& pixels, int32_t width,
                                    int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t got;
            std::memcpy(&got, page + (static_cast<size_t>(y) * gfx::screen->width + x) * 4, 4);
            uint32_t want = pixels[static_cast<size_t>(y) * width + x];
            if (got != want) {
                return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex << got
                                                   << ", not " << want;
            }
        }
    }
    return testing::AssertionSuccess();
}

TEST_F(Blur, TheLogoFileWinsWhenItLoadsElseTheBuiltInLogoIsDrawn) {
    int32_t width, height;
    const std::vector<uint32_t> logo = committed_logo(&width, &height);
    ASSERT_EQ(width, softglaze::SCREEN_WIDTH);
    ASSERT_EQ(height, softglaze::SCREEN_HEIGHT);
    const std::vector<uint8_t> logo_bytes = file_bytes(std::string(SG_SOURCE_DIR) + "/app/res/logo.bmp");
    std::vector<uint8_t> cut = logo_bytes;
    cut.resize(cut.size() / 2);  // the top rows are missing
    std::vector<uint8_t> unsupported = logo_bytes;
    unsupported[28] = 64;  // bits per pixel
    const std::vector<uint32_t> picture = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x010203};
    write_bmp24("logo_other.bmp", 3, 2, picture);
    write_file("logo_cut.bmp", cut);
    write_file("logo_unsupported.bmp", unsupported);
    write_file("logo_png.bmp", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    write_file("logo_empty.bmp", {});
    struct Case {
        const char* what;
        std::string file;
        bool file_wins;  // the 3 x 2 picture of logo_other.bmp shows, else the logo
    } cases[] = {
        {"another picture", "logo_other.bmp", true},
        {"the committed logo file", std::string(SG_SOURCE_DIR) + "/app/res/logo.bmp", false},
        {"no such file", "logo_absent.bmp", false},
        {"rows cut short", "logo_cut.bmp", false},
        {"an unsupported BMP", "logo_unsupported.bmp", false},
        {"a PNG", "logo_png.bmp", false},
        {"an empty file", "logo_empty.bmp", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t* page = gfx::screen->pages[gfx::screen->work_page];
        std::memset(page, 0x33, 150 * 50 * 4);
        softglaze::logo_draw(c.file);
        if (c.file_wins) {
            EXPECT_TRUE(page_shows(page, picture, 3, 2));
            EXPECT_EQ(page_pixel(3, 0), 0x33333333u) << "nothing beside the picture";
        } else {
            EXPECT_TRUE(page_shows(page, logo, width, height));
        }
    }
    for (const char* f : {"logo_other.bmp", "logo_cut.bmp", "logo_unsupported.bmp", "logo_png.bmp", "logo_empty.bmp"}) {
        std::remove(f);
    }
}

TEST_F(Blur, AProgramWithoutItsResFolderShowsTheBuiltInLogo) {
    int32_t width, height;
    const std::vector<uint32_t> logo = committed_logo(&width, &height);
    ASSERT_FALSE(file_exists(rt::exe_dir() + softglaze::LOGO_PATH)) << "the tests have no res folder";
    gfx::screen_close();
    softglaze::start_up();
    ASSERT_NE(gfx::screen, nullptr);
    EXPECT_TRUE(page_shows(gfx::screen->visible_page, logo, width, height));
}

// ---- Whole runs ----------------------------------------------------------------

// Where the child process of a whole run leaves the message its window
// showed last.
constexpr const char* kMessageFile = "tool_message.txt";

// The text of the message row of the window, trimmed, into kMessageFile: an
// exit handler that runs while the screen is still open.
void save_message_row() {
    std::string row;
    if (gfx::screen != nullptr) {
        for (int col = 1; col <= gfx::screen->text_cols; ++col) {
            const char c = static_cast<char>(rt::hooks.hook_read_cell(col, 5, 0));
            row += c != '\0' ? c : ' ';
        }
    }
    row = rt::str_trim(row);
    write_file(kMessageFile, std::vector<uint8_t>(row.begin(), row.end()));
}

// Runs the tool in a child process with the given arguments after pushing
// keys (and running `before`, when given, in the child); it must end with
// code 0. Returns the message the window showed last ("" for none).
class WholeRun : public ScreenTest {
protected:
    std::string run_tool(std::vector<std::string> args, const std::vector<int32_t>& keys, void (*before)() = nullptr) {
        args.insert(args.begin(), "softglaze");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        std::remove(kMessageFile);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                // Opening a screen first registers its closing, so that the
                // message is read before the screen closes.
                gfx::screen_res(150, 50, 32, 2, 0, 0);
                rt::exit_handler_add(save_message_row);
                gfx::key_queue_clear();
                for (int32_t k : keys) gfx::key_queue_push(k);
                if (before != nullptr) before();
                softglaze::run(static_cast<int>(args.size()), argv.data());
            },
            testing::ExitedWithCode(0), "");
        const std::vector<uint8_t> message = file_bytes(kMessageFile);
        std::remove(kMessageFile);
        return std::string(message.begin(), message.end());
    }
};

TEST_F(WholeRun, BlursTheNamedFile) {
    std::mt19937 rng(77);
    std::vector<uint32_t> pixels(13 * 7);
    for (auto& p : pixels) p = rng() & 0xFFFFFF;
    write_bmp24("run photo.bmp", 13, 7, pixels);
    std::remove("run photo_sg_4.bmp");
    run_tool({"run", "photo.bmp"}, {'x', '4'});  // two arguments joined with a space
    ASSERT_TRUE(file_exists("run photo_sg_4.bmp"));

    // The saved file holds the blur of the input.
    open_null(16, 16, 32);
    ImageHeader* input = gfx::image_create(13, 7, 0);
    ImageHeader* saved = gfx::image_create(13, 7, 0);
    ASSERT_EQ(gfx::image_load("run photo.bmp", input), 0);
    ASSERT_EQ(gfx::image_load("run photo_sg_4.bmp", saved), 0);
    ImageHeader* expected = gfx::image_create(13, 7, 0);
    softglaze::blur_per_neighbour(input, expected, 13, 7, 4);
    EXPECT_EQ(std::memcmp(gfx::image_pixels(saved), gfx::image_pixels(expected), 13 * 7 * 4), 0);
    gfx::image_destroy(input);
    gfx::image_destroy(saved);
    gfx::image_destroy(expected);
    std::remove("run photo.bmp");
    std::remove("run photo_sg_4.bmp");
}

TEST_F(WholeRun, EscapeAndEmptyCommandLinesWriteNothing) {
    write_bmp24("quit.bmp", 2, 2, {1, 2, 3, 4});
    struct Case {
        std::vector<std::string> args;
        std::vector<int32_t> keys;
        std::string not_written;
    } cases[] = {
        {{"quit.bmp"}, {27}, "quit_sg_3.bmp"},
        {{"quit.bmp"}, {'z', 27}, "quit_sg_3.bmp"},
        {{}, {'3'}, "_sg_3.bmp"},
        {{"   "}, {'3'}, "_sg_3.bmp"},
    };
    for (const auto& c : cases) {
        std::remove(c.not_written.c_str());
        EXPECT_EQ(run_tool(c.args, c.keys), "") << "no message";
        EXPECT_FALSE(file_exists(c.not_written)) << c.not_written;
    }
    std::remove("quit.bmp");
}

TEST_F(WholeRun, PicturesThatCannotBeBlurredAreToldAndWriteNothing) {
    // Each run ends at the message after one more key; no output file.
    write_file("tell_png.bmp", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});  // a PNG's signature, no more
    write_file("tell_text.bmp", {'h', 'e', 'l', 'l', 'o', '\n'});
    std::vector<uint8_t> cut = bmp24_header(5, 5, 16);
    cut.resize(cut.size() + 20);  // rows cut short
    write_file("tell_cut.bmp", cut);
    write_bmp_header_only("tell_wide.bmp", 9000, 2);
    write_file("tell_rle4.bmp", rle4_cut_in_last_row());
    struct Case {
        const char* input;
        const char* message;
    } cases[] = {
        {"tell_absent.bmp", "No such file"}, {"tell_png.bmp", "Damaged file"}, {"tell_cut.bmp", "Damaged file"},
        {"tell_text.bmp", "Not a picture"},
        {"tell_wide.bmp", "Damaged file"},   {"tell_rle4.bmp", "Damaged file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::string out = softglaze::output_name(c.input, 6);
        std::remove(out.c_str());
        EXPECT_EQ(run_tool({c.input}, {'6', 'x'}), c.message);
        EXPECT_FALSE(file_exists(out));
    }
    for (const auto& c : cases) std::remove(c.input);
}

void blur_runs_out_of_memory() { softglaze::blur_memory_fail_after(0); }

TEST_F(WholeRun, ABlurWithoutMemoryIsToldAndWritesNothing) {
    write_bmp24("no_memory.bmp", 40, 30, std::vector<uint32_t>(40 * 30, 0x336699));
    std::remove("no_memory_sg_5.bmp");
    EXPECT_EQ(run_tool({"no_memory.bmp"}, {'5', 'x'}, blur_runs_out_of_memory), "Not enough memory");
    EXPECT_FALSE(file_exists("no_memory_sg_5.bmp"));
    std::remove("no_memory.bmp");
}

#if !defined(_WIN32)
// Files of this process may grow to 4 KiB only.
void writes_fail_beyond_4_kib() {
    std::signal(SIGXFSZ, SIG_IGN);  // a write beyond it then fails instead of ending the process
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &limit);
}
#endif

TEST_F(WholeRun, AFailedSaveLeavesTheFolderAsItWas) {
    // The result's name is taken by a folder, or (natively) every write past
    // 4 KiB fails while an earlier result of that name exists: the window
    // says so, and the folder holds what it held.
    namespace fs = std::filesystem;
    const std::string dir = "save_fails";
    fs::remove_all(dir);
    ASSERT_TRUE(fs::create_directory(dir));
    write_bmp24(dir + "/in.bmp", 60, 40, std::vector<uint32_t>(60 * 40, 0x102030));
    ASSERT_TRUE(fs::create_directory(dir + "/in_sg_2.bmp"));
    write_file(dir + "/in_sg_3.bmp", {'B', 'M', 'e', 'a', 'r', 'l', 'i', 'e', 'r'});
    const auto before = folder_files(dir);
    EXPECT_EQ(run_tool({dir + "/in.bmp"}, {'2', 'x'}), "Cannot write file");
    EXPECT_TRUE(fs::is_directory(dir + "/in_sg_2.bmp"));
    EXPECT_TRUE(folder_files(dir) == before);
#if !defined(_WIN32)
    EXPECT_EQ(run_tool({dir + "/in.bmp"}, {'3', 'x'}, writes_fail_beyond_4_kib), "Cannot write file");
    EXPECT_TRUE(folder_files(dir) == before) << "the earlier result is kept, nothing is left beside it";
#endif
    fs::remove_all(dir);
}

// ---- Streaming ------------------------------------------------------------------

// The blur of `rgb` (0x00RRGGBB, top row first) by the algorithm's
// definition, computed here with summed-area tables: the clipped window plus
// the centre once more, rounded to nearest with ties to even.
std::vector<uint32_t> reference_blur(const std::vector<uint32_t>& rgb, int32_t w, int32_t h, int r) {
    std::vector<uint32_t> out(rgb.size());
    std::vector<int64_t> table(static_cast<size_t>(w + 1) * (h + 1));
    for (int c = 0; c < 3; ++c) {
        auto at = [&](int32_t x, int32_t y) -> int64_t& { return table[static_cast<size_t>(y) * (w + 1) + x]; };
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                at(x + 1, y + 1) = ((rgb[static_cast<size_t>(y) * w + x] >> (8 * c)) & 255) + at(x, y + 1) +
                                   at(x + 1, y) - at(x, y);
            }
        }
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                int32_t x0 = std::max(0, x - r), x1 = std::min(w, x + r + 1), y0 = std::max(0, y - r), y1 = std::min(h, y + r + 1);
                uint32_t s = static_cast<uint32_t>(at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0)) +
                             ((rgb[static_cast<size_t>(y) * w + x] >> (8 * c)) & 255);
                uint32_t n = static_cast<uint32_t>((x1 - x0) * (y1 - y0) + 1);
                out[static_cast<size_t>(y) * w + x] |= softglaze::round_half_even(s, n) << (8 * c);
            }
        }
    }
    return out;
}

// How many pixels of the 24-bit BMP file `path` of width x height (54-byte
// header, rows bottom-up, as the tool writes) differ from `want` (top row
// first); all of them when the file's size is not that picture's.
// With `alpha`: a 32-bit file with alpha (138 bytes of headers, rows of
// blue, green, red, alpha) and `want` 0xAARRGGBB.
size_t wrong_pixels(const std::string& path, const std::vector<uint32_t>& want, int32_t width, int32_t height,
                    bool alpha = false) {
    const std::vector<uint8_t> got = file_bytes(path);
    const size_t head = alpha ? 138 : 54, row = (static_cast<size_t>(width) * (alpha ? 4 : 3) + 3) & ~size_t{3};
    if (got.size() != head + row * height) return want.size();
    size_t wrong = 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* r = got.data() + head + row * static_cast<size_t>(height - 1 - y);
        for (int32_t x = 0; x < width; ++x) {
            uint32_t pixel = bmp24_pixel(r, x);
            if (alpha) std::memcpy(&pixel, r + 4 * static_cast<size_t>(x), 4);
            wrong += pixel != want[static_cast<size_t>(y) * width + x];
        }
    }
    return wrong;
}

class Streaming : public Blur {
protected:
    // The in-memory path's result file of `input`, as the tool makes it:
    // loaded into an image on the 32-bit screen, blurred (by the alpha rule
    // when the headers declare an alpha mask), saved (with alpha then).
    std::vector<uint8_t> in_memory(const std::string& input, int radius) {
        int64_t w = 0, h = 0;
        gfx::SaveOptions options;
        EXPECT_EQ(gfx::bmp_probe(input, &w, &h, &options.alpha), gfx::ImageFileProblem::none);
        ImageHeader* source = gfx::image_create(static_cast<int32_t>(w), static_cast<int32_t>(h), 0);
        ImageHeader* output = gfx::image_create(static_cast<int32_t>(w), static_cast<int32_t>(h), 0);
        EXPECT_EQ(gfx::image_load(input, source), 0);
        EXPECT_EQ(softglaze::box_blur(source, output, static_cast<int32_t>(w), static_cast<int32_t>(h), radius, nullptr,
                                      nullptr, options.alpha),
                  kFinished);
        // Tests run side by side in one folder: a name of this test's own.
        const std::string saved = test_support::test_file_name("stream_in_memory_", ".bmp");
        EXPECT_EQ(gfx::image_save(saved, output, 0, options), 0);
        gfx::image_destroy(source);
        gfx::image_destroy(output);
        std::vector<uint8_t> bytes = file_bytes(saved);
        std::remove(saved.c_str());
        return bytes;
    }

    softglaze::BlurEnd stream(const std::string& input, const std::string& output, int radius,
                                softglaze::Problem* problem = nullptr) {
        softglaze::Problem ignored;
        return softglaze::blur_stream(input, output, radius, problem != nullptr ? problem : &ignored, nullptr);
    }
};

std::string fixture(const std::string& name) { return std::string(SG_SOURCE_DIR) + "/tests/gfx/files/fixtures/" + name + ".bmp"; }

TEST_F(Streaming, EqualsTheInMemoryFileByteForByte) {
    // Files of every kind of row the reader knows, and pictures of our own
    // stored bottom-up and top-down, with transparency and without. Those
    // whose headers declare an alpha mask give 32-bit files (a fourth byte
    // without a mask does not count).
    std::mt19937 rng(31);
    std::vector<uint32_t> rgb(37 * 23);
    for (auto& p : rgb) p = rng() & 0xFFFFFF;
    write_bmp24("stream_bottom_up.bmp", 37, 23, rgb);
    write_bmp24("stream_top_down.bmp", 37, 23, rgb, true);
    const std::vector<uint32_t> transparent = alpha_pixels(37, 23, rng);
    write_bmp32_alpha("stream_alpha_bottom_up.bmp", 37, 23, transparent);
    write_bmp32_alpha("stream_alpha_top_down.bmp", 37, 23, transparent, true);
    const struct File {
        std::string name;
        bool alpha;
    } files[] = {
        {"stream_bottom_up.bmp", false},           {"stream_top_down.bmp", false},
        {fixture("im_v5_1bit_w11"), false},        {fixture("own_2bit_w9"), false},
        {fixture("own_rle4_w11"), false},          {fixture("own_rle8_w9"), false},
        {fixture("own_topdown_8bit_w7"), false},   {fixture("own_16bit_555_w5"), false},
        {fixture("own_565_w13"), false},           {fixture("own_topdown_24bit_w5"), false},
        {fixture("own_os2v2_rle24_w7"), false},    {fixture("own_h52_101010_w3"), false},
        {fixture("own_os2v2_h16_4bit_w7"), false}, {fixture("im_32bit_w5"), false},
        {fixture("pil_32bit_w3"), false},          {"stream_alpha_bottom_up.bmp", true},
        {"stream_alpha_top_down.bmp", true},       {fixture("im_v5_32bit_alpha_w5"), true},
        {fixture("own_v4_32bit_rgba_w3"), true},   {fixture("own_alphabitfields_32bit_w3"), true},
        {fixture("own_h56_1924_w7"), true},
    };
    for (const File& file : files) {
        for (int radius = 1; radius <= 9; ++radius) {
            SCOPED_TRACE(file.name + " radius " + std::to_string(radius));
            ASSERT_EQ(stream(file.name, "stream_out.bmp", radius), softglaze::BlurEnd::finished);
            const std::vector<uint8_t> got = file_bytes("stream_out.bmp");
            ASSERT_GT(got.size(), 30u);
            EXPECT_EQ(got[28], file.alpha ? 32 : 24) << "bits per pixel";
            EXPECT_EQ(got, in_memory(file.name, radius));
        }
    }
    for (const char* f : {"stream_bottom_up.bmp", "stream_top_down.bmp", "stream_alpha_bottom_up.bmp",
                          "stream_alpha_top_down.bmp", "stream_out.bmp"}) {
        std::remove(f);
    }
}

TEST_F(Streaming, PicturesBeyondTheImageLimits) {
    // Wider than an image may be, and taller, with transparency and
    // without: the result against the rules' definitions.
    struct Size {
        int32_t width, height;
        bool top_down;
        int radius;
        bool alpha;
    } sizes[] = {{9000, 40, false, 3, false}, {40, 70000, true, 9, false}, {9000, 30, true, 5, true}};
    std::mt19937 rng(8);
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + (s.alpha ? " with alpha" : ""));
        std::vector<uint32_t> pixels(static_cast<size_t>(s.width) * s.height);
        std::vector<uint32_t> want;
        if (s.alpha) {
            pixels = alpha_pixels(s.width, s.height, rng);
            write_bmp32_alpha("stream_large.bmp", s.width, s.height, pixels, s.top_down);
            want = reference_alpha_blur(pixels, s.width, s.height, s.radius);
        } else {
            for (auto& p : pixels) p = rng() & 0xFFFFFF;
            write_bmp24("stream_large.bmp", s.width, s.height, pixels, s.top_down);
            want = reference_blur(pixels, s.width, s.height, s.radius);
        }
        ASSERT_EQ(stream("stream_large.bmp", "stream_large_out.bmp", s.radius), softglaze::BlurEnd::finished);
        EXPECT_EQ(wrong_pixels("stream_large_out.bmp", want, s.width, s.height, s.alpha), 0u);
    }
    std::remove("stream_large.bmp");
    std::remove("stream_large_out.bmp");
}

int g_rows_before_escape = 0;
int escape_after_rows(int scancode) { return scancode == 1 && --g_rows_before_escape < 0 ? -1 : 0; }

TEST_F(Streaming, RefusalsAndStopsLeaveTheFolderAsItWas) {
    // Each run writes to out.bmp in a folder of its own that already holds
    // an earlier result of that name: a refused or stopped run leaves the
    // folder as it was, the earlier file included, and nothing beside it.
    namespace fs = std::filesystem;
    const std::string dir = "stream_refusals";
    fs::remove_all(dir);
    ASSERT_TRUE(fs::create_directory(dir));
    std::mt19937 rng(12);
    std::vector<uint32_t> rgb(300 * 60);
    for (auto& p : rgb) p = rng() & 0xFFFFFF;
    write_bmp24(dir + "/whole.bmp", 300, 60, rgb);
    std::vector<uint8_t> cut = file_bytes(dir + "/whole.bmp");
    cut.resize(cut.size() - 1000);
    write_file(dir + "/cut.bmp", cut);
    write_bmp_header_only(dir + "/huge.bmp", 3000000, 2000000);  // 18 TB of result
    write_bmp_header_only(dir + "/tall.bmp", 20000, 30000);      // 1.8 GB of rows in a 54-byte file
    // RLE8 that ends inside its second row.
    std::vector<uint8_t> rle = bmp24_header(4, 3, 0);
    rle[28] = 8, rle[30] = 1, rle[10] = 54 + 8, rle[46] = 2;
    for (uint8_t b : {0, 0, 0, 0, 255, 255, 255, 0}) rle.push_back(b);
    for (uint8_t b : {4, 1, 0, 0, 2, 1}) rle.push_back(b);
    write_file(dir + "/rle_cut.bmp", rle);
    write_file(dir + "/rle4_last_row_cut.bmp", rle4_cut_in_last_row());
    const std::vector<uint8_t> earlier = {'B', 'M', 'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    write_file(dir + "/out.bmp", earlier);
    const auto before = folder_files(dir);
    struct Case {
        const char* input;
        int rows_before_escape;  // -1: Escape never held
        softglaze::BlurEnd end;
        softglaze::Problem problem;
    } cases[] = {
        {"cut.bmp", -1, kFailed, softglaze::Problem::damaged},
        {"huge.bmp", -1, kFailed, softglaze::Problem::too_large},
        {"tall.bmp", -1, kFailed, softglaze::Problem::damaged},
        {"rle_cut.bmp", -1, kFailed, softglaze::Problem::damaged},
        {"rle4_last_row_cut.bmp", -1, kFailed, softglaze::Problem::damaged},
        {"absent.bmp", -1, kFailed, softglaze::Problem::missing},
        {"whole.bmp", 20, kEscaped, softglaze::Problem::none},
        {"whole.bmp", 100, kEscaped, softglaze::Problem::none},
    };
    const auto installed = rt::hooks.hook_key_down;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + ", Escape after " + std::to_string(c.rows_before_escape));
        g_rows_before_escape = c.rows_before_escape < 0 ? 1 << 30 : c.rows_before_escape;
        rt::hooks.hook_key_down = escape_after_rows;
        softglaze::Problem problem = softglaze::Problem::cannot_write;
        EXPECT_EQ(stream(dir + "/" + c.input, dir + "/out.bmp", 2, &problem), c.end);
        EXPECT_EQ(problem, c.problem);
        EXPECT_TRUE(folder_files(dir) == before) << "the folder is as it was";
    }
    rt::hooks.hook_key_down = installed;

    // The in-memory path refuses the RLE4 file too.
    ImageHeader* image = gfx::image_create(11, 6, 0);
    EXPECT_EQ(gfx::image_load(dir + "/rle4_last_row_cut.bmp", image), rt::ERR_BAD_FILE);
    gfx::image_destroy(image);

    // A finished run replaces the earlier file and leaves nothing else.
    ASSERT_EQ(stream(dir + "/whole.bmp", dir + "/out.bmp", 2), kFinished);
    auto after = folder_files(dir);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after[std::string("out.bmp")], in_memory(dir + "/whole.bmp", 2));
    fs::remove_all(dir);
}

TEST_F(Streaming, EveryRadiusOfTheRangeIsExactAndOthersAreRefused) {
    // A picture for each rule: random colours; and transparent, opaque and
    // partly transparent patches around an opaque block of light colours,
    // where the alpha rule's sums at the largest radius are near their
    // largest.
    std::mt19937 rng(41);
    const int32_t w = 150, h = 140;
    std::vector<uint32_t> rgb(static_cast<size_t>(w) * h);
    for (auto& p : rgb) p = rng() & 0xFFFFFF;
    std::vector<uint32_t> transparent = alpha_pixels(w, h, rng);
    for (int32_t y = 0; y < 135; ++y) {
        for (int32_t x = 0; x < 135; ++x) transparent[static_cast<size_t>(y) * w + x] = rng() | 0xFFE0E0E0;
    }
    write_bmp24("radius.bmp", w, h, rgb);
    write_bmp32_alpha("radius_alpha.bmp", w, h, transparent);
    struct Rule {
        bool alpha;
        const char* file;
        const std::vector<uint32_t>& pixels;
    } rules[] = {{false, "radius.bmp", rgb}, {true, "radius_alpha.bmp", transparent}};
    ImageHeader* output = gfx::image_create(w, h, 0);
    const size_t bytes = rgb.size() * 4;

    for (const Rule& rule : rules) {
        SCOPED_TRACE(rule.alpha ? "alpha rule" : "opaque rule");
        ImageHeader* source = image_of(rule.pixels, w, h);
        // Up to the largest radius, where the windows' counts are largest:
        // every level and thread count, and the stream, against the
        // definition.
        for (int radius : {10, 33, softglaze::MAX_BLUR_RADIUS}) {
            const std::vector<uint32_t> want = rule.alpha ? reference_alpha_blur(rule.pixels, w, h, radius)
                                                          : reference_blur(rule.pixels, w, h, radius);
            for (gfx::SimdLevel level :
                 runnable_levels({gfx::SimdLevel::plain, gfx::SimdLevel::sse2, gfx::SimdLevel::avx2})) {
                gfx::simd_limit(level);
                for (int threads : {1, 3}) {
                    ASSERT_EQ(softglaze::blur_fast(source, output, w, h, radius, threads, nullptr, nullptr, rule.alpha),
                              kFinished);
                    EXPECT_EQ(std::memcmp(gfx::image_pixels(output), want.data(), bytes), 0)
                        << "radius " << radius << ", " << gfx::simd_level_name(level) << ", " << threads << " threads";
                }
                ASSERT_EQ(stream(rule.file, "radius_out.bmp", radius), kFinished);
                EXPECT_EQ(wrong_pixels("radius_out.bmp", want, w, h, rule.alpha), 0u)
                    << "stream, radius " << radius << ", " << gfx::simd_level_name(level);
            }
            gfx::simd_limit(gfx::SimdLevel::avx2);
        }

        // Outside the range every entry refuses before it touches a pixel or
        // a file.
        std::remove("radius_out.bmp");
        std::vector<uint8_t> screen_before(gfx::screen->pages[0], gfx::screen->pages[0] + gfx::screen->pitch * 50);
        for (int radius : {0, -1, -17, softglaze::MAX_BLUR_RADIUS + 1, 300, INT_MIN, INT_MAX}) {
            SCOPED_TRACE("radius " + std::to_string(radius));
            std::memset(gfx::image_pixels(output), 0x5A, bytes);
            softglaze::Problem problem = softglaze::Problem::none;
            EXPECT_EQ(softglaze::blur_fast(source, output, w, h, radius, 1, nullptr, &problem, rule.alpha), kFailed);
            EXPECT_EQ(problem, softglaze::Problem::bad_argument);
            EXPECT_EQ(softglaze::blur_per_neighbour(source, output, w, h, radius, nullptr, rule.alpha), kFailed);
            EXPECT_EQ(softglaze::box_blur(source, output, w, h, radius, nullptr, nullptr, rule.alpha), kFailed);
            EXPECT_EQ(softglaze::box_blur(nullptr, nullptr, w, h, radius, nullptr, nullptr, rule.alpha), kFailed);
            EXPECT_EQ(image_pixel(output, 0, 0), 0x5A5A5A5Au);
            EXPECT_EQ(std::memcmp(gfx::screen->pages[0], screen_before.data(), screen_before.size()), 0);
            problem = softglaze::Problem::none;
            EXPECT_EQ(stream(rule.file, "radius_out.bmp", radius, &problem), kFailed);
            EXPECT_EQ(problem, softglaze::Problem::bad_argument);
            EXPECT_FALSE(file_exists("radius_out.bmp"));
        }
        gfx::image_destroy(source);
    }
    gfx::image_destroy(output);
    for (const char* f : {"radius.bmp", "radius_alpha.bmp", "radius_out.bmp"}) std::remove(f);
}

TEST_F(Streaming, ProgressCountsTheRows) {
    std::vector<uint32_t> rgb(20 * 30, 0x123456);
    write_bmp24("stream_progress.bmp", 20, 30, rgb);
    std::vector<int64_t> seen;
    softglaze::ProgressReport report{[](void* s, int64_t done, int64_t total) {
                                         EXPECT_EQ(total, 30);
                                         static_cast<std::vector<int64_t>*>(s)->push_back(done);
                                     },
                                     &seen};
    softglaze::Problem problem;
    ASSERT_EQ(softglaze::blur_stream("stream_progress.bmp", "stream_progress_out.bmp", 1, &problem, &report),
              softglaze::BlurEnd::finished);
    ASSERT_EQ(seen.size(), 30u);
    EXPECT_EQ(seen.front(), 1);
    EXPECT_EQ(seen.back(), 30);
    std::remove("stream_progress.bmp");
    std::remove("stream_progress_out.bmp");
}

TEST_F(WholeRun, APictureNoImageCanHoldIsBlurredFromFileToFile) {
    std::mt19937 rng(21);
    std::vector<uint32_t> rgb(9000 * 6);
    for (auto& p : rgb) p = rng() & 0xFFFFFF;
    write_bmp24("run wide.bmp", 9000, 6, rgb);
    std::remove("run wide_sg_2.bmp");
    run_tool({"run wide.bmp"}, {'2'});
    const std::vector<uint8_t> got = file_bytes("run wide_sg_2.bmp");
    const std::vector<uint32_t> want = reference_blur(rgb, 9000, 6, 2);
    ASSERT_EQ(got.size(), 54u + 27000u * 6);
    for (int32_t y = 0; y < 6; ++y) {
        const uint8_t* r = got.data() + 54 + 27000 * static_cast<size_t>(5 - y);
        for (int32_t x = 0; x < 9000; x += 997) {
            EXPECT_EQ(bmp24_pixel(r, x), want[static_cast<size_t>(y) * 9000 + x]) << x << "," << y;
        }
    }
    std::remove("run wide.bmp");
    std::remove("run wide_sg_2.bmp");
}

TEST_F(WholeRun, APictureWithAlphaIsBlurredByTheAlphaRuleAndKeepsIt) {
    // A BMP with an alpha mask, small enough for images and too wide for
    // them (blurred from file to file): a 32-bit BMP with the alpha mask in a
    // 124-byte header, its pixels those of the alpha rule.
    struct Case {
        const char* input;
        const char* output;
        int32_t width, height;
        int32_t key;
    } cases[] = {{"run alpha.bmp", "run alpha_sg_4.bmp", 13, 7, '4'},
                 {"run alpha wide.bmp", "run alpha wide_sg_2.bmp", 9000, 6, '2'}};
    std::mt19937 rng(22);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const std::vector<uint32_t> pixels = alpha_pixels(c.width, c.height, rng);
        write_bmp32_alpha(c.input, c.width, c.height, pixels);
        std::remove(c.output);
        run_tool({c.input}, {c.key});
        const std::vector<uint8_t> got = file_bytes(c.output);
        // The child process of the next run goes through here too, without
        // a result: no ASSERT, and the files are removed either way.
        EXPECT_GE(got.size(), 138u);
        if (got.size() >= 138) {
            auto field = [&](size_t at) {
                return got[at] | got[at + 1] << 8 | got[at + 2] << 16 | uint32_t{got[at + 3]} << 24;
            };
            EXPECT_EQ(field(14), 124u) << "information header";
            EXPECT_EQ(got[28], 32) << "bits per pixel";
            EXPECT_EQ(field(30), 3u) << "bit fields";
            EXPECT_EQ(field(66), 0xFF000000u) << "alpha mask";
            EXPECT_EQ(wrong_pixels(c.output, reference_alpha_blur(pixels, c.width, c.height, c.key - '0'), c.width,
                                   c.height, true),
                      0u);
        }
        std::remove(c.input);
        std::remove(c.output);
    }
}

std::string picture_fixture(const std::string& name) {
    return std::string(SG_SOURCE_DIR) + "/tests/gfx/files/fixtures/pictures/" + name;
}

// A picture file loaded into a new image on the open 32-bit screen (null
// when it cannot be), with what its headers say.
ImageHeader* picture_image(const std::string& path, gfx::PictureInfo* info) {
    if (gfx::picture_probe(path, info) != gfx::ImageFileProblem::none) return nullptr;
    ImageHeader* image = gfx::image_create(static_cast<int32_t>(info->width), static_cast<int32_t>(info->height), 0);
    if (image != nullptr && gfx::image_load(path, image) != 0) {
        gfx::image_destroy(image);
        return nullptr;
    }
    return image;
}

TEST_F(WholeRun, PicturesOfOtherFormatsGiveTheirFormatOrPng) {
    // Each fixture (written by Pillow, ImageMagick or exiftool) through the
    // whole tool: where the system's codecs read it, the result has the
    // name and format the naming rule gives and the pixels of the blur of
    // the picture as the library reads it (alpha kept and blurred by the
    // alpha rule; JPEG within what its re-encoding loses: a mean error below
    // 2 levels), and a JPEG keeps its orientation and colour profile; where
    // they do not, the window says so and nothing is written.
    using F = gfx::PictureFormat;
    struct Case {
        const char* fixture;
        int32_t key;
        const char* output;  // where the system reads and writes the format
        F written;
    } cases[] = {
        {"png_rgba_9x7.png", '2', "png_rgba_9x7_sg_2.png", F::png},
        {"png_palette_trns_11x5.png", '1', "png_palette_trns_11x5_sg_1.png", F::png},
        {"png_rgba16_7x5.png", '3', "png_rgba16_7x5_sg_3.png", F::png},
        {"jpeg_exif6_icc_thumb_40x30.jpg", '3', "jpeg_exif6_icc_thumb_40x30_sg_3.jpg", F::jpeg},
        {"jpeg_progressive_40x30.jpg", '2', "jpeg_progressive_40x30_sg_2.jpg", F::jpeg},
        {"gif_static_11x7.gif", '2', "gif_static_11x7_sg_2.png", F::png},
        {"tiff_lzw_9x7.tif", '2', "tiff_lzw_9x7_sg_2.tif", F::tiff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string output = c.written == F::tiff && gfx::picture_writer(F::tiff) == nullptr
                                       ? std::string(c.output).substr(0, std::strlen(c.output) - 3) + "png"
                                       : c.output;
        write_file(c.fixture, file_bytes(picture_fixture(c.fixture)));
        std::remove(output.c_str());
        const std::string message = run_tool({c.fixture}, {c.key, 'x'});
        open_null(16, 16, 32);
        gfx::PictureInfo in_info, out_info;
        ImageHeader* input = picture_image(c.fixture, &in_info);
        if (input == nullptr) {
            // The system has no codec for it.
            EXPECT_EQ(message, "Not a picture");
            EXPECT_FALSE(file_exists(output));
        } else {
            // The child process of each later run goes through here too,
            // without a result: no ASSERT, nothing left allocated.
            EXPECT_EQ(message, "");
            ImageHeader* result = picture_image(output, &out_info);
            EXPECT_NE(result, nullptr) << output;
            if (result == nullptr) {
                gfx::image_destroy(input);
                std::remove(c.fixture);
                continue;
            }
            EXPECT_EQ(out_info.alpha, in_info.alpha && out_info.format != F::jpeg);
            ImageHeader* expected = gfx::image_create(static_cast<int32_t>(in_info.width),
                                                      static_cast<int32_t>(in_info.height), 0);
            EXPECT_EQ(softglaze::box_blur(input, expected, static_cast<int32_t>(in_info.width),
                                          static_cast<int32_t>(in_info.height), c.key - '0', nullptr, nullptr,
                                          in_info.alpha),
                      kFinished);
            const size_t count = static_cast<size_t>(in_info.width) * in_info.height;
            uint64_t error = 0;
            for (size_t i = 0; i < count; ++i) {
                uint32_t got, want;
                std::memcpy(&got, gfx::image_pixels(result) + i * 4, 4);
                std::memcpy(&want, gfx::image_pixels(expected) + i * 4, 4);
                if (!out_info.alpha) got &= 0xFFFFFF, want &= 0xFFFFFF;
                for (int shift = 0; shift < 32; shift += 8) {
                    error += static_cast<uint64_t>(std::abs(static_cast<int>((got >> shift) & 255) -
                                                            static_cast<int>((want >> shift) & 255)));
                }
            }
            if (out_info.format == F::jpeg) {
                EXPECT_LT(static_cast<double>(error) / (3.0 * count), 2.0) << "mean error per channel";
                gfx::PictureMetadata in_meta, out_meta;
                EXPECT_TRUE(gfx::picture_metadata_read(c.fixture, &in_meta));
                EXPECT_TRUE(gfx::picture_metadata_read(output, &out_meta));
                EXPECT_EQ(out_meta.orientation, in_meta.orientation);
                auto has = [](const gfx::PictureMetadata& m, gfx::MetadataKind kind) {
                    for (const auto& block : m.blocks)
                        if (block.kind == kind) return true;
                    return false;
                };
                EXPECT_EQ(has(out_meta, gfx::MetadataKind::icc), has(in_meta, gfx::MetadataKind::icc));
            } else {
                EXPECT_EQ(error, 0u) << "a lossless result holds the blur exactly";
            }
            for (ImageHeader* image : {result, expected}) gfx::image_destroy(image);
            gfx::image_destroy(input);
        }
        std::remove(c.fixture);
        std::remove(output.c_str());
    }
}

#if defined(_WIN32)
// A made-up pixel of the picture of the next test, cheap to compute again.
uint32_t pattern_pixel(uint32_t x, uint32_t y) {
    uint32_t v = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    v ^= v >> 15;
    return (v * 0xC2B2AE3Du) & 0xFFFFFF;
}

TEST_F(Streaming, ResultsBeyondTwoGibibytesInThe32BitBuild) {
    // 30000 x 24000 pixels: 2.16 GB of rows in and out, so file offsets pass
    // 2^31 on both sides; stored top row first, so that the result's rows are
    // written back to front, each after a seek. Skipped where the disk has
    // no room for both files.
    constexpr int32_t w = 30000, h = 24000, radius = 2;
    constexpr uint64_t row = 90000, bytes = 54 + row * h;
    std::error_code error;
    const auto room = std::filesystem::space(".", error);
    if (error || room.available < 2 * bytes + (uint64_t{1} << 30)) GTEST_SKIP() << "not enough room on the disk";
    {
        std::FILE* f = std::fopen("stream_2gib.bmp", "wb");
        ASSERT_NE(f, nullptr);
        std::vector<uint8_t> head = bmp24_header(w, -h, static_cast<uint32_t>(row));
        ASSERT_EQ(std::fwrite(head.data(), 1, head.size(), f), head.size());
        std::vector<uint8_t> line(row);
        for (int32_t k = 0; k < h; ++k) {
            const uint32_t y = static_cast<uint32_t>(k);
            for (uint32_t x = 0; x < static_cast<uint32_t>(w); ++x) {
                const uint32_t p = pattern_pixel(x, y);
                line[3 * x] = static_cast<uint8_t>(p), line[3 * x + 1] = static_cast<uint8_t>(p >> 8);
                line[3 * x + 2] = static_cast<uint8_t>(p >> 16);
            }
            ASSERT_EQ(std::fwrite(line.data(), 1, row, f), row);
        }
        ASSERT_EQ(std::fclose(f), 0);
    }
    softglaze::Problem problem;
    ASSERT_EQ(softglaze::blur_stream("stream_2gib.bmp", "stream_2gib_out.bmp", radius, &problem, nullptr),
              softglaze::BlurEnd::finished);
    EXPECT_EQ(std::filesystem::file_size("stream_2gib_out.bmp"), bytes);
    // Rows at both ends and on both sides of 2^31 bytes into the file,
    // against the algorithm's definition over their windows.
    std::FILE* out = std::fopen("stream_2gib_out.bmp", "rb");
    ASSERT_NE(out, nullptr);
    const uint64_t past = ((uint64_t{1} << 31) - 54) / row;  // the row (from the bottom) that passes 2^31
    for (uint64_t from_bottom : {uint64_t{0}, past - 1, past, past + 1, uint64_t{h} - 1}) {
        const int32_t y = h - 1 - static_cast<int32_t>(from_bottom);
        SCOPED_TRACE(y);
        std::vector<uint8_t> got(row);
        ASSERT_EQ(_fseeki64(out, static_cast<int64_t>(54 + from_bottom * row), SEEK_SET), 0);
        ASSERT_EQ(std::fread(got.data(), 1, row, out), row);
        size_t wrong = 0;
        for (int32_t x = 0; x < w; x += 97) {
            uint32_t want = 0;
            for (int c = 0; c < 3; ++c) {
                uint32_t sum = 0, n = 1;
                for (int32_t j = std::max(0, y - radius); j <= std::min(h - 1, y + radius); ++j)
                    for (int32_t i = std::max(0, x - radius); i <= std::min(w - 1, x + radius); ++i, ++n)
                        sum += (pattern_pixel(static_cast<uint32_t>(i), static_cast<uint32_t>(j)) >> (8 * c)) & 255;
                sum += (pattern_pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) >> (8 * c)) & 255;
                want |= softglaze::round_half_even(sum, n) << (8 * c);
            }
            wrong += bmp24_pixel(got.data(), x) != want;
        }
        EXPECT_EQ(wrong, 0u);
    }
    std::fclose(out);
    std::remove("stream_2gib.bmp");
    std::remove("stream_2gib_out.bmp");
}
#endif

// ---- The progress bar -----------------------------------------------------------------

TEST_F(Blur, TheProgressBarAppearsOnlyForLongWork) {
    auto bar_pixel = [](int x) { return page_pixel(x, 49, 0); };
    std::memset(gfx::screen->pages[0], 0x33, 150 * 50 * 4);
    // Work that started just now shows nothing.
    softglaze::ProgressBar soon(platform::now_ms() + 60000);
    soon.show(5, 10);
    EXPECT_EQ(soon.drawn(), -1);
    EXPECT_EQ(bar_pixel(0), 0x33333333u);
    // Work that has run a while shows a bar grown to the share done, in the
    // prompt's colours, two rows high.
    softglaze::ProgressBar late(platform::now_ms() - 1000);
    late.show(1, 3);
    EXPECT_EQ(late.drawn(), 50);
    EXPECT_EQ(bar_pixel(49), softglaze::TEXT_FOREGROUND);
    EXPECT_EQ(bar_pixel(50), softglaze::TEXT_BACKGROUND);
    EXPECT_EQ(page_pixel(149, 48, 0), softglaze::TEXT_BACKGROUND);
    EXPECT_EQ(page_pixel(0, 47, 0), 0x33333333u) << "only the bottom two rows";
    late.report()(3, 3);
    EXPECT_EQ(late.drawn(), 150);
    EXPECT_EQ(bar_pixel(149), softglaze::TEXT_FOREGROUND);
}

}  // namespace
