// Blit kernels drawing a 640x480 image onto a 640x480 screen page in the
// copy, transparent, alpha and xor modes, at 16 and 32 bits: put_image with
// the kernels of each vector level (plain, MMX, SSE2; the copy is always the
// plain one). memcpy of the same bytes is the reference. The per_pixel counter is the time per blit divided by the
// image's pixels; run with --benchmark_repetitions=N and read the "min" rows
// (the fastest repetition, the least disturbed by other work).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/level_limit.h"
#include "gfx/blit/blit.h"
#include "gfx/blit/blit_kernels.h"
#include "gfx/image.h"
#include "gfx/modes.h"
#include "gfx/pixel_format.h"
#include "gfx/screen.h"
#include "gfx/simd_level.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kPixels = kWidth * kHeight;
constexpr int kNoDisplay = -1;  // screen flags: the null driver


void set_counter(benchmark::State& state, int bytes_per_pixel) {
    state.counters["per_pixel"] =
        benchmark::Counter(kPixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPixels * bytes_per_pixel);
}

// Random pixels, one in eight the mask colour, 32-bit top bytes random.
void fill_random(gfx::ImageHeader* image, int bpp) {
    std::mt19937 rng(1234);
    uint8_t* p = gfx::image_pixels(image);
    for (int i = 0; i < kPixels; ++i, p += bpp) {
        uint32_t v = static_cast<uint32_t>(rng());
        if (v % 8 == 0) v = bpp == 2 ? 0xF81F : (v & 0xFF000000u) | 0x00FF00FF;
        std::memcpy(p, &v, static_cast<size_t>(bpp));
    }
}

void blit_bench(benchmark::State& state, int depth, int32_t mode, int32_t alpha, gfx::SimdLevel variant) {
    const bench::LevelLimit limit(state, variant);
    if (!limit.held()) return;
    gfx::screen_res(kWidth, kHeight, depth, 1, kNoDisplay, 0);
    if (gfx::screen == nullptr) {
        state.SkipWithError("no screen");
        return;
    }
    const int bpp = gfx::screen->bytes_per_pixel;
    gfx::ImageHeader* source = gfx::image_create(kWidth, kHeight, 0);
    fill_random(source, bpp);
    for (auto _ : state) {
        gfx::put_image(nullptr, 0, 0, source, gfx::SOURCE_WHOLE, 0, 0, 0, 4, mode, alpha, nullptr);
        benchmark::DoNotOptimize(gfx::screen->pages[0]);
        benchmark::ClobberMemory();
    }
    set_counter(state, bpp);
    gfx::image_destroy(source);
    gfx::screen_close();
}

void memcpy_bench(benchmark::State& state, int bytes_per_pixel) {
    const size_t bytes = static_cast<size_t>(kPixels) * bytes_per_pixel;
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    set_counter(state, bytes_per_pixel);
}

double fastest(const std::vector<double>& times) {
    return times.empty() ? 0.0 : *std::min_element(times.begin(), times.end());
}

struct ModeCase {
    const char* name;
    int32_t mode, alpha;
};

void register_all() {
    const ModeCase modes[] = {
        {"copy", gfx::BLIT_COPY, -1},           {"transparent", gfx::BLIT_TRANSPARENT, 0},
        {"alpha127", gfx::BLIT_ALPHA, 127},     {"alpha_pixel", gfx::BLIT_ALPHA, -1},
        {"xor", gfx::BLIT_XOR, 0},
    };
    for (int depth : {32, 16}) {
        benchmark::RegisterBenchmark(("memcpy/bytes" + std::to_string(depth)).c_str(), memcpy_bench, depth / 8)
            ->ComputeStatistics("min", fastest);
        for (const ModeCase& m : modes) {
            if (depth == 16 && m.mode == gfx::BLIT_ALPHA && m.alpha < 0) continue;  // the copy kernel
            const std::string name = std::string(m.name) + "_" + std::to_string(depth);
            for (gfx::SimdLevel level : {gfx::SimdLevel::plain, gfx::SimdLevel::mmx, gfx::SimdLevel::sse2}) {
                if (m.mode == gfx::BLIT_COPY && level != gfx::SimdLevel::plain) continue;  // always the plain copy
                std::string variant = std::string("/") + gfx::simd_level_name(level);
                benchmark::RegisterBenchmark((name + variant).c_str(), blit_bench, depth, m.mode, m.alpha, level)
                    ->ComputeStatistics("min", fastest);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
