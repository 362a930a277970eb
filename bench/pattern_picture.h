// The picture the image file benchmarks load and save: 4000 x 3000, red
// x * 7, green y * 5, blue x + y, each modulo 256. bench/bmp_variants.py and
// bench/pillow_bmp_timing.py draw the same pattern.
#pragma once

#include <cstdint>

#include "gfx/image.h"

namespace bench {

constexpr int32_t kPictureWidth = 4000;
constexpr int32_t kPictureHeight = 3000;

// Fills a 32-bit image of kPictureWidth x kPictureHeight with the pattern,
// top bytes 0.
inline void fill_pattern(gfx::ImageHeader* image) {
    uint8_t* p = gfx::image_pixels(image);
    for (uint32_t y = 0; y < kPictureHeight; ++y) {
        for (uint32_t x = 0; x < kPictureWidth; ++x, p += 4) {
            p[0] = static_cast<uint8_t>(x + y);
            p[1] = static_cast<uint8_t>(y * 5);
            p[2] = static_cast<uint8_t>(x * 7);
            p[3] = 0;
        }
    }
}

}  // namespace bench
