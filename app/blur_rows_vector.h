// The vector row kernels of the box blur, written once over a traits type
// of 32-bit integer, float and double lanes and a rule (blur_rule.h), and
// instantiated for SSE2 (blur_rows_sse2.cpp) and AVX2 (blur_rows_avx2.cpp).
// Every function here is a template over the traits, so each instruction
// set's file has its own code and none of it is shared with code built for
// another set.
//
// The division by the count: a window total S of at most 255 n (below 2^24,
// so exact as a float) divided by its count n (2 to 16642 for radii up to
// MAX_BLUR_RADIUS) in single precision is correctly rounded, so within
// 255 * 2^-24 < 1.6e-5 of the true quotient; a true quotient that ends in
// exactly .5 is a float itself, and any other lies at least 1/(2n) > 3.0e-5
// from the nearest half. Converting the quotient with the processor's
// rounding (to nearest, ties to even) therefore gives the exactly rounded
// answer. (The argument holds up to a count of 32895, radius 90, and fails
// beyond: larger radii are refused before any kernel runs.) The alpha
// rule's division of colour by alpha is in blur_rule.h.
#pragma once

#include <cstdint>

#include "app/blur_rows.h"

namespace softglaze::blur_vector {

// The column sums and prefix sums of sum S over one vector of pixels;
// `carry` holds the prefix sum before them in every lane and is moved on.
template <class Ops, class Rule, int S>
inline void slide_sum(typename Ops::V a, typename Ops::V d, int32_t* column, uint32_t* prefix,
                      typename Ops::V& carry) {
    using V = typename Ops::V;
    V v = Ops::add(Ops::load(column),
                   Ops::sub(Rule::template term_lanes<Ops, S>(a), Rule::template term_lanes<Ops, S>(d)));
    Ops::store(column, v);
    v = Ops::add(Ops::scan(v), carry);
    Ops::store(prefix + 1, v);
    carry = Ops::last(v);
}

// Sums S and after of the vector of pixels at x.
template <class Ops, class Rule, int S = 0>
inline void slide_sums(typename Ops::V a, typename Ops::V d, int32_t* const columns[], uint32_t* const prefix[],
                       int32_t x, typename Ops::V carry[]) {
    if constexpr (S < Rule::sums) {
        slide_sum<Ops, Rule, S>(a, d, columns[S] + x, prefix[S] + x, carry[S]);
        slide_sums<Ops, Rule, S + 1>(a, d, columns, prefix, x, carry);
    }
}

// The sums of the vector of pixels at x.
template <class Ops, class Rule>
inline void slide_block(const uint8_t* add, const uint8_t* sub, int32_t* const columns[], uint32_t* const prefix[],
                        int32_t x, typename Ops::V carry[]) {
    using V = typename Ops::V;
    const V a = Ops::load(add + static_cast<size_t>(x) * 4);
    const V d = Ops::load(sub + static_cast<size_t>(x) * 4);
    slide_sums<Ops, Rule>(a, d, columns, prefix, x, carry);
}

// The sums of the pixels from x to the row's end, one by one.
template <class Ops, class Rule>
inline void slide_tail(const uint8_t* add, const uint8_t* sub, int32_t* const columns[], uint32_t* const prefix[],
                       int32_t x, int32_t width, const typename Ops::V carry[]) {
    uint32_t running[Rule::sums];
    for (int s = 0; s < Rule::sums; ++s) running[s] = static_cast<uint32_t>(Ops::low(carry[s]));
    slide_pixels<Ops, Rule>(add, sub, columns, prefix, x, width, running);
}

template <class Ops, class Rule>
inline void carry_clear(typename Ops::V carry[]) {
    for (int s = 0; s < Rule::sums; ++s) carry[s] = Ops::zero();
}

template <class Ops, class Rule>
void slide(const uint8_t* add, const uint8_t* sub, int32_t* const columns[], uint32_t* const prefix[],
           int32_t width) {
    typename Ops::V carry[Rule::sums];
    carry_clear<Ops, Rule>(carry);
    int32_t x = 0;
    for (; x + Ops::lanes <= width; x += Ops::lanes) slide_block<Ops, Rule>(add, sub, columns, prefix, x, carry);
    slide_tail<Ops, Rule>(add, sub, columns, prefix, x, width, carry);
    Ops::finish();
}

// Totals S and after of the vector at x: the window sums plus the centre
// pixels' terms.
template <class Ops, class Rule, int S = 0>
inline void totals(const uint32_t* const prefix[], typename Ops::V centre, int32_t x, int32_t radius,
                   typename Ops::V total[]) {
    if constexpr (S < Rule::sums) {
        using V = typename Ops::V;
        const V high = Ops::load(prefix[S] + x + radius + 1);
        const V low = Ops::load(prefix[S] + x - radius);
        total[S] = Ops::add(Ops::sub(high, low), Rule::template term_lanes<Ops, S>(centre));
        totals<Ops, Rule, S + 1>(prefix, centre, x, radius, total);
    }
}

// The output pixels of the vector at x.
template <class Ops, class Rule>
inline void average_block(const uint32_t* const prefix[], const uint8_t* centre, uint8_t* out, int32_t x,
                          int32_t radius, typename Ops::F n) {
    using V = typename Ops::V;
    V total[Rule::sums];
    totals<Ops, Rule>(prefix, Ops::load(centre + static_cast<size_t>(x) * 4), x, radius, total);
    Ops::store(out + static_cast<size_t>(x) * 4, Rule::template result_lanes<Ops>(total, n));
}

// The output pixels from x to end, vectors first, then one by one.
template <class Ops, class Rule>
inline void average_rest(const uint32_t* const prefix[], const uint8_t* centre, uint8_t* out, int32_t x,
                         int32_t end, int32_t radius, uint32_t n) {
    const typename Ops::F nf = Ops::fset1(static_cast<float>(n));
    for (; x + Ops::lanes <= end; x += Ops::lanes) average_block<Ops, Rule>(prefix, centre, out, x, radius, nf);
    for (; x < end; ++x) average_pixel<Ops, Rule>(prefix, centre, out, x, x - radius, x + radius, n);
}

template <class Ops, class Rule>
void average(const uint32_t* const prefix[], const uint8_t* centre, uint8_t* out, int32_t begin, int32_t end,
             int32_t radius, uint32_t n) {
    average_rest<Ops, Rule>(prefix, centre, out, begin, end, radius, n);
    Ops::finish();
}

// slide, then average over [begin, end), in one pass along the row: each
// vector of output pixels is made a little after the prefix sums it reads
// (radius pixels behind them, and LAG more, so that the sums have left the
// store buffer: a load spanning two stores still in flight waits for them),
// while they are fresh in the cache.
constexpr int32_t LAG = 64;

template <class Ops, class Rule>
void step(const uint8_t* add, const uint8_t* sub, const uint8_t* centre, uint8_t* out, int32_t* const columns[],
          uint32_t* const prefix[], int32_t width, int32_t begin, int32_t end, int32_t radius, uint32_t n) {
    const typename Ops::F nf = Ops::fset1(static_cast<float>(n));
    typename Ops::V carry[Rule::sums];
    carry_clear<Ops, Rule>(carry);
    int32_t x = 0, next = begin;
    for (; x + Ops::lanes <= width; x += Ops::lanes) {
        slide_block<Ops, Rule>(add, sub, columns, prefix, x, carry);
        // Pixel p reads prefix sums up to p + radius + 1, known up to x + lanes.
        for (; next + Ops::lanes <= end && next + radius + LAG <= x; next += Ops::lanes) {
            average_block<Ops, Rule>(prefix, centre, out, next, radius, nf);
        }
    }
    slide_tail<Ops, Rule>(add, sub, columns, prefix, x, width, carry);
    average_rest<Ops, Rule>(prefix, centre, out, next, end, radius, n);
    Ops::finish();
}

// The set of the rule.
template <class Ops, class Rule>
constexpr BlurRowKernels kernels() {
    return {Rule::sums, slide<Ops, Rule>, average<Ops, Rule>, step<Ops, Rule>, average_pixel<Ops, Rule>};
}

}  // namespace softglaze::blur_vector
