// The Windows build's timing program, run under Wine by scripts/bench. On a
// 4000 x 3000 32-bit screen of the null driver it times, with the
// performance counter, what the tool does with a picture of that size:
// image_load of a 24-bit BMP into an image, box_blur at radius 1, 3 and 9,
// image_save of the result as a 24-bit BMP; and memcpy of the picture's
// bytes, the floor of any pass over them. The operations take turns, once
// each per run, so that a disturbance of the machine falls on all alike.
//
//     timing_win32 [--runs N]          (default 5 runs)
//
// Prints one line per operation, times in milliseconds:
//     name best median
// The BMP is written into the current folder from the pattern picture of
// the native image file benchmarks, and removed at the end together with
// the saved file. Exits non-zero when anything fails.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/box_blur.h"
#include "bench/pattern_picture.h"
#include "gfx/drivers/driver.h"
#include "gfx/files/image_load.h"
#include "gfx/files/image_save.h"
#include "gfx/image.h"
#include "gfx/modes.h"
#include "gfx/screen.h"

namespace {

constexpr int32_t kWidth = bench::kPictureWidth;
constexpr int32_t kHeight = bench::kPictureHeight;
constexpr size_t kPictureBytes = static_cast<size_t>(kWidth) * kHeight * 4;

const char* const kInputFile = "sg_bench_win32_in.bmp";
const char* const kOutputFile = "sg_bench_win32_out.bmp";

enum class Kind { load, blur, save, copy };

// One timed operation and the times of its runs so far.
struct Operation {
    const char* name;
    Kind kind;
    int radius;
    std::vector<double> ms;
};

// The picture as loaded and the blurred picture, on the open screen.
struct Pictures {
    gfx::ImageHeader* input;
    gfx::ImageHeader* output;
};

bool perform(const Operation& op, const Pictures& p) {
    switch (op.kind) {
        case Kind::load: return gfx::image_load(kInputFile, p.input) == 0;
        case Kind::blur: return softglaze::box_blur(p.input, p.output, kWidth, kHeight, op.radius);
        case Kind::save: return gfx::image_save(kOutputFile, p.output, 0) == 0;
        case Kind::copy:
            std::memcpy(gfx::image_pixels(p.output), gfx::image_pixels(p.input), kPictureBytes);
            return true;
    }
    return false;
}

int64_t counter() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

double counter_ms() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return 1000.0 / static_cast<double>(f.QuadPart);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

int runs_from(int argc, char** argv) {
    if (argc == 1) return 5;
    if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) return std::atoi(argv[2]);
    return 0;
}

int fail(const char* what) {
    std::fprintf(stderr, "timing_win32: %s failed\n", what);
    std::remove(kInputFile);
    std::remove(kOutputFile);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = runs_from(argc, argv);
    if (runs < 1) {
        std::fprintf(stderr, "usage: timing_win32 [--runs N]   (N >= 1)\n");
        return 2;
    }

    gfx::screen_res(kWidth, kHeight, 32, 1, gfx::ScreenFlags::no_display, 0);
    if (gfx::screen == nullptr) return fail("opening the screen");
    Pictures p{gfx::image_create(kWidth, kHeight, 0), gfx::image_create(kWidth, kHeight, 0)};
    if (p.input == nullptr || p.output == nullptr) return fail("creating the images");
    bench::fill_pattern(p.input);
    if (gfx::image_save(kInputFile, p.input, 0) != 0) return fail("writing the BMP");

    std::vector<Operation> ops = {
        {"image_load", Kind::load, 0, {}},   {"box_blur_r1", Kind::blur, 1, {}}, {"box_blur_r3", Kind::blur, 3, {}},
        {"box_blur_r9", Kind::blur, 9, {}},  {"image_save", Kind::save, 0, {}},  {"memcpy", Kind::copy, 0, {}},
    };
    const double tick = counter_ms();
    for (int run = 0; run < runs; ++run) {
        for (Operation& op : ops) {
            int64_t start = counter();
            if (!perform(op, p)) return fail(op.name);
            op.ms.push_back(static_cast<double>(counter() - start) * tick);
        }
    }

    std::printf("# name best_ms median_ms (%d runs, QueryPerformanceCounter)\n", runs);
    for (const Operation& op : ops) {
        std::printf("%-12s %10.2f %10.2f\n", op.name, *std::min_element(op.ms.begin(), op.ms.end()), median(op.ms));
    }
    std::fflush(stdout);

    std::remove(kInputFile);
    std::remove(kOutputFile);
    gfx::image_destroy(p.output);
    gfx::image_destroy(p.input);
    gfx::screen_close();
    return 0;
}
