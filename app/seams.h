// Entry points into the tool for its tests: they reach state that the tool
// has no business touching. Not part of the tool's interface.
#pragma once

namespace softglaze {

// The blur window's memory: after `allocations` more allocations succeed,
// the next one fails (and later ones succeed again); negative: none fails.
void blur_memory_fail_after(int allocations);

}  // namespace softglaze
