// The BMP header parser and builder.
#include "gfx/files/bmp_header.h"

#include <algorithm>

#include "runtime/runtime.h"

namespace gfx {
namespace {

// Working storage for one row may not exceed this; wider files are refused
// before anything is allocated.
constexpr uint64_t ROW_STORAGE_LIMIT = 64u << 20;

// The only bit-field layout read: red, green, blue masks of a 32-bit pixel
// laid out like the uncompressed 32-bit rows, whose fourth byte the masks
// leave out (so it is no part of the colour).
constexpr uint32_t RED_MASK = 0x00FF0000, GREEN_MASK = 0x0000FF00, BLUE_MASK = 0x000000FF;

constexpr uint32_t PELS_PER_METER = 2834;  // 72 dots per inch
constexpr uint32_t WRITTEN_PALETTE_ENTRIES = 256;

bool supported_bits(uint32_t bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32; }

// Reads `count` palette entries (blue, green, red, one ignored byte each)
// and keeps the first 256 as 0x00BBGGRR in `table`; the others are read and
// dropped, so that the rows after them are reached. False when the file
// ends first.
bool read_palette(std::FILE* file, uint64_t count, uint32_t* table) {
    uint8_t bytes[256 * 4];
    size_t kept = static_cast<size_t>(std::min<uint64_t>(count, 256));
    if (std::fread(bytes, 4, kept, file) != kept) return false;
    for (size_t i = 0; i < kept; ++i) {
        const uint8_t* e = bytes + 4 * i;
        table[i] = static_cast<uint32_t>(e[2]) | (static_cast<uint32_t>(e[1]) << 8) | (static_cast<uint32_t>(e[0]) << 16);
    }
    uint64_t skip = (count - kept) * 4;
    while (skip > 0) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(skip, sizeof bytes));
        if (std::fread(bytes, 1, n, file) != n) return false;
        skip -= n;
    }
    return true;
}

bool read_masks(std::FILE* file) {
    uint8_t m[12];
    if (std::fread(m, 1, sizeof m, file) != sizeof m) return false;
    return le32_get(m) == RED_MASK && le32_get(m + 4) == GREEN_MASK && le32_get(m + 8) == BLUE_MASK;
}

}  // namespace

int32_t bmp_header_read(std::FILE* file, BmpInfo* info) {
    uint8_t head[BMP_HEADER_SIZE];
    if (std::fseek(file, 0, SEEK_SET) != 0) return rt::ERR_BAD_FILE;
    if (std::fread(head, 1, sizeof head, file) != sizeof head) return rt::ERR_BAD_FILE;
    if (le16_get(head + bmp_field::type) != BMP_SIGNATURE || le32_get(head + bmp_field::info_size) != BMP_INFO_SIZE) {
        return rt::ERR_BAD_FILE;
    }
    uint32_t pixel_offset = le32_get(head + bmp_field::pixel_offset);
    int32_t width = static_cast<int32_t>(le32_get(head + bmp_field::width));
    int32_t height = static_cast<int32_t>(le32_get(head + bmp_field::height));
    uint32_t bits = le16_get(head + bmp_field::bit_count);
    uint32_t compression = le32_get(head + bmp_field::compression);

    if (bits == 15 || bits == 16) return rt::ERR_ILLEGAL;
    if (!supported_bits(bits)) return rt::ERR_BAD_FILE;
    // Compressed rows cannot be read as plain ones; bit fields only in the
    // one 32-bit layout that matches the plain rows.
    bool bit_fields = compression == BMP_BITFIELDS;
    if (compression != BMP_RGB && !(bit_fields && bits == 32)) return rt::ERR_BAD_FILE;
    // Top-down rows (negative height) and negative widths are not read.
    if (width < 0 || height < 0) return rt::ERR_BAD_FILE;

    info->width = static_cast<uint64_t>(width);
    info->height = static_cast<uint64_t>(height);
    info->bits = bits;
    info->compression = compression;
    info->format = bits <= 8    ? BmpRowFormat::index
                   : bits == 24 ? BmpRowFormat::bgr24
                   : bit_fields ? BmpRowFormat::bgrx32
                                : BmpRowFormat::bgra32;
    info->data_bytes = (info->width * bits + 7) / 8;
    info->stored_bytes = bmp_row_padded(info->data_bytes);
    // The row source holds a stored row and, for 1- and 4-bit rows, one
    // index byte per pixel.
    if (info->stored_bytes + (bits < 8 ? info->width : 0) > ROW_STORAGE_LIMIT) return rt::ERR_BAD_FILE;

    // Bit fields: three masks right after the information header, then any
    // palette entries up to the pixel rows.
    uint64_t palette_start = BMP_HEADER_SIZE;
    if (bit_fields) {
        if (!read_masks(file)) return rt::ERR_BAD_FILE;
        palette_start += 12;
    }
    uint64_t entries = pixel_offset > palette_start ? (pixel_offset - palette_start) / 4 : 0;
    if (!read_palette(file, entries, info->palette)) return rt::ERR_BAD_FILE;
    info->palette_size = static_cast<uint32_t>(std::min<uint64_t>(entries, 256));
    return rt::ERR_NONE;
}

bool bmp_header_build(uint8_t* head, uint64_t width, uint64_t height, bool paletted, uint64_t* row_bytes,
                      uint32_t* pixel_offset) {
    uint64_t stored = bmp_row_padded(paletted ? width : 3 * width);
    uint64_t offset = BMP_HEADER_SIZE + (paletted ? 4 * WRITTEN_PALETTE_ENTRIES : 0);
    uint64_t image_size = stored * height;
    if (width > INT32_MAX || height > INT32_MAX || offset + image_size > UINT32_MAX) return false;

    std::fill(head, head + BMP_HEADER_SIZE, uint8_t{0});
    le16_put(head + bmp_field::type, BMP_SIGNATURE);
    le32_put(head + bmp_field::file_size, static_cast<uint32_t>(offset + image_size));
    le32_put(head + bmp_field::pixel_offset, static_cast<uint32_t>(offset));
    le32_put(head + bmp_field::info_size, BMP_INFO_SIZE);
    le32_put(head + bmp_field::width, static_cast<uint32_t>(width));
    le32_put(head + bmp_field::height, static_cast<uint32_t>(height));
    le16_put(head + bmp_field::planes, 1);
    le16_put(head + bmp_field::bit_count, paletted ? 8 : 24);
    le32_put(head + bmp_field::compression, BMP_RGB);
    le32_put(head + bmp_field::image_size, static_cast<uint32_t>(image_size));
    le32_put(head + bmp_field::x_pels_per_meter, PELS_PER_METER);
    le32_put(head + bmp_field::y_pels_per_meter, PELS_PER_METER);
    le32_put(head + bmp_field::colours_used, paletted ? WRITTEN_PALETTE_ENTRIES : 0);
    le32_put(head + bmp_field::colours_important, paletted ? WRITTEN_PALETTE_ENTRIES : 0);
    *row_bytes = stored;
    *pixel_offset = static_cast<uint32_t>(offset);
    return true;
}

}  // namespace gfx
