// image_load and image_save of a 4000 x 3000 24-bit BMP on a 32-bit screen
// of the same size (null driver): into an image (what the tool does with
// the picture it blurs) and onto the work page; saving the image and the
// page as 24-bit BMPs. Compare with bench/pillow_bmp_timing.py, which times
// Pillow on the same file ($TMPDIR or /tmp, sg_bench_4000x3000.bmp, kept
// after the run).
//
// Also image_load into an image of the variants other programs write, made
// by bench/bmp_variants.py (run it first; it times Pillow on them too): 24
// bits behind a 124-byte header, 16-bit 5:6:5 bit fields, RLE8.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gfx/drivers/driver.h"
#include "gfx/files/image_load.h"
#include "gfx/files/image_save.h"
#include "gfx/image.h"
#include "gfx/modes.h"
#include "gfx/screen.h"
#include "gfx/seams.h"
#include "gfx/simd_level.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr double kFileBytes = 54.0 + 12000.0 * kHeight;

std::string temp_path(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + name;
}

// The screen, an image of the picture's size, and the BMP file written from
// a pattern of every colour channel. Made once, on first use.
struct Setup {
    gfx::ImageHeader* image = nullptr;
    std::string file = temp_path("sg_bench_4000x3000.bmp");
    std::string out = temp_path("sg_bench_out.bmp");

    Setup() {
        gfx::screen_res(kWidth, kHeight, 32, 1, gfx::ScreenFlags::no_display, 0);
        if (gfx::screen == nullptr) std::abort();
        image = gfx::image_create(kWidth, kHeight, 0);
        uint8_t* p = gfx::image_pixels(image);
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x, p += 4) {
                uint32_t v = ((x * 7) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 | ((x + y) & 0xFF);
                p[0] = static_cast<uint8_t>(v);
                p[1] = static_cast<uint8_t>(v >> 8);
                p[2] = static_cast<uint8_t>(v >> 16);
                p[3] = 0;
            }
        }
        if (gfx::image_save(file, image, 0) != 0) std::abort();
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void report(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

// The row converters of one vector level (the argument), or of the
// processor's widest with no argument.
bool limit_level(benchmark::State& state) {
    gfx::SimdLevel level = state.range(0) >= 0 ? static_cast<gfx::SimdLevel>(state.range(0)) : gfx::cpu_simd_level();
    if (gfx::cpu_simd_level() < level) {
        state.SkipWithError("the processor lacks this level");
        return false;
    }
    gfx::simd_limit(level);
    state.SetLabel(gfx::simd_level_name(level));
    return true;
}

void BM_LoadIntoImage(benchmark::State& state) {
    Setup& s = setup();
    if (!limit_level(state)) return;
    for (auto _ : state) {
        if (gfx::image_load(s.file, s.image) != 0) state.SkipWithError("load failed");
        benchmark::ClobberMemory();
    }
    gfx::simd_limit(gfx::SimdLevel::avx2);
    report(state);
}

void BM_LoadOntoScreen(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        if (gfx::image_load(s.file, nullptr) != 0) state.SkipWithError("load failed");
        benchmark::ClobberMemory();
    }
    report(state);
}

void BM_SaveImage(benchmark::State& state) {
    Setup& s = setup();
    if (!limit_level(state)) return;
    for (auto _ : state) {
        if (gfx::image_save(s.out, s.image, 0) != 0) state.SkipWithError("save failed");
    }
    gfx::simd_limit(gfx::SimdLevel::avx2);
    report(state);
}

void BM_SaveScreen(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        if (gfx::image_save(s.out, nullptr, 0) != 0) state.SkipWithError("save failed");
    }
    report(state);
}

void BM_LoadVariant(benchmark::State& state, const char* name) {
    Setup& s = setup();
    std::string file = temp_path(name);
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) {
        state.SkipWithError("missing: run bench/bmp_variants.py first");
        return;
    }
    std::fclose(f);
    for (auto _ : state) {
        if (gfx::image_load(file, s.image) != 0) state.SkipWithError("load failed");
        benchmark::ClobberMemory();
    }
}

// -1: the widest level; then plain, SSE2 and AVX2.
BENCHMARK(BM_LoadIntoImage)->Arg(-1)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadVariant, v5_24bit, "sg_bench_v5_24bit.bmp")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadVariant, rgb565, "sg_bench_565.bmp")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadVariant, rle8, "sg_bench_rle8.bmp")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadOntoScreen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveImage)->Arg(-1)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The input is kept for bench/pillow_bmp_timing.py; the output goes.
    std::remove(setup().out.c_str());
    gfx::image_destroy(setup().image);
    gfx::screen_close();
    return 0;
}
