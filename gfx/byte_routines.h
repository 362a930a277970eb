// The byte fill and copy routines behind byte_fill and byte_copy, in both
// variants: plain, and MMX (pixel_format_mmx.cpp, built with -mmmx) for a
// processor that has it. pixel_routines_select picks one pair; both give
// the same bytes.
#pragma once

#include <cstddef>

namespace gfx {

void byte_fill_plain(void* destination, int value, size_t count);
void byte_copy_plain(void* destination, const void* source, size_t count);
void byte_fill_mmx(void* destination, int value, size_t count);
void byte_copy_mmx(void* destination, const void* source, size_t count);

}  // namespace gfx
