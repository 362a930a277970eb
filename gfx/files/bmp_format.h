// The fixed layout of the BMP files this library reads and writes: the
// 14-byte file header followed by the 40-byte information header, or by the
// 124-byte (version 5) one, every field little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/files/little_endian.h"

namespace gfx {

constexpr uint16_t BMP_SIGNATURE = 0x4D42;  // "BM"
constexpr uint32_t BMP_INFO_SIZE = 40;
constexpr size_t BMP_HEADER_SIZE = 54;      // file header + information header
constexpr uint32_t BMP_RGB = 0;             // biCompression: uncompressed rows
constexpr uint32_t BMP_BITFIELDS = 3;       // biCompression: uncompressed rows of bit-field pixels
constexpr uint32_t BMP_V5_INFO_SIZE = 124;
constexpr size_t BMP_V5_HEADER_SIZE = 138;  // file header + version 5 information header

// Byte offsets of the fields inside the 54 header bytes.
namespace bmp_field {
constexpr size_t type = 0;
constexpr size_t file_size = 2;
constexpr size_t reserved = 6;
constexpr size_t pixel_offset = 10;
constexpr size_t info_size = 14;
constexpr size_t width = 18;
constexpr size_t height = 22;
constexpr size_t planes = 26;
constexpr size_t bit_count = 28;
constexpr size_t compression = 30;
constexpr size_t image_size = 34;
constexpr size_t x_pels_per_meter = 38;
constexpr size_t y_pels_per_meter = 42;
constexpr size_t colours_used = 46;
constexpr size_t colours_important = 50;
// Version 5 headers only.
constexpr size_t red_mask = 54;
constexpr size_t green_mask = 58;
constexpr size_t blue_mask = 62;
constexpr size_t alpha_mask = 66;
constexpr size_t colour_space = 70;  // then the end points and gammas, unused by sRGB
constexpr size_t intent = 122;
}  // namespace bmp_field

// A row length rounded up to the 4-byte multiple BMP rows are stored in.
constexpr uint64_t bmp_row_padded(uint64_t bytes) { return (bytes + 3) & ~static_cast<uint64_t>(3); }

}  // namespace gfx
