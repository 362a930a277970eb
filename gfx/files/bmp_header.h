// BMP headers: the parser that turns the headers and palette of a file into
// one record describing its rows, and the builder of the headers the writer
// puts in front of its rows. Neither touches images or the screen, so a
// reader of any destination (an image, the screen, a stream) shares them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "gfx/files/bmp_format.h"
#include "gfx/files/bmp_row_converters.h"

namespace gfx {

// What the headers say about a file, checked: every size below can be
// worked with in 64-bit arithmetic without overflow.
struct BmpInfo {
    uint64_t width;          // pixels per row
    uint64_t height;         // rows, stored bottom row first
    uint32_t bits;           // bits per pixel: 1, 4, 8, 24 or 32
    uint32_t compression;    // BMP_RGB or BMP_BITFIELDS
    BmpRowFormat format;     // the layout the row source hands out
    uint64_t stored_bytes;   // bytes of one stored row, padding included
    uint64_t data_bytes;     // bytes of a stored row that hold pixels
    uint32_t palette_size;   // entries kept in `palette` (at most 256)
    uint32_t palette[256];   // 0x00BBGGRR, as the screen's palette holds colours
};

// Reads the headers, the masks and the palette from the start of `file`,
// leaving the file at the first pixel row. Result: 0, or 1 for a 15- or
// 16-bit file, 3 for anything else that cannot be read (not a BMP, an
// information header other than the 40-byte one, unsupported bits or
// compression, masks other than the 32-bit layout of the plain rows, a
// negative size, rows too wide to hold, a file that ends in the palette).
int32_t bmp_header_read(std::FILE* file, BmpInfo* info);

// The headers of a file the writer produces: 8 bits per pixel with a
// 256-entry palette after them (`paletted`), or 24 bits per pixel; rows
// bottom first. `row_bytes` and `pixel_offset` receive the stored row length
// and the offset of the rows. False (nothing built) when the file would be
// larger than its 32-bit size field can state.
bool bmp_header_build(uint8_t* head, uint64_t width, uint64_t height, bool paletted, uint64_t* row_bytes,
                      uint32_t* pixel_offset);

}  // namespace gfx
