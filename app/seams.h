// Entry points into the tool's blur for its tests. Not part of the tool's
// interface.
#pragma once

#include <cstdint>

namespace softglaze {

// quotients[i] = round_half_even(sums[i], n) for window sums below 2^17 and
// counts 2..512, computed with the same vector division that blur_fast
// applies to its whole windows (where the build has it), so that a test can
// prove that division exact for every sum and count.
void divide_row(const int32_t* sums, int32_t* quotients, int32_t count, int32_t n);

}  // namespace softglaze
