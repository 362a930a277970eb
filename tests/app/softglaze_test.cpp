// The Softglaze tool: output naming, the prompt, the blur and its fast path,
// and whole runs in a child process with keys pushed by the test.
#include "app/softglaze.h"

#include "app/box_blur.h"
#include "app/blur_rows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "gfx/files/image_load.h"
#include "gfx/image.h"
#include "gfx/modes.h"
#include "gfx/pixel_access.h"
#include "gfx/pixel_format.h"
#include "gfx/screen.h"
#include "gfx/seams.h"
#include "gfx/text/builtin_data.h"
#include "gfx/text/keys.h"
#include "runtime/runtime.h"
#include "runtime/seams.h"
#include "tests/support/screen_fixture.h"

namespace {

using gfx::ImageHeader;
using test_support::ScreenTest;

// ---- Small helpers ---------------------------------------------------------

void put_le(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The 54-byte header of a 24-bit BMP of the given size, rows of `row` bytes.
std::vector<uint8_t> bmp24_header(int32_t width, int32_t height, uint32_t row) {
    std::vector<uint8_t> f;
    put_le(f, 0x4D42, 2);
    put_le(f, 54 + row * static_cast<uint32_t>(height < 0 ? 0 : height), 4);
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

// A 24-bit bottom-up BMP of the given 0x00RRGGBB pixels (row-major, top row first).
void write_bmp24(const std::string& path, int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
    uint32_t row = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    std::vector<uint8_t> f = bmp24_header(width, height, row);
    for (int32_t y = height - 1; y >= 0; --y) {
        size_t start = f.size();
        for (int32_t x = 0; x < width; ++x) {
            uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            f.push_back(static_cast<uint8_t>(p));
            f.push_back(static_cast<uint8_t>(p >> 8));
            f.push_back(static_cast<uint8_t>(p >> 16));
        }
        while (f.size() - start < row) f.push_back(0);
    }
    write_file(path, f);
}

// Only the header of a BMP, claiming the given size.
void write_bmp_header_only(const std::string& path, int32_t width, int32_t height) {
    write_file(path, bmp24_header(width, height, 0));
}

bool file_exists(const std::string& path) { return std::ifstream(path).good(); }

uint32_t image_pixel_of_page(uint32_t x, uint32_t y) {
    uint32_t p;
    std::memcpy(&p, gfx::screen->pages[0] + (static_cast<size_t>(y) * gfx::screen->width + x) * 4, 4);
    return p;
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

// ---- Output naming ---------------------------------------------------------

TEST(OutputName, DropsTheLastFourCharactersWhateverTheyAre) {
    struct Case {
        std::string input;
        int radius;
        std::string output;
    } cases[] = {
        {"C:\\pics\\photo.bmp", 3, "C:\\pics\\photo_sg_3.bmp"},
        {"C:\\pics\\photo", 3, "C:\\pics\\p_sg_3.bmp"},
        {"a.bmp", 5, "a_sg_5.bmp"},
        {"abcd", 9, "_sg_9.bmp"},
        {"abc", 1, "_sg_1.bmp"},
        {"my pictures\\sea side.BMP", 7, "my pictures\\sea side_sg_7.bmp"},
    };
    for (const auto& c : cases) EXPECT_EQ(softglaze::output_name(c.input, c.radius), c.output) << c.input;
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

TEST_F(Prompt, CloseRequestIsNotAcceptedButEscapeIs) {
    gfx::key_queue_push(gfx::KEY_CLOSE_REQUEST);
    gfx::key_queue_push(27);
    EXPECT_EQ(softglaze::prompt_for_key(), "\x1b");
    EXPECT_EQ(shown(), (std::vector<std::string>{" ", "\xFF", " ", "k", " ", "\x1b"}));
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
            ASSERT_TRUE(softglaze::blur_fast(source, fast, size.width, size.height, radius, 1));
            ASSERT_TRUE(softglaze::blur_per_neighbour(source, slow, size.width, size.height, radius));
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
    };
    for (const auto& c : cases) {
        ImageHeader* source = gfx::image_create(c.width, c.height, 0);
        std::memcpy(gfx::image_pixels(source), c.pixels.data(), c.pixels.size() * 4);
        for (bool fast : {true, false}) {
            ImageHeader* output = gfx::image_create(c.width, c.height, 0x777777);
            if (fast) {
                softglaze::blur_fast(source, output, c.width, c.height, c.radius);
            } else {
                softglaze::blur_per_neighbour(source, output, c.width, c.height, c.radius);
            }
            EXPECT_EQ(image_pixel(output, c.x, c.y), c.expected) << c.what << (fast ? " fast" : " per neighbour");
            gfx::image_destroy(output);
        }
        gfx::image_destroy(source);
    }
}

// The vector levels whose kernels this processor runs.
std::vector<gfx::SimdLevel> runnable_levels() {
    std::vector<gfx::SimdLevel> levels;
    for (gfx::SimdLevel level : {gfx::SimdLevel::plain, gfx::SimdLevel::sse2, gfx::SimdLevel::avx2}) {
        if (gfx::cpu_simd_level() >= level) levels.push_back(level);
    }
    return levels;
}

TEST(BlurDivision, EveryWindowSumAndCountRoundsHalfToEven) {
    // All counts a window can have (radius up to 9: 2..362) and every sum
    // up to n * 255, through each level's row kernel: with radius 0 the
    // window sum of pixel x is prefix[x + 1] - prefix[x], the centre adds 0.
    for (gfx::SimdLevel level : runnable_levels()) {
        SCOPED_TRACE(gfx::simd_level_name(level));
        const softglaze::BlurRowKernels& k = softglaze::blur_row_kernels(level);
        // Sums in runs of 16384, so that the prefix sums stay below 2^31.
        constexpr int32_t kRun = 16384;
        std::vector<int32_t> prefix(kRun + 1);
        std::vector<uint8_t> centre(kRun * 4, 0), out(kRun * 4);
        const int32_t* channels[3] = {prefix.data(), prefix.data(), prefix.data()};
        for (uint32_t n = 2; n <= 362; ++n) {
            const int32_t count = static_cast<int32_t>(n * 255 + 1);
            for (int32_t first = 0; first < count; first += kRun) {
                const int32_t length = std::min(kRun, count - first);
                prefix[0] = 0;
                for (int32_t i = 0; i < length; ++i) prefix[static_cast<size_t>(i) + 1] = prefix[static_cast<size_t>(i)] + first + i;
                k.average(channels, centre.data(), out.data(), 0, length, 0, n);
                for (int32_t i = 0; i < length; ++i) {
                    const uint32_t s = static_cast<uint32_t>(first + i);
                    uint32_t q = s / n, twice_rest = 2 * (s % n);
                    uint32_t expected = q + (twice_rest > n || (twice_rest == n && (q & 1)));
                    uint32_t got;
                    std::memcpy(&got, out.data() + static_cast<size_t>(i) * 4, 4);
                    if (got != (expected | expected << 8 | expected << 16)) {
                        ADD_FAILURE() << s << " / " << n << " gave " << std::hex << got << ", not " << expected;
                        return;
                    }
                }
            }
        }
    }
    EXPECT_EQ(softglaze::round_half_even(5, 2), 2u);
    EXPECT_EQ(softglaze::round_half_even(7, 2), 4u);
}

TEST_F(Blur, EveryLevelAndThreadCountGivesTheSamePixels) {
    // Widths that leave every tail length after whole vectors of 4 and 8
    // pixels, pictures narrower and shorter than the window, single rows and
    // columns; every radius. The plain kernels on one thread are the
    // reference (they equal the per-neighbour blur, above).
    std::mt19937 rng(99);
    struct Size {
        int32_t width, height;
    } sizes[] = {{1, 1}, {1, 37}, {41, 1}, {3, 2}, {7, 40}, {16, 33}, {17, 35}, {18, 36}, {19, 65},
                 {20, 34}, {21, 36}, {22, 33}, {23, 70}, {24, 35}, {25, 2}, {97, 66}};
    for (const auto& size : sizes) {
        ImageHeader* source = random_image(size.width, size.height, rng);
        ImageHeader* reference = gfx::image_create(size.width, size.height, 0);
        ImageHeader* output = gfx::image_create(size.width, size.height, 0);
        const size_t bytes = static_cast<size_t>(size.width) * size.height * 4;
        for (int radius = 1; radius <= 9; ++radius) {
            gfx::simd_limit(gfx::SimdLevel::plain);
            ASSERT_TRUE(softglaze::blur_fast(source, reference, size.width, size.height, radius, 1));
            for (gfx::SimdLevel level : runnable_levels()) {
                gfx::simd_limit(level);
                for (int threads : {1, 2, 5}) {
                    std::memset(gfx::image_pixels(output), 0xEE, bytes);
                    ASSERT_TRUE(softglaze::blur_fast(source, output, size.width, size.height, radius, threads));
                    EXPECT_EQ(std::memcmp(gfx::image_pixels(output), gfx::image_pixels(reference), bytes), 0)
                        << size.width << "x" << size.height << " radius " << radius << ", "
                        << gfx::simd_level_name(level) << ", " << threads << " threads";
                }
            }
        }
        gfx::image_destroy(source);
        gfx::image_destroy(reference);
        gfx::image_destroy(output);
    }
    gfx::simd_limit(gfx::SimdLevel::avx2);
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
    EXPECT_TRUE(softglaze::blur_fast(source, output, 64, 40, 4, 1));
    EXPECT_GE(g_key_tests, 40);

    // Escape seen on the fourth test: three rows done, nothing after them.
    rt::hooks.hook_key_down = escape_after_three;
    g_key_tests = 0;
    std::memset(gfx::image_pixels(output), 0x5A, 64 * 40 * 4);
    EXPECT_FALSE(softglaze::blur_fast(source, output, 64, 40, 4, 1));
    EXPECT_NE(image_pixel(output, 10, 2), 0x5A5A5A5Au);
    EXPECT_EQ(image_pixel(output, 10, 3), 0x5A5A5A5Au);

    // The per-neighbour blur tests after every in-image neighbour.
    g_key_tests = 0;
    EXPECT_FALSE(softglaze::blur_per_neighbour(source, output, 64, 40, 4));
    EXPECT_EQ(g_key_tests, 4);
    gfx::image_destroy(source);
    gfx::image_destroy(output);
}

int escape_from_the_second_look(int scancode) {
    return scancode == 1 && ++g_key_tests > 1 ? -1 : 0;
}

TEST_F(Blur, EscapeStopsEveryThreadOfAThreadedBlur) {
    // A picture that takes the threads well past the program thread's second
    // look at Escape: they stop at their next row, and rows stay unwritten.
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
    EXPECT_FALSE(softglaze::blur_fast(source, output, w, h, 9, 3));
    EXPECT_GT(untouched_rows(), 0u) << "the threads stopped before the end";
    // Escape held from the start: no thread starts, nothing is written.
    std::memset(gfx::image_pixels(output), 0x5A, bytes);
    g_key_tests = 1;
    EXPECT_FALSE(softglaze::blur_fast(source, output, w, h, 9, 3));
    EXPECT_EQ(untouched_rows(), static_cast<size_t>(h));
    rt::hooks.hook_key_down = installed;
    gfx::image_destroy(source);
    gfx::image_destroy(output);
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
    EXPECT_TRUE(softglaze::box_blur(nullptr, nullptr, 8192, 60, 1));
    EXPECT_EQ(std::memcmp(gfx::screen->pages[0], expected.data(), expected.size()), 0);

    // A header of 3000000 x 2000000 finishes quickly too.
    EXPECT_TRUE(softglaze::box_blur(nullptr, nullptr, 3000000, 2000000, 2));
}

// ---- load_bmp_file -------------------------------------------------------------

TEST_F(Blur, LoadTakesTheSizeFromTheHeaderParser) {
    std::vector<uint32_t> pixels = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x010203};
    write_bmp24("load_3x2.bmp", 3, 2, pixels);
    // The same picture stored top row first: a negative height.
    std::vector<uint8_t> top_down = bmp24_header(3, -2, 12);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) put_le(top_down, pixels[static_cast<size_t>(3 * y + x)], 3);
        put_le(top_down, 0, 3);
    }
    write_file("load_top_down.bmp", top_down);
    write_bmp_header_only("load_rows_missing.bmp", 4, -3);
    write_file("load_png.bmp", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    struct Case {
        const char* file;
        bool image;
        int32_t width, height;
        softglaze::Problem problem;
    } cases[] = {
        {"load_3x2.bmp", true, 3, 2, softglaze::Problem::none},
        {"load_top_down.bmp", true, 3, 2, softglaze::Problem::none},
        {"load_rows_missing.bmp", true, 4, 3, softglaze::Problem::damaged},
        {"load_png.bmp", false, 0, 0, softglaze::Problem::not_bmp},
        {"no_such_file.bmp", false, 0, 0, softglaze::Problem::missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        softglaze::Problem problem = softglaze::Problem::cannot_write;
        ImageHeader* image = softglaze::load_bmp_file(c.file, &problem);
        EXPECT_EQ(image != nullptr, c.image);
        EXPECT_EQ(softglaze::loaded_width, c.width);
        EXPECT_EQ(softglaze::loaded_height, c.height);
        EXPECT_EQ(problem, c.problem);
        if (c.problem == softglaze::Problem::none) {
            EXPECT_EQ(image_pixel(image, 0, 0), 0x102030u);
            EXPECT_EQ(image_pixel(image, 2, 1), 0x010203u);
        }
        gfx::image_destroy(image);
    }
    for (const char* f : {"load_3x2.bmp", "load_top_down.bmp", "load_rows_missing.bmp", "load_png.bmp"}) std::remove(f);
}

TEST_F(Blur, MessagesStandCentredInABlankBand) {
    open_null(150, 50, 32);
    for (uint8_t* p = gfx::screen->pages[0]; p < gfx::screen->pages[0] + 150 * 50 * 4; ++p) *p = 0x33;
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
    EXPECT_EQ(image_pixel_of_page(0, 32), 0x0245D0u);
    EXPECT_EQ(image_pixel_of_page(143, 47), 0x0245D0u);
    EXPECT_EQ(image_pixel_of_page(0, 31), 0x33333333u);
    EXPECT_EQ(image_pixel_of_page(0, 48), 0x33333333u);
    for (int p = 0; p < 5; ++p) EXPECT_STRNE(softglaze::problem_message(static_cast<softglaze::Problem>(p + 1)), "");
}

// ---- Whole runs ----------------------------------------------------------------

// Runs the tool in a child process with the given arguments after pushing
// keys; it must end with code 0.
class WholeRun : public ScreenTest {
protected:
    void run_tool(std::vector<std::string> args, const std::vector<int32_t>& keys) {
        args.insert(args.begin(), "softglaze");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                gfx::key_queue_clear();
                for (int32_t k : keys) gfx::key_queue_push(k);
                softglaze::run(static_cast<int>(args.size()), argv.data());
            },
            testing::ExitedWithCode(0), "");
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
        run_tool(c.args, c.keys);
        EXPECT_FALSE(file_exists(c.not_written)) << c.not_written;
    }
    std::remove("quit.bmp");
}

TEST_F(WholeRun, PicturesThatCannotBeBlurredWriteNothing) {
    // Each run ends at the message after one more key; no output file.
    write_file("tell_png.bmp", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    std::vector<uint8_t> cut = bmp24_header(5, 5, 16);
    cut.resize(cut.size() + 20);  // rows cut short
    write_file("tell_cut.bmp", cut);
    write_bmp_header_only("tell_wide.bmp", 9000, 2);
    const char* inputs[] = {"tell_absent.bmp", "tell_png.bmp", "tell_cut.bmp", "tell_wide.bmp"};
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        std::string out = softglaze::output_name(input, 6);
        std::remove(out.c_str());
        run_tool({input}, {'6', 'x'});
        EXPECT_FALSE(file_exists(out));
    }
    for (const char* input : inputs) std::remove(input);
}

TEST_F(WholeRun, AFailedSaveLeavesNoFileBehind) {
    write_bmp24("save_fails.bmp", 2, 2, {1, 2, 3, 4});
    // The output name is taken by a folder: the file cannot be created, and
    // the folder stays.
    namespace fs = std::filesystem;
    fs::remove_all("save_fails_sg_2.bmp");
    ASSERT_TRUE(fs::create_directory("save_fails_sg_2.bmp"));
    run_tool({"save_fails.bmp"}, {'2', 'x'});
    EXPECT_TRUE(fs::is_directory("save_fails_sg_2.bmp"));
    fs::remove_all("save_fails_sg_2.bmp");
#if !defined(_WIN32)
    // Every write fails (a link to a full device): the cut file goes.
    fs::remove("save_fails_sg_3.bmp");
    fs::create_symlink("/dev/full", "save_fails_sg_3.bmp");
    run_tool({"save_fails.bmp"}, {'3', 'x'});
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status("save_fails_sg_3.bmp"))) << "the cut file is removed";
    fs::remove("save_fails_sg_3.bmp");
#endif
    std::remove("save_fails.bmp");
}

}  // namespace
