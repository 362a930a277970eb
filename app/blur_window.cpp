// The moving window of the fast blur.
#include "app/blur_window.h"

#include "app/seams.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace softglaze {
namespace {

// Allocations left before the next one fails (a test's way to run out of
// memory); negative: none fails.
std::atomic<int> g_allocations_until_failure{-1};

// `bytes` zeroed bytes, or null when there are none to be had.
void* blur_memory(size_t bytes) {
    int left = g_allocations_until_failure.load();
    while (left >= 0 && !g_allocations_until_failure.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 0) return nullptr;
    return std::calloc(bytes, 1);
}

}  // namespace

void blur_memory_fail_after(int allocations) { g_allocations_until_failure.store(allocations); }

BlurWindow::BlurWindow(int32_t width, int32_t height, int32_t radius, const BlurRowKernels& kernels)
    : width_(width), height_(height), radius_(radius), kernels_(kernels) {
    if (width <= 0) return;
    // Per sum of the rule (blue, green, red, and alpha): width column sums
    // and width + 1 prefix sums (the first 0), then the zero row.
    const size_t w = static_cast<size_t>(width), sums = static_cast<size_t>(kernels.sums);
    if (w > (SIZE_MAX / 4 - sums) / (2 * sums + 1)) return;
    block_ = blur_memory((sums * w + sums * (w + 1)) * sizeof(int32_t) + w * 4);
    if (block_ == nullptr) return;
    int32_t* columns = static_cast<int32_t*>(block_);
    for (size_t s = 0; s < sums; ++s) columns_[s] = columns + s * w;
    uint32_t* prefix = reinterpret_cast<uint32_t*>(columns + sums * w);
    for (size_t s = 0; s < sums; ++s) prefix_[s] = prefix + s * (w + 1);
    nothing_ = reinterpret_cast<const uint8_t*>(prefix + sums * (w + 1));
}

BlurWindow::~BlurWindow() { std::free(block_); }

void BlurWindow::slide(const uint8_t* add, const uint8_t* sub) {
    kernels_.slide(add != nullptr ? add : nothing_, sub != nullptr ? sub : nothing_, columns_, prefix_, width_);
}

void BlurWindow::step(const uint8_t* add, const uint8_t* sub, int32_t y, const uint8_t* centre, uint8_t* target) {
    const int32_t w = width_, r = radius_;
    const int32_t rows = std::min(y + r, height_ - 1) - std::max(y - r, 0) + 1;
    // Windows clipped at the left edge, whole ones, clipped at the right.
    const int32_t whole_begin = std::min(r, w);
    const int32_t whole_end = std::max(whole_begin, w - r);
    auto edge = [&](int32_t x) {
        const int32_t lo = std::max(x - r, 0), hi = std::min(x + r, w - 1);
        kernels_.pixel(prefix_, centre, target, x, lo, hi, static_cast<uint32_t>(rows * (hi - lo + 1) + 1));
    };
    kernels_.step(add != nullptr ? add : nothing_, sub != nullptr ? sub : nothing_, centre, target, columns_, prefix_, w,
                  whole_begin, whole_end, r, static_cast<uint32_t>(rows * (2 * r + 1) + 1));
    for (int32_t x = 0; x < whole_begin; ++x) edge(x);
    for (int32_t x = whole_end; x < w; ++x) edge(x);
}

}  // namespace softglaze
