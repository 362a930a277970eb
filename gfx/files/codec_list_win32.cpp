// The picture codecs of Windows builds, in the order they are tried: the
// Windows Imaging Component reads and writes every format the system has.
#include "gfx/files/codec_win32.h"

namespace gfx {

const PictureCodec* const* picture_codecs() {
    static const PictureCodec* const codecs[] = {&wic_codec, nullptr};
    return codecs;
}

}  // namespace gfx
