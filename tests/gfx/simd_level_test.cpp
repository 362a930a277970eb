// The vector level from what the processor and the system say.
#include "gfx/simd_level.h"

#include <gtest/gtest.h>

#include "gfx/seams.h"

namespace {

// Feeds hand-built CPUID and XCR0 values to simd_level_of and checks that each vector level is
// granted only when every level beneath it and every bit it rests on are present. CpuidBits holds,
// in order, the highest CPUID function, function 1's ECX and EDX, function 7's EBX, and XCR0. AVX2
// needs function 7, OSXSAVE and AVX, the AVX2 bit and both XCR0 bits of 6; lacking any one gives
// SSE2, and SSE2 without MMX gives plain.
TEST(SimdLevel, EachLevelNeedsEveryBitItRestsOn) {
    constexpr uint32_t MMX = 1u << 23, SSE2 = 1u << 26;  // function 1, EDX
    constexpr uint32_t OSXSAVE = 1u << 27, AVX = 1u << 28;  // function 1, ECX
    constexpr uint32_t AVX2 = 1u << 5;                      // function 7, EBX
    constexpr uint64_t SSE_AVX_STATE = 6;                   // XCR0
    struct Case {
        const char* what;
        gfx::CpuidBits bits;
        gfx::SimdLevel level;
    } cases[] = {
        {"nothing", {1, 0, 0, 0, 0}, gfx::SimdLevel::plain},
        {"MMX", {1, 0, MMX, 0, 0}, gfx::SimdLevel::mmx},
        {"SSE2 without MMX", {1, 0, SSE2, 0, 0}, gfx::SimdLevel::plain},
        {"SSE2", {1, 0, MMX | SSE2, 0, 0}, gfx::SimdLevel::sse2},
        {"everything", {7, OSXSAVE | AVX, MMX | SSE2, AVX2, SSE_AVX_STATE}, gfx::SimdLevel::avx2},
        {"AVX2 without AVX", {7, OSXSAVE, MMX | SSE2, AVX2, SSE_AVX_STATE}, gfx::SimdLevel::sse2},
        {"AVX2 without OSXSAVE", {7, AVX, MMX | SSE2, AVX2, SSE_AVX_STATE}, gfx::SimdLevel::sse2},
        {"AVX state not saved", {7, OSXSAVE | AVX, MMX | SSE2, AVX2, 2}, gfx::SimdLevel::sse2},
        {"no function 7", {6, OSXSAVE | AVX, MMX | SSE2, AVX2, SSE_AVX_STATE}, gfx::SimdLevel::sse2},
        {"AVX without AVX2", {7, OSXSAVE | AVX, MMX | SSE2, 0, SSE_AVX_STATE}, gfx::SimdLevel::sse2},
    };
    for (const auto& c : cases) EXPECT_EQ(gfx::simd_level_of(c.bits), c.level) << c.what;
}

}  // namespace
