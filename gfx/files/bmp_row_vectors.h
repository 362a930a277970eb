// The vector twins of the BMP row converters that the tool's pictures go
// through: 24-bit file rows into 32-bit pixels (loading) and 32-bit pixels
// into 24-bit file rows (saving). SSE2 (bmp_rows_sse2.cpp) and AVX2
// (bmp_rows_avx2.cpp); bmp_row_converter and bmp_row_encoder choose them by
// the library's vector level. They give the bytes the plain ones give.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/files/bmp_row_converters.h"

namespace gfx {

struct BmpRowVectors {
    RowConverter bgr24_to_xrgb32;
    RowEncoder xrgb32_to_bgr24;
};

extern const BmpRowVectors bmp_rows_sse2;
extern const BmpRowVectors bmp_rows_avx2;

}  // namespace gfx
