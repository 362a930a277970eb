// The SSE2 row converters of BMP files (built with -msse2): 24-bit file
// rows into 32-bit pixels and 32-bit pixels into 24-bit file rows, four
// pixels per step; the rest as the plain converters do it.
#include <emmintrin.h>

#include <cstring>

#include "gfx/files/bmp_row_vectors.h"

namespace gfx {
namespace {

__m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

void bgr24_to_xrgb32(const uint8_t* row, uint8_t* destination, size_t count, const RowTables*) {
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    size_t i = 0;
    // Sixteen bytes are read for twelve: stop where they would pass the row.
    for (; i + 4 <= count && 3 * i + 16 <= 3 * count; i += 4) {
        const __m128i v = load(row + 3 * i);
        // Pixel k starts at byte 3k: shift it down to the low word of a copy.
        const __m128i p01 = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
        const __m128i p23 = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 4 * i),
                         _mm_and_si128(_mm_unpacklo_epi64(p01, p23), colour));
    }
    for (; i < count; ++i) {
        const uint32_t p = row[3 * i] | (row[3 * i + 1] << 8) | (static_cast<uint32_t>(row[3 * i + 2]) << 16);
        std::memcpy(destination + 4 * i, &p, 4);
    }
}

// Two 64-bit lanes of two pixels each become six bytes each: the high
// pixel's colour moves down next to the low one's.
__m128i six_byte_lanes(__m128i v) {
    const __m128i low = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    return _mm_or_si128(_mm_and_si128(v, low), _mm_slli_epi64(_mm_and_si128(_mm_srli_epi64(v, 32), low), 24));
}

void xrgb32_to_bgr24(const uint8_t* pixels, uint8_t* row, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a = six_byte_lanes(load(pixels + 4 * i));
        const __m128i b = six_byte_lanes(load(pixels + 4 * i + 16));
        // Lanes of six bytes into 24 consecutive bytes.
        const __m128i low6 = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
        const __m128i a12 = _mm_or_si128(_mm_and_si128(a, low6), _mm_andnot_si128(low6, _mm_srli_si128(a, 2)));
        const __m128i b12 = _mm_or_si128(_mm_and_si128(b, low6), _mm_andnot_si128(low6, _mm_srli_si128(b, 2)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 3 * i), _mm_or_si128(a12, _mm_slli_si128(b12, 12)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row + 3 * i + 16), _mm_srli_si128(b12, 4));
    }
    for (; i < count; ++i) {
        row[3 * i] = pixels[4 * i];
        row[3 * i + 1] = pixels[4 * i + 1];
        row[3 * i + 2] = pixels[4 * i + 2];
    }
}

}  // namespace

const BmpRowVectors bmp_rows_sse2 = {bgr24_to_xrgb32, xrgb32_to_bgr24};

}  // namespace gfx
