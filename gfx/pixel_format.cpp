// Colour conversion and the per-depth pixel routines.
#include "gfx/pixel_format.h"

#include <cstring>

#include "gfx/byte_routines.h"
#include "gfx/screen.h"
#include "gfx/simd_level.h"

namespace gfx {

// The byte routines start plain so they work before selection; the span and pixel pointers stay
// null until pixel_routines_select runs.
ByteFillFn byte_fill = byte_fill_plain;
ByteCopyFn byte_copy = byte_copy_plain;
SpanFillFn span_fill = nullptr;
SpanCopyFn span_copy = nullptr;
PixelReadFn pixel_read = nullptr;
PixelWriteFn pixel_write = nullptr;

namespace {

// Per-depth routines, one template over the stored pixel type.
template <typename Pixel>
struct PixelRoutines {
    // memcpy needs no alignment of the line; a uint16_t 0xF81F widens to 0x0000F81F. x and y must
    // lie inside the target.
    static uint32_t read(int x, int y) {
        Pixel p;
        std::memcpy(&p, screen->line_ptrs[y] + static_cast<size_t>(x) * sizeof(Pixel), sizeof p);
        return p;
    }
    static void write(int x, int y, uint32_t value) {
        // The cast keeps the low bytes: at depth 16, 0x12345678 stores 0x5678.
        Pixel p = static_cast<Pixel>(value);
        std::memcpy(screen->line_ptrs[y] + static_cast<size_t>(x) * sizeof(Pixel), &p, sizeof p);
    }
    static void fill(void* destination, uint32_t value, size_t count) {
        // One-byte pixels go to byte_fill, which may be the MMX routine; wider pixels are stored
        // one by one.
        if (sizeof(Pixel) == 1) {
            byte_fill(destination, static_cast<int>(value), count);
            return;
        }
        Pixel p = static_cast<Pixel>(value);
        auto* out = static_cast<uint8_t*>(destination);
        for (size_t i = 0; i < count; ++i) std::memcpy(out + i * sizeof(Pixel), &p, sizeof p);
    }
    static void copy(void* destination, const void* source, size_t count) {
        // count is in pixels: 10 pixels at depth 32 pass 40 bytes.
        byte_copy(destination, source, count * sizeof(Pixel));
    }
};

template <typename Pixel>
void select_for() {
    // All four pointers come from one instantiation, so they agree on the pixel size.
    pixel_read = PixelRoutines<Pixel>::read;
    pixel_write = PixelRoutines<Pixel>::write;
    span_fill = PixelRoutines<Pixel>::fill;
    span_copy = PixelRoutines<Pixel>::copy;
}

}  // namespace

void byte_fill_plain(void* destination, int value, size_t count) {
    std::memset(destination, value & 0xFF, count);
}

void byte_copy_plain(void* destination, const void* source, size_t count) {
    // Skipping a zero count keeps memcpy from receiving pointers that may be null.
    if (count != 0) std::memcpy(destination, source, count);
}

int32_t pack_rgb(int32_t value, int32_t red, int32_t green, int32_t blue) {
    if (screen != nullptr && screen->bytes_per_pixel == 2) {
        // For red 0xFF, green 0x80, blue 0x40: 0x08 | 0x0400 | 0xF800 = 0xFC08.
        return (blue >> 3) | ((green << 3) & 0x07E0) | ((red << 8) & 0xF800);
    }
    return value;
}

uint32_t colour_to_pixel(uint32_t colour) {
    uint32_t packed = static_cast<uint32_t>(pack_rgb(static_cast<int32_t>(colour), (colour >> 16) & 0xFF,
                                                     (colour >> 8) & 0xFF, colour & 0xFF));
    // With no screen open the packed value is returned unmasked.
    return screen != nullptr ? packed & screen->colour_mask : packed;
}

void pixel_routines_select() {
    // simd_level honours a test limit, so a limit below mmx gives the plain routines.
    if (simd_level() >= SimdLevel::mmx) {
        byte_copy = byte_copy_mmx;
        byte_fill = byte_fill_mmx;
        if (screen != nullptr) screen->flags |= ScreenState::has_mmx;
    } else {
        byte_copy = byte_copy_plain;
        byte_fill = byte_fill_plain;
        if (screen != nullptr) screen->flags &= ~static_cast<uint32_t>(ScreenState::has_mmx);
    }
    // Without a screen, and for every depth other than 16 and 32, the one-byte routines are used.
    int depth = screen != nullptr ? screen->depth : 8;
    if (depth == 16) {
        select_for<uint16_t>();
    } else if (depth == 32) {
        select_for<uint32_t>();
    } else {
        select_for<uint8_t>();
    }
}

}  // namespace gfx
