// BMP headers: the parser that turns the headers and palette of a file into
// one record describing its rows, and the builder of the headers the writer
// puts in front of its rows. Neither touches images or the screen, so a
// reader of any destination (an image, the screen, a stream) shares them.
//
// Files read: information headers of 12 bytes (OS/2 1.x), 16 and 64 bytes
// (OS/2 2.x), 40, 52 and 56 bytes, 108 (version 4) and 124 (version 5);
// rows bottom-up, or top-down when the height is negative; 1, 2, 4 and 8
// bits per pixel through the palette, 16 and 32 bits with or without bit
// fields, 24 bits; RLE8, RLE4 and OS/2's 24-bit RLE.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "gfx/files/bmp_format.h"
#include "gfx/files/bmp_row_converters.h"
#include "gfx/files/byte_source.h"
#include "gfx/files/image_load.h"

namespace gfx {

// How the rows are stored: by the file's own encodings, or as a PNG or
// JPEG stream (compression 5 or 4 with 0 bits per pixel) from rows_offset to
// the end of the file, which the row source reads through the picture
// codecs (top row first, in the format, and with the palette, that the
// header parser found the stream to have).
enum class BmpEncoding { plain, rle8, rle4, rle24, png, jpeg };

// What the headers say about a file, checked: every size below can be
// worked with in 64-bit arithmetic without overflow.
struct BmpInfo {
    uint32_t info_size;      // bytes of the information header
    uint64_t width;          // pixels per row
    uint64_t height;         // rows
    bool top_down;           // rows stored top row first (negative height)
    uint32_t bits;           // bits per pixel: 1, 2, 4, 8, 16, 24 or 32 (0 for a PNG or JPEG stream)
    BmpEncoding encoding;
    BmpRowFormat format;     // the layout the row source hands out
    uint32_t masks[4];       // blue, green, red, alpha of bit-field pixels (0: missing channel)
    uint64_t stored_bytes;   // plain rows: bytes of one stored row, padding included
    uint64_t data_bytes;     // plain rows: bytes of a stored row that hold pixels
    uint64_t rows_offset;    // file offset of the first row
    uint64_t file_size;      // length of the file
    uint32_t palette_size;   // entries kept in `palette` (at most 256)
    uint32_t palette[256];   // 0x00BBGGRR, as the screen's palette holds colours
};

// Opens a picture file for reading, with a buffer that serves many rows per
// read of the system (one call per row costs much on some systems). Null
// when it cannot be opened.
std::FILE* picture_file_open(const std::string& name);

// Reads the headers, the masks and the palette of `source` (from its
// first byte, wherever it stands) and leaves it at the first pixel row.
// Result: 0, or 3 for bytes that cannot be read, with the reason in
// `problem` (may be null).
int32_t bmp_header_read(ByteSource* source, BmpInfo* info, ImageFileProblem* problem);
// The same for an open file, left at the first pixel row.
int32_t bmp_header_read(std::FILE* file, BmpInfo* info, ImageFileProblem* problem);

// True when the headers declare an alpha mask: bit-field pixels (16 or 32
// bits, masks in the headers or after them) with an alpha mask that is not
// 0. The fourth byte of a plain 32-bit pixel is loaded as the top byte too,
// but does not make a picture have alpha.
bool bmp_has_alpha(const BmpInfo& info);

// The colours the palette indices of the file's rows stand for, as
// 0x00RRGGBB (what the row converters make true-colour pixels from): the
// file's palette, black for an index past it.
void bmp_palette_colours(const BmpInfo& info, uint32_t colours[256]);

// The pixel layouts of the files the writer produces.
enum class BmpOutput {
    index8,  // 8 bits per pixel, a 256-entry palette after the headers
    bgr24,   // 24 bits per pixel: blue, green, red
    // 32 bits per pixel: blue, green, red, alpha; a 124-byte (version 5)
    // header with bit fields red 0x00FF0000, green 0x0000FF00, blue
    // 0x000000FF, alpha 0xFF000000, in the sRGB colour space
    bgra32,
};

// The headers of a file the writer produces in `layout`, rows bottom first,
// written to `head` (room for BMP_V5_HEADER_SIZE bytes). `row_bytes` and
// `pixel_offset` receive the stored row length and the offset of the rows.
// Returns the bytes of the headers: 54 (a 40-byte information header), or
// BMP_V5_HEADER_SIZE for bgra32; 0, with nothing built, when the file would
// be larger than its 32-bit size field can state.
size_t bmp_header_build(uint8_t* head, uint64_t width, uint64_t height, BmpOutput layout, uint64_t* row_bytes,
                        uint32_t* pixel_offset);

}  // namespace gfx
