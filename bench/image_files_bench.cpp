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

#include "bench/level_limit.h"
#include "bench/pattern_picture.h"
#include "gfx/drivers/driver.h"
#include "gfx/files/image_load.h"
#include "gfx/files/image_save.h"
#include "gfx/image.h"
#include "gfx/modes.h"
#include "gfx/screen.h"
#include "gfx/simd_level.h"

namespace {

constexpr int kWidth = bench::kPictureWidth;
constexpr int kHeight = bench::kPictureHeight;
constexpr double kFileBytes = 54.0 + 12000.0 * kHeight;

std::string temp_path(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + name;
}

// The screen, an image of the picture's size, and the BMP file written from
// the pattern picture. Made once, on first use.
struct Setup {
    gfx::ImageHeader* image = nullptr;
    std::string file = temp_path("sg_bench_4000x3000.bmp");
    std::string out = temp_path("sg_bench_out.bmp");

    Setup() {
        gfx::screen_res(kWidth, kHeight, 32, 1, gfx::ScreenFlags::no_display, 0);
        if (gfx::screen == nullptr) std::abort();
        image = gfx::image_create(kWidth, kHeight, 0);
        bench::fill_pattern(image);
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

// With the row converters of `level`, named in the label.
void BM_LoadIntoImage(benchmark::State& state, gfx::SimdLevel level) {
    Setup& s = setup();
    const bench::LevelLimit limit(state, level);
    if (!limit.held()) return;
    state.SetLabel(gfx::simd_level_name(level));
    for (auto _ : state) {
        if (gfx::image_load(s.file, s.image) != 0) state.SkipWithError("load failed");
        benchmark::ClobberMemory();
    }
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

void BM_SaveImage(benchmark::State& state, gfx::SimdLevel level) {
    Setup& s = setup();
    const bench::LevelLimit limit(state, level);
    if (!limit.held()) return;
    state.SetLabel(gfx::simd_level_name(level));
    for (auto _ : state) {
        if (gfx::image_save(s.out, s.image, 0) != 0) state.SkipWithError("save failed");
    }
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

BENCHMARK_CAPTURE(BM_LoadVariant, v5_24bit, "sg_bench_v5_24bit.bmp")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadVariant, rgb565, "sg_bench_rgb565.bmp")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadVariant, rle8, "sg_bench_rle8.bmp")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadOntoScreen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

// name/widest (the processor's widest level, the one the tool chooses), then
// name/plain, name/sse2 and name/avx2: each vector level is read against the
// plain converters it replaces.
void register_levels(const std::string& name, void (*function)(benchmark::State&, gfx::SimdLevel)) {
    const struct {
        const char* suffix;
        gfx::SimdLevel level;
    } levels[] = {{"widest", gfx::cpu_simd_level()},
                  {"plain", gfx::SimdLevel::plain},
                  {"sse2", gfx::SimdLevel::sse2},
                  {"avx2", gfx::SimdLevel::avx2}};
    for (const auto& l : levels) {
        benchmark::RegisterBenchmark((name + "/" + l.suffix).c_str(), function, l.level)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_levels("BM_LoadIntoImage", BM_LoadIntoImage);
    register_levels("BM_SaveImage", BM_SaveImage);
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
