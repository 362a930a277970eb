// Processor features through CPUID, and the vector level in use.
#include "gfx/simd_level.h"

#include <atomic>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "gfx/seams.h"

namespace gfx {
namespace {

std::atomic<int> g_limit{static_cast<int>(SimdLevel::avx2)};

#if defined(__i386__)
// CPUID exists when bit 21 of EFLAGS (ID) can be toggled.
bool cpuid_available() {
    uint32_t before, after;
    __asm__ volatile(
        "pushfl\n\t"
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl $0x200000, %0\n\t"
        "pushl %0\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %0\n\t"
        "popfl"
        : "=&r"(after), "=&r"(before)
        :
        : "cc");
    return ((after ^ before) & 0x200000u) != 0;
}
#elif defined(__x86_64__)
bool cpuid_available() { return true; }
#endif

#if defined(__i386__) || defined(__x86_64__)
// XCR0, the register states the system saves on a task switch.
uint64_t xcr0() {
    uint32_t low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<uint64_t>(high) << 32) | low;
}
#endif

SimdLevel compute_level() {
#if defined(__i386__) || defined(__x86_64__)
    if (!cpuid_available()) return SimdLevel::plain;
    CpuidBits bits{};
    unsigned int eax, ebx, ecx, edx;
    __cpuid(0, eax, ebx, ecx, edx);
    bits.highest = eax;
    __cpuid(1, eax, ebx, ecx, edx);
    bits.ecx1 = ecx;
    bits.edx1 = edx;
    // XGETBV exists only where the system enabled it (OSXSAVE).
    if ((bits.ecx1 & (1u << 27)) != 0) bits.xcr0 = xcr0();
    if (bits.highest >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        bits.ebx7 = ebx;
    }
    return simd_level_of(bits);
#else
    return SimdLevel::plain;
#endif
}

uint32_t compute_cpu_features() {
#if defined(__i386__) || defined(__x86_64__)
    if (!cpuid_available()) return 0;
    unsigned int eax, ebx, ecx, edx;
    __cpuid(1, eax, ebx, ecx, edx);
    return edx & 0x00FFFFFFu;
#else
    return 0;
#endif
}

}  // namespace

SimdLevel simd_level_of(const CpuidBits& bits) {
    if ((bits.edx1 & (1u << 23)) == 0) return SimdLevel::plain;
    if ((bits.edx1 & (1u << 26)) == 0) return SimdLevel::mmx;
    // AVX2: the AVX instructions (function 1, ECX bit 28) and the AVX2 ones
    // (function 7, EBX bit 5), and the system saving the SSE and AVX
    // register states (OSXSAVE, ECX bit 27, then XCR0 bits 1 and 2). A
    // processor or a virtual machine may offer AVX2's bit without AVX's: no
    // AVX2 then.
    const bool avx = (bits.ecx1 & (1u << 28)) != 0;
    const bool osxsave = (bits.ecx1 & (1u << 27)) != 0;
    const bool saved = (bits.xcr0 & 6) == 6;
    if (bits.highest >= 7 && avx && osxsave && saved && (bits.ebx7 & (1u << 5)) != 0) return SimdLevel::avx2;
    return SimdLevel::sse2;
}

uint32_t cpu_features() {
    static const uint32_t features = compute_cpu_features();
    return features;
}

SimdLevel cpu_simd_level() {
    static const SimdLevel level = compute_level();
    return level;
}

SimdLevel simd_level() {
    int cpu = static_cast<int>(cpu_simd_level());
    int limit = g_limit.load(std::memory_order_relaxed);
    return static_cast<SimdLevel>(cpu < limit ? cpu : limit);
}

const char* simd_level_name(SimdLevel level) {
    switch (level) {
        case SimdLevel::mmx: return "MMX";
        case SimdLevel::sse2: return "SSE2";
        case SimdLevel::avx2: return "AVX2";
        default: return "plain";
    }
}

void simd_limit(SimdLevel level) { g_limit.store(static_cast<int>(level), std::memory_order_relaxed); }

}  // namespace gfx
