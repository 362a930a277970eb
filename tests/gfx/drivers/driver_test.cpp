// The driver records of this build.
#include <gtest/gtest.h>

#include <string>

#include "gfx/drivers/driver.h"

namespace {

// The null driver fills in only lock, unlock and set_palette, and leaves every other operation
// null, so callers must check those before calling them. The three calls at the end only show that
// they return.
TEST(NullDriver, HasOnlyTheAlwaysCalledOperations) {
    const gfx::DisplayDriver& d = gfx::null_driver;
    EXPECT_STREQ(d.name, "Null");
    EXPECT_NE(d.lock, nullptr);
    EXPECT_NE(d.unlock, nullptr);
    EXPECT_NE(d.set_palette, nullptr);
    EXPECT_EQ(d.init, nullptr);
    EXPECT_EQ(d.exit, nullptr);
    EXPECT_EQ(d.wait_vsync, nullptr);
    EXPECT_EQ(d.get_mouse, nullptr);
    EXPECT_EQ(d.set_mouse, nullptr);
    EXPECT_EQ(d.set_window_title, nullptr);
    EXPECT_EQ(d.fetch_modes, nullptr);
    EXPECT_EQ(d.flip, nullptr);
    d.lock();
    d.set_palette(5, 1, 2, 3);
    d.unlock();
}

TEST(VsyncSleep, OneFrameAtTheRateOrSixteenMillisecondsWhenUnknown) {
    // 0 and 1 are both "the hardware's default" as Windows reports rates.
    const int cases[][2] = {{0, 16}, {1, 16}, {-5, 16}, {2, 500}, {60, 16}, {75, 13}, {144, 6}};
    // Rates above 1 give 1000 divided by the rate, rounded down: 2 Hz gives 500, 60 gives 16, 75
    // gives 13 and 144 gives 6. Rates of 1 or less give 16.
    for (const auto& c : cases) EXPECT_EQ(gfx::vsync_sleep_ms(c[0]), c[1]) << c[0] << " Hz";
}

TEST(DriverList, EveryListedDriverCanBeOpenedAndClosed) {
    int count = 0;
    // driver_list ends at a null pointer. Each entry needs a name and all five operations the
    // window drivers open and close with, and none may be the null driver.
    for (const gfx::DisplayDriver* const* d = gfx::driver_list; *d != nullptr; ++d, ++count) {
        EXPECT_NE((*d)->name, nullptr);
        EXPECT_NE((*d)->init, nullptr) << (*d)->name;
        EXPECT_NE((*d)->exit, nullptr) << (*d)->name;
        EXPECT_NE((*d)->lock, nullptr) << (*d)->name;
        EXPECT_NE((*d)->unlock, nullptr) << (*d)->name;
        EXPECT_NE((*d)->set_palette, nullptr) << (*d)->name;
        EXPECT_NE(std::string((*d)->name), "Null");
    }
#ifndef _WIN32
    // Outside Windows the list holds only its terminating null.
    EXPECT_EQ(count, 0) << "the native build has no window drivers";
#endif
}

}  // namespace
