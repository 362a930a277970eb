// The plain row kernels of the box blur, and the choice of a set.
#include "app/blur_rows.h"

#include <cstring>

#include "app/box_blur.h"

namespace softglaze {
namespace {

void slide_plain(const uint8_t* add, const uint8_t* sub, int32_t* const columns[3], int32_t* const prefix[3],
                 int32_t width) {
    int32_t running[3] = {0, 0, 0};
    for (int32_t x = 0; x < width; ++x) {
        uint32_t a = row_pixel(add, x), d = row_pixel(sub, x);
        for (int c = 0; c < 3; ++c) {
            columns[c][x] += static_cast<int32_t>((a >> (8 * c)) & 255) - static_cast<int32_t>((d >> (8 * c)) & 255);
            running[c] += columns[c][x];
            prefix[c][x + 1] = running[c];
        }
    }
}

void average_plain(const int32_t* const prefix[3], const uint8_t* centre, uint8_t* out, int32_t begin, int32_t end,
                   int32_t radius, uint32_t n) {
    for (int32_t x = begin; x < end; ++x) {
        uint32_t p = row_pixel(centre, x), v = 0;
        for (int c = 0; c < 3; ++c) {
            uint32_t sum = static_cast<uint32_t>(prefix[c][x + radius + 1] - prefix[c][x - radius]) + ((p >> (8 * c)) & 255);
            v |= round_half_even(sum, n) << (8 * c);
        }
        std::memcpy(out + static_cast<size_t>(x) * 4, &v, 4);
    }
}

void step_plain(const uint8_t* add, const uint8_t* sub, const uint8_t* centre, uint8_t* out, int32_t* const columns[3],
                int32_t* const prefix[3], int32_t width, int32_t begin, int32_t end, int32_t radius, uint32_t n) {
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
