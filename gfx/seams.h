// Entry points into the graphics library for its tests and benchmarks: they
// reach state that programs have no business touching. Not part of the
// library's interface.
#pragma once

#include <cstdint>

#include "gfx/simd_level.h"

namespace gfx {

// Kernels of no wider vector level than `level` are chosen from the next
// choice on (screen opening for the pixel routines, blit kernels and display
// converters; every call for the blur and the file row converters), so that
// every variant the processor runs can be compared on one machine.
// SimdLevel::avx2 lifts the limit.
void simd_limit(SimdLevel level);

// What CPUID and XGETBV told: the highest function, function 1's ECX and
// EDX, function 7's EBX (0 when there is no function 7) and XCR0 (0 when the
// system has not enabled XGETBV).
struct CpuidBits {
    uint32_t highest, ecx1, edx1, ebx7;
    uint64_t xcr0;
};

// The widest vector level those bits allow.
SimdLevel simd_level_of(const CpuidBits& bits);

// The title the next screen opening hands to its driver ("" while none is
// set).
const char* window_title_text();

// Empties the key queue and clears key_posted.
void key_queue_clear();

}  // namespace gfx
