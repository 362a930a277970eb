// The AVX2 row kernels of the box blur (built with -mavx2), of both rules:
// eight pixels per step.
#include <immintrin.h>

#include "app/blur_rows_vector.h"

namespace softglaze {
namespace {

struct Avx2 {
    using V = __m256i;
    using F = __m256;
    static constexpr int lanes = 8;

    static V load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
    static void store(void* p, V v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
    static V zero() { return _mm256_setzero_si256(); }
    static V set1(int32_t v) { return _mm256_set1_epi32(v); }
    static int32_t low(V v) { return _mm_cvtsi128_si32(_mm256_castsi256_si128(v)); }
    static V add(V a, V b) { return _mm256_add_epi32(a, b); }
    static V sub(V a, V b) { return _mm256_sub_epi32(a, b); }
    static V and_(V a, V b) { return _mm256_and_si256(a, b); }
    static V or_(V a, V b) { return _mm256_or_si256(a, b); }
    template <int N> static V srli(V v) { return _mm256_srli_epi32(v, N); }
    template <int N> static V slli(V v) { return _mm256_slli_epi32(v, N); }
    // Lane k: the sum of lanes 0 to k. Each 128-bit half is scanned on its
    // own, then the low half's total goes into every lane of the high one.
    static V scan(V v) {
        v = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
        v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
        const V totals = _mm256_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3));
        return _mm256_add_epi32(v, _mm256_permute2x128_si256(totals, totals, 0x08));
    }
    // The last lane in every lane.
    static V last(V v) { return _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(7)); }
    static F fset1(float v) { return _mm256_set1_ps(v); }
    static F to_float(V v) { return _mm256_cvtepi32_ps(v); }
    static F div(F a, F b) { return _mm256_div_ps(a, b); }
    static V to_int(F v) { return _mm256_cvtps_epi32(v); }
    static V cmpeq(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
    // Lane-wise products of lanes below 256.
    static V mul_small(V a, V b) { return _mm256_madd_epi16(a, b); }
    // Eight lanes as doubles, in two halves; the quotients of two such; and
    // back to eight lanes, rounded by the processor's rounding.
    struct W {
        __m256d low, high;
    };
    static W widen(V v) {
        return {_mm256_cvtepi32_pd(_mm256_castsi256_si128(v)), _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1))};
    }
    static W wide_div(W a, W b) { return {_mm256_div_pd(a.low, b.low), _mm256_div_pd(a.high, b.high)}; }
    static V narrow(W v) {
        const __m128i low = _mm256_cvtpd_epi32(v.low), high = _mm256_cvtpd_epi32(v.high);
        return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    }
    // Leaves the upper halves of the registers clean for SSE code after.
    static void finish() { _mm256_zeroupper(); }
};

}  // namespace

const BlurRowKernels blur_rows_avx2 = blur_vector::kernels<Avx2, OpaqueRule>();
const BlurRowKernels blur_alpha_rows_avx2 = blur_vector::kernels<Avx2, AlphaRule>();

}  // namespace softglaze
