// The plain row kernels of the box blur, and the choice of a set.
#include "app/blur_rows.h"

namespace softglaze {
namespace {

// Slides the whole row one pixel at a time, each sum's running prefix starting at 0, so
// prefix[s][x + 1] ends as columns 0 to x summed.
template <class Rule>
void slide_plain(const uint8_t* add, const uint8_t* sub, int32_t* const columns[], uint32_t* const prefix[],
                 int32_t width) {
    // Zeroed because every prefix array starts with 0; one running value per sum of the rule.
    uint32_t running[Rule::sums] = {};
    slide_pixels<PlainIsa, Rule>(add, sub, columns, prefix, 0, width, running);
}

// Windows here are never clipped: with radius 2, pixel 5 takes prefix[s][8] - prefix[s][3].
template <class Rule>
void average_plain(const uint32_t* const prefix[], const uint8_t* centre, uint8_t* out, int32_t begin, int32_t end,
                   int32_t radius, uint32_t n) {
    for (int32_t x = begin; x < end; ++x) {
        average_pixel<PlainIsa, Rule>(prefix, centre, out, x, x - radius, x + radius, n);
    }
}

template <class Rule>
void step_plain(const uint8_t* add, const uint8_t* sub, const uint8_t* centre, uint8_t* out, int32_t* const columns[],
                uint32_t* const prefix[], int32_t width, int32_t begin, int32_t end, int32_t radius, uint32_t n) {
    // The slide must finish first: average reads prefix sums up to end + radius, which only the
    // slide writes.
    slide_plain<Rule>(add, sub, columns, prefix, width);
    average_plain<Rule>(prefix, centre, out, begin, end, radius, n);
}

// One set per rule, made from the same shared pixel steps as the vector sets' tails, so their
// pixels agree.
template <class Rule>
constexpr BlurRowKernels kPlain = {Rule::sums, slide_plain<Rule>, average_plain<Rule>, step_plain<Rule>,
                                   average_pixel<PlainIsa, Rule>};

}  // namespace

// Any level without its own vector set gets the plain opaque set.
const BlurRowKernels& blur_row_kernels(gfx::SimdLevel level) {
    switch (level) {
        case gfx::SimdLevel::avx2: return blur_rows_avx2;
        case gfx::SimdLevel::sse2: return blur_rows_sse2;
        default: return kPlain<OpaqueRule>;  // MMX has no division to offer
    }
}

const BlurRowKernels& blur_row_kernels() { return blur_row_kernels(gfx::simd_level()); }

// The same choice as blur_row_kernels, but of the alpha rule's sets.
const BlurRowKernels& blur_alpha_row_kernels(gfx::SimdLevel level) {
    switch (level) {
        case gfx::SimdLevel::avx2: return blur_alpha_rows_avx2;
        case gfx::SimdLevel::sse2: return blur_alpha_rows_sse2;
        default: return kPlain<AlphaRule>;
    }
}

const BlurRowKernels& blur_alpha_row_kernels() { return blur_alpha_row_kernels(gfx::simd_level()); }

}  // namespace softglaze
