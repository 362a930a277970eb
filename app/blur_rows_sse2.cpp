// The SSE2 row kernels of the box blur (built with -msse2), of both rules:
// four pixels per step.
#include <emmintrin.h>

#include "app/blur_rows_vector.h"

namespace softglaze {
namespace {

struct Sse2 {
    using V = __m128i;
    using F = __m128;
    static constexpr int lanes = 4;

    static V load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static void store(void* p, V v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    static V zero() { return _mm_setzero_si128(); }
    static V set1(int32_t v) { return _mm_set1_epi32(v); }
    static int32_t low(V v) { return _mm_cvtsi128_si32(v); }
    static V add(V a, V b) { return _mm_add_epi32(a, b); }
    static V sub(V a, V b) { return _mm_sub_epi32(a, b); }
    static V and_(V a, V b) { return _mm_and_si128(a, b); }
    static V or_(V a, V b) { return _mm_or_si128(a, b); }
    template <int N> static V srli(V v) { return _mm_srli_epi32(v, N); }
    template <int N> static V slli(V v) { return _mm_slli_epi32(v, N); }
    // Lane k: the sum of lanes 0 to k.
    static V scan(V v) {
        v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
        return _mm_add_epi32(v, _mm_slli_si128(v, 8));
    }
    // The last lane in every lane.
    static V last(V v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3)); }
    static F fset1(float v) { return _mm_set1_ps(v); }
    static F to_float(V v) { return _mm_cvtepi32_ps(v); }
    static F div(F a, F b) { return _mm_div_ps(a, b); }
    static V to_int(F v) { return _mm_cvtps_epi32(v); }
    static V cmpeq(V a, V b) { return _mm_cmpeq_epi32(a, b); }
    // Lane-wise products of lanes below 256.
    static V mul_small(V a, V b) { return _mm_madd_epi16(a, b); }
    // Four lanes as doubles, in two halves; the quotients of two such; and
    // back to four lanes, rounded by the processor's rounding.
    struct W {
        __m128d low, high;
    };
    static W widen(V v) { return {_mm_cvtepi32_pd(v), _mm_cvtepi32_pd(_mm_unpackhi_epi64(v, v))}; }
    static W wide_div(W a, W b) { return {_mm_div_pd(a.low, b.low), _mm_div_pd(a.high, b.high)}; }
    static V narrow(W v) { return _mm_unpacklo_epi64(_mm_cvtpd_epi32(v.low), _mm_cvtpd_epi32(v.high)); }
    static void finish() {}
};

}  // namespace

const BlurRowKernels blur_rows_sse2 = blur_vector::kernels<Sse2, OpaqueRule>();
const BlurRowKernels blur_alpha_rows_sse2 = blur_vector::kernels<Sse2, AlphaRule>();

}  // namespace softglaze
