// operator new and delete of the test program, over malloc and free, with
// one failure that a test can arm.
#include "tests/app/failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace test_support {
namespace {

// -1 means disarmed; a value n >= 0 is the number of successful allocations left before the one
// that fails.
std::atomic<int> g_left{-1};

void* allocate(std::size_t size) {
    int left = g_left.load();
    // The decrement happens only while armed. Armed with 2, two calls succeed, the third sees 0
    // and throws, and the counter ends at -1, so only one allocation fails.
    while (left >= 0 && !g_left.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 0) throw std::bad_alloc();
    // Size 0 asks malloc for one byte, so operator new still returns a distinct non-null pointer.
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void allocation_fails_after(int allocations) { g_left.store(allocations); }

void allocations_succeed() { g_left.store(-1); }

}  // namespace test_support

void* operator new(std::size_t size) { return test_support::allocate(size); }
void* operator new[](std::size_t size) { return test_support::allocate(size); }
// The nothrow forms turn the armed failure into a null result.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return test_support::allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
