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
    // With `described` the header also tells how the pixels come (a PNG
    // whose chunks before its pixel data were read whole; a JPEG whose frame
    // header is followed by a scan): as palette indices (`indexed`: PNG colour type 3, with the
    // palette of PLTE and the alphas of tRNS) and whether some pixel may be
    // less than opaque (PNG colour types 4 and 6, or a tRNS chunk). What a
    // decoder of the picture would say in its PictureInfo, without decoding.
    bool described;
    bool indexed, alpha;
    uint32_t palette_size;
    uint32_t palette[256];  // 0xAARRGGBB
};

// Reads the header of the picture whose first byte `source` stands at and
// moves the source back there. Reads only the signature and the headers:
// for a JPEG the length of each segment before the first scan (at most a
// few hundred of them; the segments themselves are skipped but the frame
// header), for a PNG the chunks before the pixel data (PLTE and tRNS read,
// the others skipped). False when the source cannot be moved back.
bool picture_header_read(ByteSource* source, PictureHeader* header);

}  // namespace gfx
