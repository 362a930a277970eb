// MMX byte fill and copy: the odd 1, 2 and 4 bytes first, then 8 bytes per
// step through an MMX register. Results equal the plain routines.
#include <mmintrin.h>

#include <cstdint>
#include <cstring>

#include "gfx/byte_routines.h"

namespace gfx {
namespace {

// The 8-byte steps are written in assembly: left to itself the compiler
// turns a copy through an __m64 value into pairs of 32-bit integer moves.
void copy_eights(uint8_t* d, const uint8_t* s, size_t steps) {
    if (steps == 0) return;
    __asm__ volatile(
        "1:\n\t"
        "movq (%[s]), %%mm0\n\t"
        "movq %%mm0, (%[d])\n\t"
        "add $8, %[s]\n\t"
        "add $8, %[d]\n\t"
        "dec %[n]\n\t"
        "jnz 1b"
        : [s] "+r"(s), [d] "+r"(d), [n] "+r"(steps)
        :
        : "memory", "cc", "mm0");
}

void fill_eights(uint8_t* d, uint32_t word, size_t steps) {
    if (steps == 0) return;
    const uint32_t pair[2] = {word, word};
    __asm__ volatile(
        "movq (%[v]), %%mm0\n\t"
        "1:\n\t"
        "movq %%mm0, (%[d])\n\t"
        "add $8, %[d]\n\t"
        "dec %[n]\n\t"
        "jnz 1b"
        : [d] "+r"(d), [n] "+r"(steps)
        : [v] "r"(pair)
        : "memory", "cc", "mm0");
}

}  // namespace

void byte_copy_mmx(void* destination, const void* source, size_t count) {
    auto* d = static_cast<uint8_t*>(destination);
    auto* s = static_cast<const uint8_t*>(source);
    if (count & 1) {
        *d++ = *s++;
    }
    if (count & 2) {
        std::memcpy(d, s, 2);
        d += 2;
        s += 2;
    }
    if (count & 4) {
        std::memcpy(d, s, 4);
        d += 4;
        s += 4;
    }
    copy_eights(d, s, count >> 3);
    _mm_empty();
}

void byte_fill_mmx(void* destination, int value, size_t count) {
    auto* d = static_cast<uint8_t*>(destination);
    uint32_t word = (value & 0xFF) * 0x01010101u;
    if (count & 1) {
        *d++ = static_cast<uint8_t>(word);
    }
    if (count & 2) {
        std::memcpy(d, &word, 2);
        d += 2;
    }
    if (count & 4) {
        std::memcpy(d, &word, 4);
        d += 4;
    }
    fill_eights(d, word, count >> 3);
    _mm_empty();
}

}  // namespace gfx
