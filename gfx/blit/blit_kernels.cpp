// The plain blit kernel sets by storage format, and the choice of the vector
// sets.
#include "gfx/blit/blit_kernels.h"

#include <initializer_list>

namespace gfx::blit {

BlendFunction blend_current = nullptr;

namespace {

template <int Bpp>
constexpr KernelSet plain_set() {
    using P = PixelOf<Bpp>;
    // Initialisers follow KernelSet's field order, so at 1 and 2 bytes alpha_pixel is the copy
    // kernel, and at 1 byte alpha_constant is the transparent kernel; the branches below replace
    // those entries at 2 and 4 bytes.
    KernelSet set{
        bytewise_kernel<Bpp, OpCopy>,
        bytewise_kernel<Bpp, OpInvert>,
        bytewise_kernel<Bpp, OpAnd>,
        bytewise_kernel<Bpp, OpOr>,
        bytewise_kernel<Bpp, OpXor>,
        pixel_kernel<RuleTransparent<P>>,
        bytewise_kernel<Bpp, OpCopy>,
        pixel_kernel<RuleTransparent<P>>,
        pixel_kernel<RuleCustom<P>>,
    };
    if constexpr (Bpp == 2) {
        set.alpha_constant = pixel_kernel<RuleBlend16Constant>;
    } else if constexpr (Bpp == 4) {
        set.alpha_pixel = pixel_kernel<RuleBlend32PerPixel>;
        set.alpha_constant = pixel_kernel<RuleBlend32Constant>;
    }
    return set;
}

// Built at compile time, so vector_sets can read it during any dynamic initialisation without
// depending on static initialisation order.
constexpr KernelSet kPlain[3] = {plain_set<1>(), plain_set<2>(), plain_set<4>()};

}  // namespace

const KernelSet* kernels_plain(int bytes_per_pixel) {
    const int i = format_index(bytes_per_pixel);
    return i < 0 ? nullptr : &kPlain[i];
}

namespace {

// A vector instantiation with the plain set's entries where it has none.
KernelSet completed(const KernelSet& vector, const KernelSet& plain) {
    // Lists every KernelSet field; a field left out here keeps whatever the vector set holds,
    // including null.
    constexpr BlitKernel KernelSet::*entries[] = {&KernelSet::copy,        &KernelSet::invert,
                                                  &KernelSet::bit_and,     &KernelSet::bit_or,
                                                  &KernelSet::bit_xor,     &KernelSet::transparent,
                                                  &KernelSet::alpha_pixel, &KernelSet::alpha_constant,
                                                  &KernelSet::custom};
    KernelSet set = vector;
    for (BlitKernel KernelSet::*entry : entries) {
        // Fills the entries the vector set leaves null: always copy and custom, and at 1 and 2
        // bytes alpha_pixel too, which then becomes the plain copy kernel.
        if (set.*entry == nullptr) set.*entry = plain.*entry;
    }
    return set;
}

struct VectorSets {
    KernelSet mmx[3];
    KernelSet sse2[3];
    // Dereferences the built sets unchecked, relying on 1, 2 and 4 always being accepted.
    VectorSets() {
        for (int bpp : {1, 2, 4}) {
            const int i = format_index(bpp);
            mmx[i] = completed(*kernels_mmx_built(bpp), kPlain[i]);
            sse2[i] = completed(*kernels_sse2_built(bpp), kPlain[i]);
        }
    }
};

const VectorSets& vector_sets() {
    // Built once, on the first call, under C++'s thread-safe initialisation of local statics.
    static const VectorSets sets;
    return sets;
}

}  // namespace

const KernelSet* kernels_for(SimdLevel level, int bytes_per_pixel) {
    const int i = format_index(bytes_per_pixel);
    if (i < 0) return nullptr;
    switch (level) {
        case SimdLevel::plain: return &kPlain[i];
        case SimdLevel::mmx: return &vector_sets().mmx[i];
        // Every level above mmx, including AVX2, takes the SSE2 set.
        default: return &vector_sets().sse2[i];
    }
}

// Reads simd_level() on every call.
const KernelSet* kernels_vector(int bytes_per_pixel) { return kernels_for(simd_level(), bytes_per_pixel); }

}  // namespace gfx::blit
