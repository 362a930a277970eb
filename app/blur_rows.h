// The row kernels of the box blur's fast path, one set per vector level:
// plain (blur_rows.cpp), SSE2 and AVX2 (blur_rows_sse2.cpp,
// blur_rows_avx2.cpp, one template in blur_rows_vector.h). Every set gives
// the same sums and the same pixels; blur_row_kernels picks the set of the
// library's vector level.
//
// The column sums of a window are kept per channel (blue, green, red) in
// three arrays of `width` values, with their prefix sums along the row in
// three arrays of width + 1 values whose first value is 0. Rows are 32-bit
// pixels 0x..RRGGBB; the top byte is ignored.
//
// The prefix sums are kept modulo 2^32 (unsigned, so that they may wrap):
// along a very wide row they exceed any 32-bit integer, but a window's sum,
// the difference of two of them, is below 2^32 and comes out exact.
#pragma once

#include <cstdint>
#include <cstring>

#include "app/box_blur.h"
#include "gfx/simd_level.h"

namespace softglaze {

struct BlurRowKernels {
    // Moves the column sums one row down, adding row `add` and taking row
    // `sub` off, and writes their prefix sums: prefix[c][x + 1] =
    // columns[c][0] + ... + columns[c][x].
    void (*slide)(const uint8_t* add, const uint8_t* sub, int32_t* const columns[3], uint32_t* const prefix[3],
                  int32_t width);
    // Output pixels x of [begin, end) whose windows lie whole inside the row
    // (radius <= x < width - radius): per channel the window sum
    // prefix[c][x + radius + 1] - prefix[c][x - radius] plus the centre
    // pixel's channel, divided by n and rounded to nearest with ties to even
    // (n from 2 to 16642: radii up to MAX_BLUR_RADIUS); the top byte is 0.
    void (*average)(const uint32_t* const prefix[3], const uint8_t* centre, uint8_t* out, int32_t begin, int32_t end,
                    int32_t radius, uint32_t n);
    // slide, then average of the pixels [begin, end) of the output row
    // `out` from its centre row, in one pass.
    void (*step)(const uint8_t* add, const uint8_t* sub, const uint8_t* centre, uint8_t* out,
                 int32_t* const columns[3], uint32_t* const prefix[3], int32_t width, int32_t begin, int32_t end,
                 int32_t radius, uint32_t n);
};

// ---- The pixel-by-pixel steps every set shares ------------------------------
//
// The plain kernels, the vector kernels' tails and the window's edges take
// them. They are templates over the caller's instruction set (`Isa`: PlainIsa
// in plain files, the traits type of a vector file), so that each file built
// for an instruction set has its own copy: one copy shared by files built for
// different sets could be kept from the wider set's file and run where those
// instructions do not exist.

struct PlainIsa {};

// Pixel x of a row of 32-bit pixels, from any address.
template <class Isa>
inline uint32_t row_pixel(const uint8_t* row, int32_t x) {
    uint32_t p;
    std::memcpy(&p, row + static_cast<size_t>(x) * 4, 4);
    return p;
}

// The sums of slide for the pixels [x, width), one by one; `running` holds
// each channel's prefix sum before pixel x and is moved on.
template <class Isa>
inline void slide_pixels(const uint8_t* add, const uint8_t* sub, int32_t* const columns[3], uint32_t* const prefix[3],
                         int32_t x, int32_t width, uint32_t running[3]) {
    for (; x < width; ++x) {
        const uint32_t a = row_pixel<Isa>(add, x), d = row_pixel<Isa>(sub, x);
        for (int c = 0; c < 3; ++c) {
            columns[c][x] += static_cast<int32_t>((a >> (8 * c)) & 255) - static_cast<int32_t>((d >> (8 * c)) & 255);
            running[c] += static_cast<uint32_t>(columns[c][x]);
            prefix[c][x + 1] = running[c];
        }
    }
}

// Output pixel x from the column sums of columns [lo, hi] and the centre
// pixel, divided by n: what average does for one pixel, and the window's
// edges with their clipped windows.
template <class Isa>
inline void average_pixel(const uint32_t* const prefix[3], const uint8_t* centre, uint8_t* out, int32_t x, int32_t lo,
                          int32_t hi, uint32_t n) {
    const uint32_t p = row_pixel<Isa>(centre, x);
    uint32_t v = 0;
    for (int c = 0; c < 3; ++c) {
        const uint32_t sum = static_cast<uint32_t>(prefix[c][hi + 1] - prefix[c][lo]) + ((p >> (8 * c)) & 255);
        v |= round_half_even(sum, n) << (8 * c);
    }
    std::memcpy(out + static_cast<size_t>(x) * 4, &v, 4);
}

// The set of a level (AVX2 where there is an AVX2 set, otherwise the widest
// below it) and of the library's level.
const BlurRowKernels& blur_row_kernels(gfx::SimdLevel level);
const BlurRowKernels& blur_row_kernels();

// The vector sets as built.
extern const BlurRowKernels blur_rows_sse2;
extern const BlurRowKernels blur_rows_avx2;

}  // namespace softglaze
