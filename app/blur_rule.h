// The two rules by which the fast path's row kernels make an output pixel
// from its window: the sums a window keeps per pixel column, what each pixel
// adds to them, and how the output pixel comes from the totals (the
// window's sums plus the centre pixel's terms once more, for the centre
// counts twice) and the count n (the window's pixels plus one).
//
//   OpaqueRule  the sums of blue, green and red; each channel's total
//               divided by n, rounded to nearest with ties to even; the top
//               byte 0.
//   AlphaRule   the sums of alpha * blue, alpha * green, alpha * red and of
//               alpha (the top byte): alpha's total divided by n, each
//               colour's total divided by alpha's total (0 when that is 0),
//               every quotient rounded to nearest with ties to even; the
//               rule of box_blur.h.
//
// Each rule gives one pixel (templates over the caller's instruction set,
// see blur_rows.h) and a vector of pixels (templates over the traits type of
// a vector file, see blur_rows_vector.h), with the same results.
//
// The sizes: a total of alpha * colour is at most 255 * 255 * n, below 2^31
// for counts up to 16642 (radius MAX_BLUR_RADIUS), so it fits a 32-bit lane
// as a signed value; a column sum of it (2R + 1 rows) fits an int32_t.
//
// The vector divisions. A total S of at most 255 n divided by n (both rules'
// division by the count) in single precision is exact after rounding: see
// blur_rows_vector.h. A colour total S (below 2^31) divided by alpha's total
// A (at most 255 * 16642 < 2^22) is done in double precision, where both are
// exact: the quotient is correctly rounded, within 255 * 2^-53 < 2.9e-14 of
// the true one, which is at most 255. A true quotient that ends in exactly
// .5 is a double itself; any other lies at least 1/(2A) > 1.1e-7 from the
// nearest half (S/A - (k + 1/2) = (2S - (2k + 1)A) / 2A, whose numerator is
// a non-zero integer). Converting the quotient with the processor's
// rounding (to nearest, ties to even) therefore gives the exactly rounded
// answer. The plain kernels divide in integers.
#pragma once

#include <cstdint>

#include "app/box_blur.h"

namespace softglaze {

namespace blur_vector {

// Channel C (0 blue, 1 green, 2 red) of every lane's pixel.
template <class Ops, int C>
inline typename Ops::V channel(typename Ops::V pixels) {
    return Ops::and_(Ops::template srli<8 * C>(pixels), Ops::set1(255));
}

}  // namespace blur_vector

struct OpaqueRule {
    static constexpr int sums = 3;

    // What pixel `p` adds to sum s.
    template <class Isa>
    static uint32_t term(uint32_t p, int s) {
        return (p >> (8 * s)) & 255;
    }

    template <class Isa>
    static uint32_t result(const uint32_t total[sums], uint32_t n) {
        uint32_t v = 0;
        for (int c = 0; c < 3; ++c) v |= round_half_even(total[c], n) << (8 * c);
        return v;
    }

    template <class Ops, int S>
    static typename Ops::V term_lanes(typename Ops::V pixels) {
        return blur_vector::channel<Ops, S>(pixels);
    }

    template <class Ops>
    static typename Ops::V quotient_lanes(typename Ops::V total, typename Ops::F n) {
        return Ops::to_int(Ops::div(Ops::to_float(total), n));
    }

    template <class Ops>
    static typename Ops::V result_lanes(const typename Ops::V total[sums], typename Ops::F n) {
        const typename Ops::V blue = quotient_lanes<Ops>(total[0], n), green = quotient_lanes<Ops>(total[1], n),
                              red = quotient_lanes<Ops>(total[2], n);
        return Ops::or_(Ops::or_(blue, Ops::template slli<8>(green)), Ops::template slli<16>(red));
    }
};

struct AlphaRule {
    static constexpr int sums = 4;

    template <class Isa>
    static uint32_t term(uint32_t p, int s) {
        const uint32_t alpha = p >> 24;
        return s == 3 ? alpha : alpha * ((p >> (8 * s)) & 255);
    }

    template <class Isa>
    static uint32_t result(const uint32_t total[sums], uint32_t n) {
        const uint32_t weight = total[3];
        // No weight: a window of transparent pixels, alpha 0 and colour 0.
        if (weight == 0) return 0;
        uint32_t v = round_half_even(weight, n) << 24;
        for (int c = 0; c < 3; ++c) v |= round_half_even(total[c], weight) << (8 * c);
        return v;
    }

    template <class Ops, int S>
    static typename Ops::V term_lanes(typename Ops::V pixels) {
        const typename Ops::V alpha = Ops::template srli<24>(pixels);
        if constexpr (S == 3) {
            return alpha;
        } else {
            return Ops::mul_small(blur_vector::channel<Ops, S>(pixels), alpha);
        }
    }

    template <class Ops>
    static typename Ops::V result_lanes(const typename Ops::V total[sums], typename Ops::F n) {
        using V = typename Ops::V;
        const V weight = total[3];
        const V alpha = OpaqueRule::quotient_lanes<Ops>(weight, n);
        // Where the weight is 0 so is every colour total: divided by 1
        // instead, they give the colour 0.
        const V one_where_none = Ops::and_(Ops::cmpeq(weight, Ops::zero()), Ops::set1(1));
        const typename Ops::W divisor = Ops::widen(Ops::or_(weight, one_where_none));
        auto colour = [&](V sum) { return Ops::narrow(Ops::wide_div(Ops::widen(sum), divisor)); };
        return Ops::or_(Ops::or_(colour(total[0]), Ops::template slli<8>(colour(total[1]))),
                        Ops::or_(Ops::template slli<16>(colour(total[2])), Ops::template slli<24>(alpha)));
    }
};

}  // namespace softglaze
