// Entry points into the graphics library for its tests and benchmarks: they
// reach state that programs have no business touching. Not part of the
// library's interface.
#pragma once

#include "gfx/simd_level.h"

namespace gfx {

// Kernels of no wider vector level than `level` are chosen from the next
// choice on (screen opening for the pixel routines, blit kernels and display
// converters; every call for the blur and the file row converters), so that
// every variant the processor runs can be compared on one machine.
// SimdLevel::avx2 lifts the limit.
void simd_limit(SimdLevel level);

// The title the next screen opening hands to its driver ("" while none is
// set).
const char* window_title_text();

// Empties the key queue and clears key_posted.
void key_queue_clear();

}  // namespace gfx
