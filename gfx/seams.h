// Entry points into the graphics library for its tests and benchmarks: they
// reach state that programs have no business touching. Not part of the
// library's interface.
#pragma once

namespace gfx {

// With `force`, screen opening chooses the plain routines, blit kernels and
// display converters even on a processor with vector instructions, so that
// both variants can be compared on one machine.
void simd_force_plain(bool force);

// The title the next screen opening hands to its driver ("" while none is
// set).
const char* window_title_text();

// Empties the key queue and clears key_posted.
void key_queue_clear();

}  // namespace gfx
