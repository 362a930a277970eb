// The SSE2 instantiation of the vector blit kernels (built with -msse2).
#include "gfx/blit/blit_kernels_vector.h"

namespace gfx::blit {
namespace {

using Ops = simd::Sse2Ops;
constexpr KernelSet kSse2[3] = {vector::kernel_set<Ops, 1>(), vector::kernel_set<Ops, 2>(),
                                vector::kernel_set<Ops, 4>()};

}  // namespace

const KernelSet* kernels_sse2_built(int bytes_per_pixel) {
    const int i = format_index(bytes_per_pixel);
    return i < 0 ? nullptr : &kSse2[i];
}

}  // namespace gfx::blit
