// Pixel formats and the per-depth routine pointers every drawing operation
// uses. Storage formats by screen depth:
//   1, 2, 4, 8: one byte, a palette index        (mask colour 0)
//   16:         RGB565 word                      (mask colour 0xF81F)
//   32:         0xTTRRGGBB word, top byte kept    (mask: low 24 bits 0xFF00FF)
// Caller colour values: a palette index up to depth 8, 0x00RRGGBB above.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace gfx {

// Reserved colour value: "the operation's default colour". Never converted.
constexpr uint32_t DEFAULT_COLOUR = 0xFEFF00FF;

using ByteFillFn = void (*)(void* destination, int value, size_t count);
using ByteCopyFn = void (*)(void* destination, const void* source, size_t count);
using SpanFillFn = void (*)(void* destination, uint32_t pixel, size_t count);
using SpanCopyFn = void (*)(void* destination, const void* source, size_t count);
using PixelReadFn = uint32_t (*)(int x, int y);
using PixelWriteFn = void (*)(int x, int y, uint32_t pixel);

// Chosen by pixel_routines_select at every screen opening.
extern ByteFillFn byte_fill;    // count bytes of the low byte of value
extern ByteCopyFn byte_copy;    // count bytes, regions do not overlap
extern SpanFillFn span_fill;    // count pixels of the depth
extern SpanCopyFn span_copy;    // count pixels (byte_copy of count * bytes_per_pixel)
extern PixelReadFn pixel_read;  // pixel at column x of line y of the drawing target
extern PixelWriteFn pixel_write;  // no clipping: callers clip

// With 2 bytes per pixel: (blue >> 3) | ((green << 3)
// & 0x07E0) | ((red << 8) & 0xF800); at every other depth: value unchanged.
int32_t pack_rgb(int32_t value, int32_t red, int32_t green, int32_t blue);

// Caller colour to native pixel value of the open screen, masked with
// colour_mask.
uint32_t colour_to_pixel(uint32_t colour);

// RGB565 to 0x00RRGGBB with bit replication.
constexpr uint32_t pixel_to_rgb(uint16_t pixel) {
    uint32_t r5 = (pixel >> 11) & 0x1Fu, g6 = (pixel >> 5) & 0x3Fu, b5 = pixel & 0x1Fu;
    uint32_t r8 = (r5 << 3) | (r5 >> 2), g8 = (g6 << 2) | (g6 >> 4), b8 = (b5 << 3) | (b5 >> 2);
    return (r8 << 16) | (g8 << 8) | b8;
}

// The stored pixel type of a storage format of Bpp bytes per pixel.
template <int Bpp>
using PixelOf = std::conditional_t<Bpp == 1, uint8_t, std::conditional_t<Bpp == 2, uint16_t, uint32_t>>;

// 0, 1 and 2 for 1, 2 and 4 bytes per pixel, -1 for any other value: the
// index of a storage format in tables of per-format routines.
constexpr int format_index(int bytes_per_pixel) {
    return bytes_per_pixel == 1 ? 0 : bytes_per_pixel == 2 ? 1 : bytes_per_pixel == 4 ? 2 : -1;
}

// Chooses the routine pointers for screen->depth and sets the has_mmx bit of
// screen->flags when MMX is used.
void pixel_routines_select();

}  // namespace gfx
