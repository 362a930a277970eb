// Saving the screen's work page or an image buffer to a file, in the format
// the name's extension names (any case):
//   png              PNG, 8 bits per channel, RGB (RGBA with
//                    SaveOptions::alpha), through the system's codec
//   jpg, jpeg, jpe   JPEG at quality 95, through the system's codec
//   tif, tiff        TIFF, through the system's codec (Windows only)
//   bmp              BMP: 8 bits per pixel with the 256-entry palette on
//                    palette screens, 24 bits otherwise, rows bottom first
//   anything else    a dump that image_load reads back (0xFE, the 32-bit
//                    little-endian length, the data; for a screen of depth
//                    8 or less the palette follows)
// The codecs write the colours of the pixels (a palette screen's through
// its palette) whatever the screen's depth.
// Codecs by system: Windows (the Windows Imaging Component) writes PNG, JPEG
// and TIFF; Linux (libpng, libjpeg-turbo) PNG and JPEG.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/files/picture_info.h"

namespace gfx {

struct ImageHeader;

// Writes `source` (null: the screen's work page) to the file `name` (UTF-8).
// `length` is used by dumps only: the bytes of the image buffer from its
// header on, or of the work page, to write (never more than the buffer or
// page holds; the length field keeps the value given). The file is written
// beside `name` under a name of its own and takes the name `name` (replacing
// a file of that name) only once it is complete and on the disk: when the
// save fails, `name` is left as it was and nothing else remains. Result,
// also set as the runtime error number: 0 success; 1 no screen open (the
// formats need its pixel format), a BMP or codec picture of an image whose
// header names another pixel size than the screen's, a format this system
// has no writer for (TIFF on Linux; no file is created then), or a picture
// of 0 pixels or larger than the format holds for a codec; 2 the file
// cannot be created or cannot take the name (a folder or a read-only file
// of that name), or a dump of an image with length 0; 3 a write failed.
int32_t image_save(const std::string& name, ImageHeader* source, uint32_t length);

struct PictureMetadata;

// How a picture is written beyond its pixels.
struct SaveOptions {
    // 4-byte pixels: the top byte is alpha and is kept (PNG and TIFF with an
    // alpha channel, BMP at 32 bits with an alpha mask). Otherwise the top
    // byte is ignored and the picture is opaque. JPEG has no alpha.
    bool alpha = false;
    // Blocks of metadata (picture_metadata.h) to carry into a PNG or JPEG
    // result (may be null): EXIF into either, the colour blocks into the
    // format they came from. Other formats carry none.
    const PictureMetadata* metadata = nullptr;
    // The format to write, whatever the name's extension says (a BMP under
    // a name ending in ".bitmap", say): bmp, png, jpeg or tiff; `unknown`
    // (the default) chooses by the extension.
    PictureFormat format = PictureFormat::unknown;
};

// image_save with those options; image_save without them is this with
// SaveOptions{}.
int32_t image_save(const std::string& name, ImageHeader* source, uint32_t length, const SaveOptions& options);

// True when the text after the last '.' of `name` is "bmp" in any case.
bool image_save_is_bmp_name(const std::string& name);

}  // namespace gfx
