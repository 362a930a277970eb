// Runs out of memory on purpose: this test program's operator new fails once
// when armed, so that the code under test meets std::bad_alloc where the
// heap can throw it.
#pragma once

namespace test_support {

// After `allocations` more successful calls of operator new (on any
// thread), the next one throws std::bad_alloc; later ones succeed again.
void allocation_fails_after(int allocations);

// Disarms it.
void allocations_succeed();

}  // namespace test_support
