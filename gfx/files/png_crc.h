// The CRC of PNG chunks (ISO 3309, the CRC-32 of zlib and gzip), taken
// eight bytes a step from eight tables ("slicing by 8"): several times the
// speed of a byte a step, which matters where every chunk of a large
// picture is checked as it is read (picture_check.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace gfx {

// The CRC of the `size` bytes at `data`, continuing from `crc` (0 to
// start): png_crc(png_crc(0, a, n), a + n, m) == png_crc(0, a, n + m).
uint32_t png_crc(uint32_t crc, const uint8_t* data, size_t size);

}  // namespace gfx
