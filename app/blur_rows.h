// The row kernels of the box blur's fast path, one set per vector level and
// rule (blur_rule.h): plain (blur_rows.cpp), SSE2 and AVX2
// (blur_rows_sse2.cpp, blur_rows_avx2.cpp, one template in
// blur_rows_vector.h). Every set of a rule gives the same sums and the same
// pixels; blur_row_kernels and blur_alpha_row_kernels pick the set of the
// library's vector level.
//
// The column sums of a window are kept per sum of the rule (blue, green,
// red; and alpha for the alpha rule) in arrays of `width` values, with their
// prefix sums along the row in arrays of width + 1 values whose first value
// is 0. Rows are 32-bit pixels 0xAARRGGBB; the opaque rule ignores the top
// byte.
//
// The prefix sums are kept modulo 2^32 (unsigned, so that they may wrap):
// along a very wide row they exceed any 32-bit integer, but a window's sum,
// the difference of two of them, is below 2^32 and comes out exact.
#pragma once

#include <cstdint>
#include <cstring>

#include "app/blur_rule.h"
#include "app/box_blur.h"
#include "gfx/simd_level.h"

namespace softglaze {

struct BlurRowKernels {
    // The sums a window keeps per pixel column: the rule's (3 or 4).
    int sums;
    // Moves the column sums one row down, adding row `add` and taking row
    // `sub` off, and writes their prefix sums: prefix[s][x + 1] =
    // columns[s][0] + ... + columns[s][x].
    void (*slide)(const uint8_t* add, const uint8_t* sub, int32_t* const columns[], uint32_t* const prefix[],
                  int32_t width);
    // Output pixels x of [begin, end) whose windows lie whole inside the row
    // (radius <= x < width - radius): per sum the window sum
    // prefix[s][x + radius + 1] - prefix[s][x - radius] plus the centre
    // pixel's term, made into the pixel by the rule with the count n (2 to
    // 16642: radii up to MAX_BLUR_RADIUS).
    void (*average)(const uint32_t* const prefix[], const uint8_t* centre, uint8_t* out, int32_t begin, int32_t end,
                    int32_t radius, uint32_t n);
    // slide, then average of the pixels [begin, end) of the output row
    // `out` from its centre row, in one pass.
    void (*step)(const uint8_t* add, const uint8_t* sub, const uint8_t* centre, uint8_t* out,
                 int32_t* const columns[], uint32_t* const prefix[], int32_t width, int32_t begin, int32_t end,
                 int32_t radius, uint32_t n);
    // Output pixel x from the sums of the columns [lo, hi] and the centre
    // pixel, with the count n: the windows clipped at the row's ends.
    void (*pixel)(const uint32_t* const prefix[], const uint8_t* centre, uint8_t* out, int32_t x, int32_t lo,
                  int32_t hi, uint32_t n);
};

// ---- The pixel-by-pixel steps every set shares ------------------------------
//
// The plain kernels, the vector kernels' tails and every set's `pixel` take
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
// each sum's prefix sum before pixel x and is moved on.
template <class Isa, class Rule>
inline void slide_pixels(const uint8_t* add, const uint8_t* sub, int32_t* const columns[], uint32_t* const prefix[],
                         int32_t x, int32_t width, uint32_t running[]) {
    for (; x < width; ++x) {
        const uint32_t a = row_pixel<Isa>(add, x), d = row_pixel<Isa>(sub, x);
        for (int s = 0; s < Rule::sums; ++s) {
            columns[s][x] += static_cast<int32_t>(Rule::template term<Isa>(a, s)) -
                             static_cast<int32_t>(Rule::template term<Isa>(d, s));
            running[s] += static_cast<uint32_t>(columns[s][x]);
            prefix[s][x + 1] = running[s];
        }
    }
}

// Output pixel x from the column sums of columns [lo, hi] and the centre
// pixel, with the count n: what average does for one pixel, and the
// kernels' `pixel`.
template <class Isa, class Rule>
inline void average_pixel(const uint32_t* const prefix[], const uint8_t* centre, uint8_t* out, int32_t x, int32_t lo,
                          int32_t hi, uint32_t n) {
    const uint32_t p = row_pixel<Isa>(centre, x);
    uint32_t total[Rule::sums];
    for (int s = 0; s < Rule::sums; ++s) {
        total[s] = static_cast<uint32_t>(prefix[s][hi + 1] - prefix[s][lo]) + Rule::template term<Isa>(p, s);
    }
    const uint32_t v = Rule::template result<Isa>(total, n);
    std::memcpy(out + static_cast<size_t>(x) * 4, &v, 4);
}

// The set of a level (AVX2 where there is an AVX2 set, otherwise the widest
// below it) and of the library's level: of the opaque rule, and of the
// alpha rule.
const BlurRowKernels& blur_row_kernels(gfx::SimdLevel level);
const BlurRowKernels& blur_row_kernels();
const BlurRowKernels& blur_alpha_row_kernels(gfx::SimdLevel level);
const BlurRowKernels& blur_alpha_row_kernels();

// The vector sets as built.
extern const BlurRowKernels blur_rows_sse2;
extern const BlurRowKernels blur_rows_avx2;
extern const BlurRowKernels blur_alpha_rows_sse2;
extern const BlurRowKernels blur_alpha_rows_avx2;

}  // namespace softglaze
