// What a picture file holds, as far as its headers tell: its format, its
// size, whether its pixels are palette indices and whether some may be less
// than opaque. Filled by picture_probe (image_load.h) and by the picture
// codecs (picture_codec.h).
#pragma once

#include <cstdint>

namespace gfx {

// The formats the library knows of by name, read by our own readers or by
// a codec. `other` is a picture a codec reads that has no name here.
enum class PictureFormat { unknown, bmp, dump, png, jpeg, gif, tiff, ico, tga, dds, jpeg_xr, heif, webp, avif, other };

// What the first frame of a picture holds, as far as its headers tell.
struct PictureInfo {
    PictureFormat format;
    uint32_t width, height;
    bool indexed;            // rows come as one palette index per byte
    uint32_t palette_size;   // indexed: entries in `palette`
    uint32_t palette[256];   // indexed: 0xAARRGGBB (alpha 255 where opaque)
    bool alpha;              // some pixel may be less than opaque: an alpha channel, PNG's tRNS,
                             // a GIF's transparent index
};

}  // namespace gfx
