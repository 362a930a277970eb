// The dump reader and writer behind image_load and image_save, given the
// bytes those read or the file they created.
#pragma once

#include <cstdint>
#include <cstdio>

#include "gfx/files/byte_source.h"

namespace gfx {

struct ImageHeader;

// Reads a dump from `source`, which stands just after its first byte `kind`
// (0xFE long form, 0xFD short form), into `destination` (null: the work
// page). Returns the result code of image_load.
int32_t dump_load(ByteSource* source, int kind, ImageHeader* destination);

// Writes `length` bytes of `source` (null: the work page, then the palette
// at depths up to 8) to the new `file`. Returns the result code of
// image_save.
int32_t dump_save(std::FILE* file, ImageHeader* source, uint32_t length);

}  // namespace gfx
