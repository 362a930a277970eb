// The Windows build's timing program, run under Wine by scripts/bench. On a
// 4000 x 3000 32-bit screen of the null driver it times, with the
// performance counter, what the tool does with a picture of that size:
// image_load of a 24-bit BMP into an image, box_blur at radius 1, 3 and 9,
// image_save of the result as a 24-bit BMP; and memcpy of the picture's
// bytes, the floor of any pass over them. Then, for every vector level the
// processor has (plain, MMX, SSE2, AVX2), what that level's kernels do on
// this build: the blur on one thread at radius 3, the load and the save, the
// 32-bit blit kernels of constant alpha and transparency (forty blits of a
// 640 x 480 area), and the display converters of 32-bit pixels into 24 and
// 16 bits. These lines are named
// "level/<level>/<what>". The operations take turns, once each per run, so
// that a disturbance of the machine falls on all alike.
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
#include "gfx/blit/blit_kernels.h"
#include "gfx/drivers/blitters.h"
#include "gfx/screen.h"
#include "gfx/seams.h"
#include "gfx/simd_level.h"

namespace {

constexpr int32_t kWidth = bench::kPictureWidth;
constexpr int32_t kHeight = bench::kPictureHeight;
constexpr size_t kPictureBytes = static_cast<size_t>(kWidth) * kHeight * 4;

constexpr int32_t kBlitWidth = 640, kBlitHeight = 480, kBlitRepeats = 40;

const char* const kInputFile = "sg_bench_win32_in.bmp";
const char* const kOutputFile = "sg_bench_win32_out.bmp";

enum class Kind { load, blur, blur_one_thread, save, copy, blit_alpha, blit_transparent, convert24, convert16 };

// One timed operation and the times of its runs so far.
struct Operation {
    std::string name;
    Kind kind;
    int radius;
    gfx::SimdLevel level;  // the widest level the operation may use
    std::vector<double> ms;
};

// The picture as loaded and the blurred picture, on the open screen, and a
// display surface for the converters.
struct Pictures {
    gfx::ImageHeader* input;
    gfx::ImageHeader* output;
    std::vector<uint8_t> display;
};

// The display converter of 32-bit pixels into `bits` (RGB order) of a level.
gfx::DisplayBlitter converter(gfx::SimdLevel level, int bits) {
    const int index = 12 + 8 + (bits == 24 ? 2 : 1);  // RGB block, 32-bit rows, the display's column
    if (level == gfx::SimdLevel::plain) return gfx::blitter_table[index];
    if (level == gfx::SimdLevel::mmx) return gfx::blitter_mmx_members[index];
    return gfx::blitter_sse2_members[index];
}

bool perform(const Operation& op, Pictures& p) {
    gfx::simd_limit(op.level);
    const int32_t pitch = kWidth * 4;
    const gfx::blit::KernelSet* kernels = gfx::blit::kernels_for(op.level, 4);
    switch (op.kind) {
        case Kind::load: return gfx::image_load(kInputFile, p.input) == 0;
        case Kind::blur:
            return softglaze::box_blur(p.input, p.output, kWidth, kHeight, op.radius) == softglaze::BlurEnd::finished;
        case Kind::blur_one_thread:
            return softglaze::blur_fast(p.input, p.output, kWidth, kHeight, op.radius, 1) == softglaze::BlurEnd::finished;
        case Kind::save: return gfx::image_save(kOutputFile, p.output, 0) == 0;
        case Kind::copy:
            std::memcpy(gfx::image_pixels(p.output), gfx::image_pixels(p.input), kPictureBytes);
            return true;
        // Blits of a sprite-sized area (640 x 480 pixels of the picture's
        // rows), forty times: what a blit kernel works on fits the caches,
        // as in programs that draw images onto a screen.
        case Kind::blit_alpha:
        case Kind::blit_transparent:
            for (int i = 0; i < kBlitRepeats; ++i) {
                (op.kind == Kind::blit_alpha ? kernels->alpha_constant : kernels->transparent)(
                    gfx::image_pixels(p.input), gfx::image_pixels(p.output), kBlitWidth, kBlitHeight, pitch, pitch,
                    127);
            }
            return true;
        case Kind::convert24:
        case Kind::convert16: {
            const int bits = op.kind == Kind::convert24 ? 24 : 16;
            gfx::dirty_mark(0, kHeight);
            converter(op.level, bits)(p.display.data(), kWidth * (bits / 8));
            return true;
        }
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
    Pictures p{gfx::image_create(kWidth, kHeight, 0), gfx::image_create(kWidth, kHeight, 0), {}};
    if (p.input == nullptr || p.output == nullptr) return fail("creating the images");
    bench::fill_pattern(p.input);
    if (gfx::image_save(kInputFile, p.input, 0) != 0) return fail("writing the BMP");

    const gfx::SimdLevel widest = gfx::cpu_simd_level();
    std::vector<Operation> ops = {
        {"image_load", Kind::load, 0, widest, {}},   {"box_blur_r1", Kind::blur, 1, widest, {}},
        {"box_blur_r3", Kind::blur, 3, widest, {}},  {"box_blur_r9", Kind::blur, 9, widest, {}},
        {"image_save", Kind::save, 0, widest, {}},   {"memcpy", Kind::copy, 0, widest, {}},
    };
    const struct {
        const char* what;
        Kind kind;
    } per_level[] = {{"blur_r3_one_thread", Kind::blur_one_thread}, {"image_load", Kind::load},
                     {"image_save", Kind::save},                  {"blit_alpha127_32", Kind::blit_alpha},
                     {"blit_transparent_32", Kind::blit_transparent}, {"display_32_to_24", Kind::convert24},
                     {"display_32_to_16", Kind::convert16}};
    for (gfx::SimdLevel level : {gfx::SimdLevel::plain, gfx::SimdLevel::mmx, gfx::SimdLevel::sse2, gfx::SimdLevel::avx2}) {
        if (level > widest) break;
        for (const auto& l : per_level) {
            ops.push_back({std::string("level/") + gfx::simd_level_name(level) + "/" + l.what, l.kind, 3, level, {}});
        }
    }
    p.display.assign(static_cast<size_t>(kWidth) * kHeight * 3, 0);
    const double tick = counter_ms();
    for (int run = 0; run < runs; ++run) {
        for (Operation& op : ops) {
            int64_t start = counter();
            if (!perform(op, p)) return fail(op.name.c_str());
            op.ms.push_back(static_cast<double>(counter() - start) * tick);
        }
    }

    std::printf("# name best_ms median_ms (%d runs, QueryPerformanceCounter)\n", runs);
    for (const Operation& op : ops) {
        std::printf("%-12s %10.2f %10.2f\n", op.name.c_str(), *std::min_element(op.ms.begin(), op.ms.end()),
                    median(op.ms));
    }
    std::fflush(stdout);

    std::remove(kInputFile);
    std::remove(kOutputFile);
    gfx::image_destroy(p.output);
    gfx::image_destroy(p.input);
    gfx::screen_close();
    return 0;
}
