// What the first bytes of a picture say before a decoder sees them: the
// format its signature names, and for PNG and JPEG the size its header
// states. Codecs of the system that allocate a whole picture as they open
// it (the Windows Imaging Component decodes PNG and JPEG pictures whole)
// check this size against their bound first.
#pragma once

#include <cstdint>

#include "gfx/files/byte_source.h"
#include "gfx/files/picture_codec.h"

namespace gfx {

struct PictureHeader {
    // png, jpeg, gif or tiff by the signature; unknown for anything else.
    PictureFormat format;
    // The header was found and states a size of at least 1 x 1: PNG's IHDR,
    // JPEG's first frame header (SOF) before any scan.
    bool sized;
    uint32_t width, height;
};

// Reads the header of the picture whose first byte `source` stands at and
// moves the source back there. Reads only the signature and, for a JPEG,
// the length of each segment before the frame header (at most a few
// hundred of them; the segments themselves are skipped). False when the
// source cannot be moved back.
bool picture_header_read(ByteSource* source, PictureHeader* header);

}  // namespace gfx
