// Row conversion between the pixel rows of BMP files and the screen's pixel
// formats. One converter call handles a whole row; the loader and the saver
// pick their routine once per file from the tables behind these functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/simd_level.h"

namespace gfx {

// The pixel layouts of file rows the converters read.
enum class BmpRowFormat {
    index,     // one palette index per byte (1-, 2- and 4-bit rows are unpacked to this first)
    bgr24,     // blue, green, red
    bgra32,    // blue, green, red and a fourth byte, which a 4-byte pixel keeps on top
    bgrx32,    // blue, green, red and an unused byte: top byte 0
    masked16,  // 16-bit little-endian pixels described by bit masks
    masked32,  // 32-bit little-endian pixels described by bit masks
};

// One colour channel of a bit-field pixel: (pixel & mask) >> shift is its
// value of `bits` bits, scaled to 8 bits as round(v * 255 / (2^bits - 1)).
struct MaskChannel {
    uint32_t mask;
    uint32_t shift;
    uint32_t bits;         // 0: the channel is missing and reads as 0
    const uint8_t* scale;  // the scaled value of every v, for bits up to 16 (else null)
};

// What the converters look pixels up in.
struct RowTables {
    // Index rows: for each of the 256 indices, the native pixel when the
    // screen has 1 byte per pixel, otherwise the colour 0x00RRGGBB.
    uint32_t palette[256];
    // masked16 rows: 0xAARRGGBB of every 16-bit pixel value (65536 entries).
    const uint32_t* pixels16;
    // masked32 rows: blue, green, red and alpha.
    MaskChannel channels[4];
};

// Converts `count` pixels of a file row into native pixels at `destination`.
// A 4-byte pixel gets the colour as 0xAARRGGBB: the fourth byte of bgra32
// rows, the alpha channel of masked rows, 0 otherwise.
using RowConverter = void (*)(const uint8_t* row, uint8_t* destination, size_t count, const RowTables* tables);

// The converter for rows of `format` into pixels of `bytes_per_pixel`
// bytes, with the vector twins of the library's vector level (or of
// `level`). Null for a pair that has no conversion: true colour into 1 byte
// per pixel, or a pixel size other than 1, 2 and 4.
RowConverter bmp_row_converter(BmpRowFormat format, int bytes_per_pixel);
RowConverter bmp_row_converter(BmpRowFormat format, int bytes_per_pixel, SimdLevel level);

// The lookup tables of bit-field pixels with masks blue, green, red, alpha
// (`masks` in that order; a zero mask is a missing channel). Owns its
// memory.
class MaskTables {
public:
    MaskTables() = default;
    ~MaskTables();
    MaskTables(const MaskTables&) = delete;
    MaskTables& operator=(const MaskTables&) = delete;

    // Fills tables->channels for masked32 rows, or tables->pixels16 for
    // masked16 rows (and nothing for other formats). False when the memory
    // cannot be had.
    bool build(BmpRowFormat format, const uint32_t masks[4], RowTables* tables);

private:
    uint8_t* scales_ = nullptr;
    uint32_t* pixels16_ = nullptr;
};

// Unpacks `count` pixels of a 1-, 2- or 4-bit row (most significant bits
// first) into one index byte each. Reads (count * bits + 7) / 8 bytes.
using RowUnpacker = void (*)(const uint8_t* packed, uint8_t* indices, size_t count);
// Null for bit counts other than 1, 2 and 4.
RowUnpacker bmp_row_unpacker(int bits);

// Encodes `count` native pixels into the bytes of a file row: with 1 byte
// per pixel the index bytes unchanged (an 8-bit file), with 2 or 4 bytes
// per pixel blue, green, red per pixel (a 24-bit file; RGB565 widened with
// bit replication, the top byte of a 32-bit pixel dropped). Null for other
// pixel sizes.
using RowEncoder = void (*)(const uint8_t* pixels, uint8_t* row, size_t count);
RowEncoder bmp_row_encoder(int bytes_per_pixel);
RowEncoder bmp_row_encoder(int bytes_per_pixel, SimdLevel level);

// The encoder of 4-byte pixels 0xAARRGGBB into a 32-bit file row with an
// alpha mask (BmpOutput::bgra32): blue, green, red, alpha per pixel.
RowEncoder bmp_alpha_row_encoder();

}  // namespace gfx
