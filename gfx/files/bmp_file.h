// The BMP reader and writer behind image_load and image_save, given the
// bytes those read or the file they created.
#pragma once

#include <cstdint>
#include <cstdio>

#include "gfx/files/byte_source.h"

namespace gfx {

struct ImageHeader;

// Reads the BMP in `source` (its first byte already read) into
// `destination` (null: the screen's work page). Returns the result code of
// image_load.
int32_t bmp_load(ByteSource* source, ImageHeader* destination);

// Writes `source` (null: the work page) to the new `file`. Returns the
// result code of image_save.
int32_t bmp_save(std::FILE* file, ImageHeader* source);
// The same with image_save's SaveOptions::alpha: with `alpha` (and 4 bytes
// per pixel), a 32-bit file with an alpha mask is meant. That writer is not
// here yet: until it is, this writes the file bmp_save(file, source) does.
int32_t bmp_save(std::FILE* file, ImageHeader* source, bool alpha);

}  // namespace gfx
