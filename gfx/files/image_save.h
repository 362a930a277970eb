// Saving the screen's work page or an image buffer to a file: a BMP file
// when the name's extension is "bmp" in any case (8 bits per pixel with the
// 256-entry palette on palette screens, 24 bits otherwise, rows bottom
// first), otherwise a dump that image_load reads back (0xFE, the 32-bit
// little-endian length, the data; for a screen of depth 8 or less the
// palette follows).
#pragma once

#include <cstdint>
#include <string>

namespace gfx {

struct ImageHeader;

// Writes `source` (null: the screen's work page) to the file `name`.
// `length` is used by dumps only: the bytes of the image buffer from its
// header on, or of the work page, to write (never more than the buffer or
// page holds; the length field keeps the value given). The file is written
// beside `name` under a name of its own and takes the name `name` (replacing
// a file of that name) only once it is complete and on the disk: when the
// save fails, `name` is left as it was and nothing else remains. Result,
// also set as the runtime error number: 0 success; 1 no screen open (the
// formats need its pixel format), or a BMP of an image whose header names
// another pixel size than the screen's; 2 the file cannot be created or
// cannot take the name (a folder or a read-only file of that name), or a
// dump of an image with length 0; 3 a write failed.
int32_t image_save(const std::string& name, ImageHeader* source, uint32_t length);

struct PictureMetadata;

// How a picture is written beyond its pixels.
struct SaveOptions {
    // 4-byte pixels: the top byte is alpha and is kept (PNG and TIFF with an
    // alpha channel, BMP at 32 bits with an alpha mask). Otherwise the top
    // byte is ignored and the picture is opaque.
    bool alpha = false;
    // Blocks of metadata to carry where the format and the system's writer
    // allow (may be null).
    const PictureMetadata* metadata = nullptr;
};

// image_save with those options. A BMP name gives a BMP as image_save
// writes it, except with `alpha` on a screen of 4 bytes per pixel: a 32-bit
// file with an alpha mask (the top byte) in a 124-byte (version 5) header.
// Metadata is not carried into BMP files. Any other name: result 1 (no
// writer here), and no file is created.
int32_t image_save(const std::string& name, ImageHeader* source, uint32_t length, const SaveOptions& options);

// True when the text after the last '.' of `name` is "bmp" in any case.
bool image_save_is_bmp_name(const std::string& name);

}  // namespace gfx
