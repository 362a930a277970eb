/*
 * Test helpers built around the one global gfx::screen: environment variables set and later
 * restored for a scope, reads of the open screen's dirty flags and stored pixels, per-test file
 * names, and the base fixture that opens screens on the null or fake driver. ScreenTest::SetUp
 * closes any open screen, resets the fake drivers, removes KWGFX and installs the three fake
 * drivers as the driver list before a test opens a screen. TearDown closes the screen before
 * dropping those scoped objects, and dropping them restores the environment and the driver list.
 * The pixel and dirty-flag helpers read gfx::screen directly, so they need a screen to be open.
 */
#include "tests/support/screen_fixture.h"

#include <cstdlib>
#include <cstring>

#include "gfx/modes.h"
#include "gfx/pixel_format.h"
#include "gfx/screen.h"
#include "gfx/seams.h"
#include "runtime/runtime.h"

namespace test_support {

void env_set(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // _putenv_s with an empty value removes the variable, so nullopt is passed as "".
    _putenv_s(name, value ? value->c_str() : "");
#else
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
#endif
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is saved only when it is set, so the destructor removes a variable that did
    // not exist before instead of leaving it set to empty.
    if (const char* old = std::getenv(name)) saved_ = old;
    env_set(name, value);
}

ScopedEnv::~ScopedEnv() { env_set(name_.c_str(), saved_); }

void clear_dirty() {
    gfx::ScreenState* s = gfx::screen;
    // One dirty flag per output line: height times scanline_mult flags.
    std::memset(s->dirty, 0, static_cast<size_t>(s->height) * static_cast<size_t>(s->scanline_mult));
}

std::vector<int> dirty_lines() {
    std::vector<int> lines;
    for (int y = 0; y < gfx::screen->height * gfx::screen->scanline_mult; ++y) {
        if (gfx::screen->dirty[y]) lines.push_back(y);
    }
    return lines;
}

uint32_t page_pixel(int x, int y, int page) {
    const gfx::ScreenState* s = gfx::screen;
    if (page < 0) page = s->work_page;
    // Offset: y rows of pitch bytes, plus x pixels of bytes_per_pixel bytes each.
    const uint8_t* p = s->pages[page] + static_cast<size_t>(y) * s->pitch + static_cast<size_t>(x) * s->bytes_per_pixel;
    uint32_t v = 0;
    std::memcpy(&v, p, static_cast<size_t>(s->bytes_per_pixel));  // little-endian, like the pixels
    return v;
}

std::string test_file_name(const std::string& prefix, const std::string& suffix) {
    return prefix + testing::UnitTest::GetInstance()->current_test_info()->name() + suffix;
}

std::vector<int> int_range(int first, int end) {
    std::vector<int> v;
    for (int y = first; y < end; ++y) v.push_back(y);
    return v;
}

std::vector<gfx::SimdLevel> runnable_levels(std::initializer_list<gfx::SimdLevel> levels) {
    std::vector<gfx::SimdLevel> runnable;
    for (gfx::SimdLevel level : levels) {
        if (gfx::cpu_simd_level() >= level) runnable.push_back(level);
    }
    return runnable;
}

void ScreenTest::SetUp() {
    gfx::screen_close();
    fake_reset();
    // KWGFX is removed now and restored when TearDown resets this object.
    kwgfx_ = std::make_unique<ScopedEnv>("KWGFX", std::nullopt);
    drivers_ = std::make_unique<ScopedDriverList>(
        std::vector<const gfx::DisplayDriver*>{fake_driver(0), fake_driver(1), fake_driver(2)});
    gfx::simd_limit(gfx::SimdLevel::avx2);
    rt::error_set(0);
}

void ScreenTest::TearDown() {
    gfx::screen_close();
    // The SIMD limit is set in both SetUp and TearDown, so a test that lowers it cannot affect the
    // next one.
    gfx::simd_limit(gfx::SimdLevel::avx2);
    // The screen is already closed when the driver list is restored, and the environment after it.
    drivers_.reset();
    kwgfx_.reset();
}

void ScreenTest::open_null(int width, int height, int depth, int pages) {
    // This call differs from open_fake only in the fifth argument, -1 here and 0 there; open_fake
    // then asserts that 0 lands on fake_driver(0).
    gfx::screen_res(width, height, depth, pages, -1, 0);
    ASSERT_NE(gfx::screen, nullptr) << "screen " << width << "x" << height << "x" << depth;
}

void ScreenTest::open_fake(int width, int height, int depth, int pages) {
    gfx::screen_res(width, height, depth, pages, 0, 0);
    ASSERT_NE(gfx::screen, nullptr) << "screen " << width << "x" << height << "x" << depth;
    ASSERT_EQ(gfx::screen->driver, fake_driver(0));
}

}  // namespace test_support

// Under AddressSanitizer an allocation that cannot be served returns null
// instead of aborting, so tests can check how the library handles it.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif
