// Which vector instruction sets the processor has, and which the library
// uses. Kernels of every level are built into every program (each in files
// compiled for its instruction set: *_mmx.cpp, *_sse2.cpp, *_avx2.cpp) and
// chosen once at run time, so a program runs on any x86 processor and uses
// the widest instructions the one it runs on has.
#pragma once

#include <cstdint>

namespace gfx {

// Vector instruction sets, each a superset of the one before.
enum class SimdLevel : int { plain = 0, mmx = 1, sse2 = 2, avx2 = 3 };

// CPUID function 1 EDX bits 0..23 (no MMX bit when there is no CPUID),
// computed on the first call and cached.
uint32_t cpu_features();

// The MMX feature bit of cpu_features().
constexpr uint32_t CPU_FEATURE_MMX = 1u << 23;

// The widest level the processor runs; AVX2 only where the system also
// saves the 256-bit registers. Computed on the first call and cached.
SimdLevel cpu_simd_level();

// The level the library's kernels are chosen by: cpu_simd_level(), or less
// where a test has set a limit.
SimdLevel simd_level();

// "plain", "MMX", "SSE2", "AVX2".
const char* simd_level_name(SimdLevel level);

}  // namespace gfx
