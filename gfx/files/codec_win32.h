// The picture codec of Windows builds: the Windows Imaging Component.
#pragma once

#include "gfx/files/picture_codec.h"

namespace gfx {

// Reads whatever the system's decoders read (recognised by content), the
// first frame; writes PNG, JPEG (quality 95) and TIFF (to a sink that can
// seek). A decoder or encoder belongs to the thread that opened it: COM
// objects live in that thread's apartment, and its close ends the use of
// COM that its opening began there.
extern const PictureCodec wic_codec;

}  // namespace gfx
