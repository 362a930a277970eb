// The BMP writer: an 8-bit file with the 256-entry palette for screens with
// 1 byte per pixel, a 24-bit file otherwise; rows bottom first, each padded
// with zero bytes to a multiple of 4.
#include <algorithm>
#include <cstdlib>

#include "gfx/files/bmp_file.h"
#include "gfx/files/bmp_header.h"
#include "gfx/files/bmp_row_converters.h"
#include "gfx/image.h"
#include "gfx/screen.h"
#include "runtime/runtime.h"

namespace gfx {
namespace {

constexpr uint64_t WRITE_BLOCK = 1u << 20;  // bytes of rows written at once

// The pixels to write: an image's, or the work page's.
struct SourceRows {
    uint64_t width;
    uint64_t height;
    const uint8_t* pixels;
    uint64_t pitch;
};

// False for an image made for another pixel size than the screen's: its
// rows hold fewer bytes than they would be read with.
bool source_rows(const ImageHeader* source, SourceRows* rows) {
    ScreenState* s = screen;
    uint32_t bytes_per_pixel = static_cast<uint32_t>(s->bytes_per_pixel);
    if (source == nullptr) {
        *rows = {static_cast<uint64_t>(s->width), static_cast<uint64_t>(s->height), s->pages[s->work_page],
                 static_cast<uint64_t>(s->pitch)};
        return true;
    }
    uint32_t bpp = image_bpp(source);
    if (bpp != 0 && bpp != bytes_per_pixel) return false;
    uint64_t width = image_width(source);
    *rows = {width, image_height(source), image_pixels(source), width * bytes_per_pixel};
    return true;
}

// The 256 palette entries as blue, green, red, 0 from the screen's
// 0x00BBGGRR entries.
bool write_palette(std::FILE* file) {
    uint8_t entries[4 * 256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t e = screen->palette[i];
        entries[4 * i] = static_cast<uint8_t>(e >> 16);
        entries[4 * i + 1] = static_cast<uint8_t>(e >> 8);
        entries[4 * i + 2] = static_cast<uint8_t>(e);
        entries[4 * i + 3] = 0;
    }
    return std::fwrite(entries, 1, sizeof entries, file) == sizeof entries;
}

// Encodes the rows, bottom one first, into a block of several and writes
// them together. The padding bytes after each row's pixels are never
// written, so stay 0; three spare bytes follow the block.
int32_t write_rows(std::FILE* file, const SourceRows& rows, uint64_t row_bytes, RowEncoder encode) {
    uint64_t block_rows =
        row_bytes == 0 ? 1 : std::max<uint64_t>(1, std::min<uint64_t>(rows.height, WRITE_BLOCK / row_bytes));
    auto* block = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(block_rows * row_bytes) + 3, 1));
    if (block == nullptr) return rt::ERR_BAD_FILE;
    int32_t result = rt::ERR_NONE;
    uint64_t y = rows.height;
    while (y > 0 && result == rt::ERR_NONE) {
        uint64_t n = std::min(block_rows, y);
        for (uint64_t k = 0; k < n; ++k) {
            --y;
            encode(rows.pixels + static_cast<size_t>(y * rows.pitch), block + static_cast<size_t>(k * row_bytes),
                   static_cast<size_t>(rows.width));
        }
        size_t bytes = static_cast<size_t>(n * row_bytes);
        if (std::fwrite(block, 1, bytes, file) != bytes) result = rt::ERR_BAD_FILE;
    }
    std::free(block);
    return result;
}

}  // namespace

int32_t bmp_save(std::FILE* file, ImageHeader* source) {
    ScreenState* s = screen;
    if (s == nullptr) return rt::ERR_ILLEGAL;
    SourceRows rows;
    if (!source_rows(source, &rows)) return rt::ERR_ILLEGAL;
    RowEncoder encode = bmp_row_encoder(s->bytes_per_pixel);
    if (encode == nullptr) return rt::ERR_ILLEGAL;

    bool paletted = s->bytes_per_pixel == 1;
    uint8_t head[BMP_HEADER_SIZE];
    uint64_t row_bytes;
    uint32_t pixel_offset;
    if (!bmp_header_build(head, rows.width, rows.height, paletted, &row_bytes, &pixel_offset)) {
        return rt::ERR_BAD_FILE;  // no size field could hold it
    }
    if (std::fwrite(head, 1, sizeof head, file) != sizeof head) return rt::ERR_BAD_FILE;
    if (paletted && !write_palette(file)) return rt::ERR_BAD_FILE;
    return write_rows(file, rows, row_bytes, encode);
}

// The call point of image_save's SaveOptions::alpha for BMP files: the
// 32-bit writer with an alpha mask goes here.
int32_t bmp_save(std::FILE* file, ImageHeader* source, bool alpha) {
    (void)alpha;
    return bmp_save(file, source);
}

}  // namespace gfx
