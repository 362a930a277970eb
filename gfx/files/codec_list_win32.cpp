// The picture codecs of the Windows build. The Windows Imaging Component
// codec (codec_win32.cpp, listed in CMakeLists.txt beside this file) joins
// the list here; until it does, every picture other than a BMP or a dump is
// "not a picture we read".
#include "gfx/files/picture_codec.h"

namespace gfx {

const PictureCodec* const* picture_codecs() {
    static const PictureCodec* const list[] = {nullptr};
    return list;
}

}  // namespace gfx
