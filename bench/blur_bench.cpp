// The tool's box blur of a 4000 x 3000 picture: box_blur, the call the tool
// makes (the running-sum fast path on all cores with the widest vector
// kernels), at radius 1, 3 and 9; on one thread with the kernels of each
// vector level at radius 3; the per-neighbour path at radius 1; and memcpy
// of the picture's bytes, the floor of any pass that reads every pixel once
// and writes it once. The blurs by the alpha rule (pictures with
// transparency; the random top bytes of the picture are its alpha) beside
// them: BM_BoxBlurAlpha and BM_BlurOneThreadAlpha. Wall-clock times, as the
// blur uses several threads. Compare with bench/blur_reference.py (OpenCV
// and Pillow on the same size).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "app/box_blur.h"
#include "bench/level_limit.h"
#include "gfx/image.h"
#include "gfx/modes.h"
#include "gfx/screen.h"
#include "gfx/simd_level.h"

namespace {

constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;

struct Pictures {
    gfx::ImageHeader* input;
    gfx::ImageHeader* output;
    Pictures() {
        gfx::screen_res(150, 50, 32, 2, -1, 0);
        input = gfx::image_create(kWidth, kHeight, 0);
        output = gfx::image_create(kWidth, kHeight, 0);
        std::mt19937 rng(42);
        uint8_t* p = gfx::image_pixels(input);
        for (size_t i = 0; i < static_cast<size_t>(kWidth) * kHeight * 4; ++i) p[i] = static_cast<uint8_t>(rng());
    }
};

Pictures& pictures() {
    static Pictures p;
    return p;
}

void box_blur_timed(benchmark::State& state, bool alpha) {
    Pictures& p = pictures();
    int radius = static_cast<int>(state.range(0));
    for (auto _ : state) {
        softglaze::box_blur(p.input, p.output, kWidth, kHeight, radius, nullptr, nullptr, alpha);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
void BM_BoxBlur(benchmark::State& state) { box_blur_timed(state, false); }
void BM_BoxBlurAlpha(benchmark::State& state) { box_blur_timed(state, true); }
BENCHMARK(BM_BoxBlur)->Arg(1)->Arg(3)->Arg(9)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BoxBlurAlpha)->Arg(1)->Arg(3)->Arg(9)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Memcpy(benchmark::State& state) {
    Pictures& p = pictures();
    const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 4;
    for (auto _ : state) {
        std::memcpy(gfx::image_pixels(p.output), gfx::image_pixels(p.input), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Named by the level (BM_BlurOneThread/plain, /sse2, /avx2), so that a
// vector level is read against the plain kernels it replaces.
void BM_BlurOneThread(benchmark::State& state, gfx::SimdLevel level, bool alpha) {
    Pictures& p = pictures();
    const bench::LevelLimit limit(state, level);
    if (!limit.held()) return;
    for (auto _ : state) {
        softglaze::blur_fast(p.input, p.output, kWidth, kHeight, 3, 1, nullptr, nullptr, alpha);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
void BM_BlurOneThreadAlpha(benchmark::State& state, gfx::SimdLevel level) { BM_BlurOneThread(state, level, true); }
BENCHMARK_CAPTURE(BM_BlurOneThread, plain, gfx::SimdLevel::plain, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BlurOneThread, sse2, gfx::SimdLevel::sse2, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BlurOneThread, avx2, gfx::SimdLevel::avx2, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BlurOneThreadAlpha, plain, gfx::SimdLevel::plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BlurOneThreadAlpha, sse2, gfx::SimdLevel::sse2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BlurOneThreadAlpha, avx2, gfx::SimdLevel::avx2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BlurPerNeighbour(benchmark::State& state) {
    Pictures& p = pictures();
    for (auto _ : state) {
        softglaze::blur_per_neighbour(p.input, p.output, kWidth, kHeight, 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_BlurPerNeighbour)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
