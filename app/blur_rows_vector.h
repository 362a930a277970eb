// The vector row kernels of the box blur, written once over a traits type
// of 32-bit integer and float lanes and instantiated for SSE2
// (blur_rows_sse2.cpp) and AVX2 (blur_rows_avx2.cpp). Every function here is
// a template over the traits, so each instruction set's file has its own
// code and none of it is shared with code built for another set.
//
// The division: a window sum S of at most 255 n (below 2^24, so exact as a
// float) divided by its count n (2 to 16642 for radii up to
// MAX_BLUR_RADIUS) in single precision is correctly rounded, so within
// 255 * 2^-24 < 1.6e-5 of the true quotient; a true quotient that ends in
// exactly .5 is a float itself, and any other lies at least 1/(2n) > 3.0e-5
// from the nearest half. Converting the quotient with the processor's
// rounding (to nearest, ties to even) therefore gives the exactly rounded
// answer. (The argument holds up to a count of 32895, radius 90, and fails
// beyond: larger radii are refused before any kernel runs.)
#pragma once

#include <cstdint>

#include "app/blur_rows.h"

namespace softglaze::blur_vector {

template <class Ops, int Channel>
inline typename Ops::V channel(typename Ops::V pixels) {
    return Ops::and_(Ops::template srli<8 * Channel>(pixels), Ops::set1(255));
}

// The column sums and prefix sums of one channel over one vector of pixels;
// `carry` holds the prefix sum before them in every lane and is moved on.
template <class Ops, int Channel>
inline void slide_channel(typename Ops::V a, typename Ops::V d, int32_t* column, uint32_t* prefix,
                          typename Ops::V& carry) {
    using V = typename Ops::V;
    V v = Ops::add(Ops::load(column), Ops::sub(channel<Ops, Channel>(a), channel<Ops, Channel>(d)));
    Ops::store(column, v);
    v = Ops::add(Ops::scan(v), carry);
    Ops::store(prefix + 1, v);
    carry = Ops::last(v);
}

// The sums of the vector of pixels at x.
template <class Ops>
inline void slide_block(const uint8_t* add, const uint8_t* sub, int32_t* const columns[3], uint32_t* const prefix[3],
                        int32_t x, typename Ops::V carry[3]) {
    using V = typename Ops::V;
    const V a = Ops::load(add + static_cast<size_t>(x) * 4);
    const V d = Ops::load(sub + static_cast<size_t>(x) * 4);
    slide_channel<Ops, 0>(a, d, columns[0] + x, prefix[0] + x, carry[0]);
    slide_channel<Ops, 1>(a, d, columns[1] + x, prefix[1] + x, carry[1]);
    slide_channel<Ops, 2>(a, d, columns[2] + x, prefix[2] + x, carry[2]);
}

// The sums of the pixels from x to the row's end, one by one.
template <class Ops>
inline void slide_tail(const uint8_t* add, const uint8_t* sub, int32_t* const columns[3], uint32_t* const prefix[3],
                       int32_t x, int32_t width, const typename Ops::V carry[3]) {
    uint32_t running[3] = {static_cast<uint32_t>(Ops::low(carry[0])), static_cast<uint32_t>(Ops::low(carry[1])),
                           static_cast<uint32_t>(Ops::low(carry[2]))};
    slide_pixels<Ops>(add, sub, columns, prefix, x, width, running);
}

template <class Ops>
void slide(const uint8_t* add, const uint8_t* sub, int32_t* const columns[3], uint32_t* const prefix[3],
           int32_t width) {
    typename Ops::V carry[3] = {Ops::zero(), Ops::zero(), Ops::zero()};
    int32_t x = 0;
    for (; x + Ops::lanes <= width; x += Ops::lanes) slide_block<Ops>(add, sub, columns, prefix, x, carry);
    slide_tail<Ops>(add, sub, columns, prefix, x, width, carry);
    Ops::finish();
}

template <class Ops, int Channel>
inline typename Ops::V average_channel(const uint32_t* const prefix[3], typename Ops::V centre, int32_t x,
                                       int32_t radius, typename Ops::F n) {
    using V = typename Ops::V;
    const V high = Ops::load(prefix[Channel] + x + radius + 1);
    const V low = Ops::load(prefix[Channel] + x - radius);
    const V sum = Ops::add(Ops::sub(high, low), channel<Ops, Channel>(centre));
    return Ops::template slli<8 * Channel>(Ops::to_int(Ops::div(Ops::to_float(sum), n)));
}

// The output pixels of the vector at x.
template <class Ops>
inline void average_block(const uint32_t* const prefix[3], const uint8_t* centre, uint8_t* out, int32_t x,
                          int32_t radius, typename Ops::F n) {
    using V = typename Ops::V;
    const V p = Ops::load(centre + static_cast<size_t>(x) * 4);
    const V v = Ops::or_(Ops::or_(average_channel<Ops, 0>(prefix, p, x, radius, n),
                                  average_channel<Ops, 1>(prefix, p, x, radius, n)),
                         average_channel<Ops, 2>(prefix, p, x, radius, n));
    Ops::store(out + static_cast<size_t>(x) * 4, v);
}

// The output pixels from x to end, vectors first, then one by one.
template <class Ops>
inline void average_rest(const uint32_t* const prefix[3], const uint8_t* centre, uint8_t* out, int32_t x,
                         int32_t end, int32_t radius, uint32_t n) {
    const typename Ops::F nf = Ops::fset1(static_cast<float>(n));
    for (; x + Ops::lanes <= end; x += Ops::lanes) average_block<Ops>(prefix, centre, out, x, radius, nf);
    for (; x < end; ++x) average_pixel<Ops>(prefix, centre, out, x, x - radius, x + radius, n);
}

template <class Ops>
void average(const uint32_t* const prefix[3], const uint8_t* centre, uint8_t* out, int32_t begin, int32_t end,
             int32_t radius, uint32_t n) {
    average_rest<Ops>(prefix, centre, out, begin, end, radius, n);
    Ops::finish();
}

// slide, then average over [begin, end), in one pass along the row: each
// vector of output pixels is made a little after the prefix sums it reads
// (radius pixels behind them, and LAG more, so that the sums have left the
// store buffer: a load spanning two stores still in flight waits for them),
// while they are fresh in the cache.
constexpr int32_t LAG = 64;

template <class Ops>
void step(const uint8_t* add, const uint8_t* sub, const uint8_t* centre, uint8_t* out, int32_t* const columns[3],
          uint32_t* const prefix[3], int32_t width, int32_t begin, int32_t end, int32_t radius, uint32_t n) {
    const typename Ops::F nf = Ops::fset1(static_cast<float>(n));
    typename Ops::V carry[3] = {Ops::zero(), Ops::zero(), Ops::zero()};
    int32_t x = 0, next = begin;
    for (; x + Ops::lanes <= width; x += Ops::lanes) {
        slide_block<Ops>(add, sub, columns, prefix, x, carry);
        // Pixel p reads prefix sums up to p + radius + 1, known up to x + lanes.
        for (; next + Ops::lanes <= end && next + radius + LAG <= x; next += Ops::lanes) {
            average_block<Ops>(prefix, centre, out, next, radius, nf);
        }
    }
    slide_tail<Ops>(add, sub, columns, prefix, x, width, carry);
    average_rest<Ops>(prefix, centre, out, next, end, radius, n);
    Ops::finish();
}

}  // namespace softglaze::blur_vector
