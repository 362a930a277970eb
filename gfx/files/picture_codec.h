// The picture codecs: readers and writers of the picture formats other than
// BMP files and dumps (which keep readers and writers of their own), as the
// system offers them. One constant record per implementation, in one
// ordered list per system:
//   Windows    the Windows Imaging Component (codec_win32.cpp): whatever
//              the system decodes (PNG, JPEG, GIF, TIFF, ICO, TGA, DDS,
//              JPEG XR; HEIF, WebP and AVIF where installed), and PNG,
//              JPEG and TIFF written
//   elsewhere  libpng (codec_png.cpp) and libjpeg-turbo (codec_jpeg.cpp):
//              PNG and JPEG, read and written
//
// Pictures are recognised by their first bytes, never by a name. Every
// codec hands out the first frame (or page) of a picture, rows top row
// first, either as one palette index per byte with the palette, or as 8-bit
// blue, green, red and alpha (BGRA); 16-bit channels come as 8 bits,
// grayscale and CMYK as BGRA. Writers take BGRA rows.
//
// The bytes are untrusted: a codec allocates nothing for pixels before it
// knows the picture's size and has checked it against the caller's bound,
// and a damaged or cut picture is reported, never handed out as complete.
//
// Contract of every slot: callable on any thread; one decoder or encoder is
// used and freed (by its own close) on the thread that opened it, since a
// codec may tie it to that thread's state (COM does). Results are the
// runtime's codes (rt::ERR_NONE, rt::ERR_BAD_FILE) or an ImageFileProblem
// where said. A codec that needs the system's component library (COM on
// Windows) initialises it on the calling thread only where it is not yet,
// in the apartment model the thread already has, and leaves the thread as
// it found it when its decoder or encoder closes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/files/byte_sink.h"
#include "gfx/files/byte_source.h"
#include "gfx/files/image_load.h"
#include "gfx/files/picture_info.h"

namespace gfx {

// A codec's own state of one picture being read or written.
struct PictureDecoder;
struct PictureEncoder;

struct PictureCodec {
    const char* name;

    // ---- Reading ----
    // Opens the picture `source` holds. The source stands at its start,
    // which is the picture's first byte (the byte its offsets count from:
    // a codec may seek within it). On success fills `info` and makes
    // `*decoder`, which reads `source` from then on (the source must
    // outlive it). ImageFileProblem::not_picture when this
    // codec does not read these bytes (nothing else is said of them then);
    // unsupported, damaged or too_large otherwise. A picture of more than
    // `max_pixels` pixels is refused as too_large before any memory is
    // allocated for its pixels.
    ImageFileProblem (*open)(ByteSource* source, uint64_t max_pixels, PictureDecoder** decoder, PictureInfo* info);
    // The next `count` rows into `rows`, `pitch` bytes apart: one index
    // byte per pixel (indexed) or BGRA (alpha 255 where opaque). ERR_NONE,
    // or ERR_BAD_FILE when the data is damaged or cut (rows not read are
    // left as they were; every later call fails too). The call that reads
    // the last row also reads the rest of the picture to its end, so that
    // a file cut after its last row is reported too.
    int32_t (*read_rows)(PictureDecoder* decoder, uint8_t* rows, size_t pitch, uint32_t count);
    void (*close_decoder)(PictureDecoder* decoder);

    // ---- Writing ----
    // True when it writes `format`.
    bool (*writes)(PictureFormat format);
    // Starts a picture of `format` and width x height pixels in `sink`
    // (empty, at its start), with an alpha channel or without; JPEG at
    // quality 95. ERR_NONE with `*encoder` made, or ERR_ILLEGAL (a format it
    // does not write) or ERR_BAD_FILE.
    int32_t (*open_encoder)(ByteSink* sink, PictureFormat format, uint32_t width, uint32_t height, bool alpha,
                            PictureEncoder** encoder);
    // The next `count` rows of BGRA pixels, `pitch` bytes apart (the alpha
    // byte is ignored without an alpha channel). ERR_NONE or ERR_BAD_FILE.
    int32_t (*write_rows)(PictureEncoder* encoder, const uint8_t* rows, size_t pitch, uint32_t count);
    // With `complete`, finishes the picture in the sink (every row must
    // have been written); without, abandons it. Frees the encoder either
    // way. ERR_NONE or ERR_BAD_FILE.
    int32_t (*close_encoder)(PictureEncoder* encoder, bool complete);
};

// The codecs of this system in the order they are tried; ends with null.
const PictureCodec* const* picture_codecs();

// The format named by the extension of `name` (the characters after its
// last dot, any case): "png", "jpg"/"jpeg"/"jpe", "tif"/"tiff", "bmp",
// "gif", ...; unknown for anything else.
PictureFormat picture_format_of_name(const std::string& name);

}  // namespace gfx
