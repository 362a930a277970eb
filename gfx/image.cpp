// Image buffers.
#include "gfx/image.h"

#include <cstdlib>

#include "gfx/pixel_access.h"
#include "gfx/pixel_format.h"
#include "gfx/screen.h"

namespace gfx {

// Packs the bpp field into bits 0..2 and the width above it. For example, bpp 2 and width 640 give
// 2 + 5120 = 5122 (0x1402), stored as bytes 0x02, 0x14. Masking to 16 bits drops any width bits
// above 13.
void image_header_set(ImageHeader* image, uint32_t bpp, uint32_t width, uint32_t height) {
    uint32_t first = (bpp + (width << 3)) & 0xFFFF;
    image->bytes[0] = static_cast<uint8_t>(first);
    image->bytes[1] = static_cast<uint8_t>(first >> 8);
    image->bytes[2] = static_cast<uint8_t>(height);
    image->bytes[3] = static_cast<uint8_t>(height >> 8);
}

uint32_t image_bytes_per_pixel(const ImageHeader* image) {
    uint32_t bpp = image_bpp(image);
    // A nonzero bpp field wins. Only a header of the older form, with bpp 0, depends on which
    // screen is open when it is read.
    if (bpp != 0) return bpp;
    return screen != nullptr ? static_cast<uint32_t>(screen->bytes_per_pixel) : 1;
}

uint64_t image_buffer_bytes(const ImageHeader* image) {
    return 4 + static_cast<uint64_t>(image_width(image)) * image_height(image) * image_bytes_per_pixel(image);
}

ImageHeader* image_create(int32_t width, int32_t height, uint32_t colour) {
    if (screen == nullptr) return nullptr;
    // One unsigned comparison rejects both ends of the width range: width 0 wraps to 0xFFFFFFFF,
    // and a negative width wraps to a huge value. Both then exceed 8190, as does 8192 - 1.
    if (static_cast<uint32_t>(width) - 1 > IMAGE_MAX_WIDTH - 1 || height < 1 ||
        static_cast<uint32_t>(height) > IMAGE_MAX_HEIGHT) {
        return nullptr;
    }
    uint32_t fill;
    if (colour == DEFAULT_COLOUR) {
        // With the default colour, an 8-bit screen fills with index 0. Deeper screens fill with
        // 0xFF00FF converted to the screen's pixel format.
        fill = screen->bytes_per_pixel == 1 ? 0 : colour_to_pixel(0xFF00FF);
    } else {
        fill = colour_to_pixel(colour);
    }
    size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    size_t bytes = 4 + pixels * static_cast<size_t>(screen->bytes_per_pixel);
    auto* image = static_cast<ImageHeader*>(std::malloc(bytes));
    if (image == nullptr) return nullptr;
    // image_pixels is always bytes + 4, so the fill can run before the header is written.
    span_fill(image_pixels(image), fill, pixels);
    image_header_set(image, static_cast<uint32_t>(screen->bytes_per_pixel), static_cast<uint32_t>(width),
                     static_cast<uint32_t>(height));
    return image;
}

void image_destroy(ImageHeader* image) {
    if (image == nullptr) return;
    // The current target is dropped first, so that screen->target never points into freed memory.
    if (screen != nullptr && screen->target == image) target_select(nullptr);
    std::free(image);
}

}  // namespace gfx
