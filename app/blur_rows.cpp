// The plain row kernels of the box blur, and the choice of a set.
#include "app/blur_rows.h"

namespace softglaze {
namespace {

void slide_plain(const uint8_t* add, const uint8_t* sub, int32_t* const columns[3], uint32_t* const prefix[3],
                 int32_t width) {
    uint32_t running[3] = {0, 0, 0};
    slide_pixels<PlainIsa>(add, sub, columns, prefix, 0, width, running);
}

void average_plain(const uint32_t* const prefix[3], const uint8_t* centre, uint8_t* out, int32_t begin, int32_t end,
                   int32_t radius, uint32_t n) {
    for (int32_t x = begin; x < end; ++x) average_pixel<PlainIsa>(prefix, centre, out, x, x - radius, x + radius, n);
}

void step_plain(const uint8_t* add, const uint8_t* sub, const uint8_t* centre, uint8_t* out, int32_t* const columns[3],
                uint32_t* const prefix[3], int32_t width, int32_t begin, int32_t end, int32_t radius, uint32_t n) {
    slide_plain(add, sub, columns, prefix, width);
    average_plain(prefix, centre, out, begin, end, radius, n);
}

constexpr BlurRowKernels kPlain = {slide_plain, average_plain, step_plain};

}  // namespace

const BlurRowKernels& blur_row_kernels(gfx::SimdLevel level) {
    switch (level) {
        case gfx::SimdLevel::avx2: return blur_rows_avx2;
        case gfx::SimdLevel::sse2: return blur_rows_sse2;
        default: return kPlain;  // MMX has no division to offer
    }
}

const BlurRowKernels& blur_row_kernels() { return blur_row_kernels(gfx::simd_level()); }

}  // namespace softglaze
