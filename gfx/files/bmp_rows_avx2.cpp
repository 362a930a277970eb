// The AVX2 row converters of BMP files (built with -mavx2): 24-bit file rows
// into 32-bit pixels and 32-bit pixels into 24-bit file rows, eight pixels
// per step with byte shuffles; the rest as the plain converters do it.
#include <immintrin.h>

#include <cstring>

#include "gfx/files/bmp_row_vectors.h"

namespace gfx {
namespace {

void bgr24_to_xrgb32(const uint8_t* row, uint8_t* destination, size_t count, const RowTables*) {
    // Bytes 0-11 into the low half, 12-23 into the high one; then each
    // half's four pixels spread to four bytes each, the fourth zero.
    const __m256i halves = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    size_t i = 0;
    // Thirty-two bytes are read for twenty-four: stop where they would pass the row.
    for (; i + 8 <= count && 3 * i + 32 <= 3 * count; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 3 * i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 4 * i),
                            _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(v, halves), spread));
    }
    _mm256_zeroupper();
    for (; i < count; ++i) {
        const uint32_t p = row[3 * i] | (row[3 * i + 1] << 8) | (static_cast<uint32_t>(row[3 * i + 2]) << 16);
        std::memcpy(destination + 4 * i, &p, 4);
    }
}

void xrgb32_to_bgr24(const uint8_t* pixels, uint8_t* row, size_t count) {
    // Each half's four pixels to twelve bytes, then the halves' twelve
    // bytes side by side.
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i together = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 4 * i));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, pack), together);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 3 * i), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row + 3 * i + 16), _mm256_extracti128_si256(packed, 1));
    }
    _mm256_zeroupper();
    for (; i < count; ++i) {
        row[3 * i] = pixels[4 * i];
        row[3 * i + 1] = pixels[4 * i + 1];
        row[3 * i + 2] = pixels[4 * i + 2];
    }
}

}  // namespace

const BmpRowVectors bmp_rows_avx2 = {bgr24_to_xrgb32, xrgb32_to_bgr24};

}  // namespace gfx
