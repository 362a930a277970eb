// The picture codecs of native (Linux) builds: PNG through libpng, JPEG
// through libjpeg-turbo. Every other picture is "not a picture we read".
#include "gfx/files/picture_codec.h"

namespace gfx {

extern const PictureCodec png_codec;   // codec_png.cpp
extern const PictureCodec jpeg_codec;  // codec_jpeg.cpp

const PictureCodec* const* picture_codecs() {
    static const PictureCodec* const list[] = {&png_codec, &jpeg_codec, nullptr};
    return list;
}

}  // namespace gfx
