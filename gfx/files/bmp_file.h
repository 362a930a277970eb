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

// Writes `source` (null: the work page) to the new `file`; with `alpha` on
// a screen of 4 bytes per pixel as a 32-bit file with an alpha mask (the top
// byte). Returns the result code of image_save.
int32_t bmp_save(std::FILE* file, ImageHeader* source, bool alpha = false);

}  // namespace gfx
