// Page selection and copying.
#include <gtest/gtest.h>

#include <cstring>

#include "gfx/image.h"
#include "gfx/modes.h"
#include "gfx/pages.h"
#include "gfx/pixel_access.h"
#include "gfx/screen.h"
#include "tests/support/screen_fixture.h"

namespace {

using gfx::REL_ABSOLUTE;
using gfx::screen;
using test_support::fake_state;
using test_support::clear_dirty;
using test_support::dirty_lines;
using test_support::ScreenTest;

// Exercises page_set and page_copy on fake and null screens, checking page bytes, dirty lines,
// lock balance and the line table. Each test opens a screen through the ScreenTest fixture, writes
// bytes or cells straight into screen->pages or text_cells, then calls the page functions and
// inspects the result. The fake driver counts lock, unlock and flip calls, and dirty_lines reports
// which lines were marked, so clear_dirty must run just before the call being measured. In
// page_copy a -1 source is the work page and a -1 destination the visible page.
class Pages : public ScreenTest {
protected:
    // Counts the lines marked since the last clear_dirty; a copy onto the shown page of a 20-line
    // screen is expected to mark all 20.
    static int dirty_count() { return static_cast<int>(dirty_lines().size()); }
    // Fills pitch * height bytes, so any padding at line ends is filled too; page must be below
    // page_count.
    void fill_page(int page, uint8_t value) {
        std::memset(screen->pages[page], value, static_cast<size_t>(screen->pitch) * screen->height);
    }
};

TEST_F(Pages, DrawOnAHiddenPageThenCopyItIntoView) {
    open_fake(32, 20, 32, 2);
    gfx::page_set(1, 0);
    gfx::pixel_set(nullptr, 4, 6, 0xABCDEF, REL_ABSOLUTE, 0);
    EXPECT_EQ(gfx::pixel_get(nullptr, 4, 6), 0xABCDEF);
    uint32_t on_page0;
    // At 32 bits pixel (4, 6) starts at byte 6 * pitch + 4 * 4 = 6 * pitch + 16; reading pages[0]
    // directly bypasses the work-page routing pixel_get uses.
    std::memcpy(&on_page0, screen->pages[0] + 6 * screen->pitch + 16, 4);
    EXPECT_EQ(on_page0, 0u) << "drawing went to page 1";
    clear_dirty();
    // With work page 1 and visible page 0, (-1, -1) copies page 1 onto page 0, and because the
    // destination is shown every one of its 20 lines is marked.
    gfx::page_copy(-1, -1);
    std::memcpy(&on_page0, screen->pages[0] + 6 * screen->pitch + 16, 4);
    EXPECT_EQ(on_page0, 0xABCDEFu);
    EXPECT_EQ(dirty_count(), 20);
    uint32_t on_page1;
    std::memcpy(&on_page1, screen->pages[1] + 6 * screen->pitch + 16, 4);
    EXPECT_EQ(on_page1, 0xABCDEFu);
    // Lock and unlock counts must match, so the copy leaves the surface unlocked.
    EXPECT_EQ(fake_state(0).lock_calls, fake_state(0).unlock_calls);
}

TEST_F(Pages, CopyOntoItselfDoesNothing) {
    open_fake(32, 20, 32, 2);
    clear_dirty();
    int locks = fake_state(0).lock_calls;
    gfx::page_copy(-1, -1);  // the tool's call: work page is the visible page
    // Source and destination resolve to the same page, so the copy returns before locking or
    // marking anything.
    EXPECT_EQ(dirty_count(), 0);
    EXPECT_EQ(fake_state(0).lock_calls, locks);
}

TEST_F(Pages, OnlyTheClipRectangleIsCopied) {
    open_null(320, 200, 8, 2);
    fill_page(0, 7);
    // The default view covers the whole 320 x 200 screen, so the whole page is copied; at 8 bits
    // pitch equals width and index i is pixel i.
    gfx::page_copy(0, 1);
    for (int i = 0; i < 320 * 200; ++i) ASSERT_EQ(screen->pages[1][i], 7) << i;
    fill_page(0, 9);
    screen->view_x = 10;
    screen->view_y = 5;
    screen->view_w = 20;
    screen->view_h = 3;
    // Now only x 10..29 and y 5..7 come from the refilled page 0; everything else keeps the 7 from
    // the first copy.
    gfx::page_copy(0, 1);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            bool inside = x >= 10 && x < 30 && y >= 5 && y < 8;
            ASSERT_EQ(screen->pages[1][y * 320 + x], inside ? 9 : 7) << x << "," << y;
        }
    }
}

TEST_F(Pages, HiddenCopiesMarkNothing) {
    open_fake(16, 8, 8, 3);
    clear_dirty();
    int locks = fake_state(0).lock_calls;
    fill_page(1, 3);
    // Neither page 1 nor page 2 is shown, so no line is marked; the one lock counted is the one
    // the cell copy takes.
    gfx::page_copy(1, 2);
    EXPECT_EQ(screen->pages[2][5], 3);
    EXPECT_EQ(fake_state(0).lock_calls, locks + 1) << "only the cell copy takes the lock";
    EXPECT_EQ(fake_state(0).unlock_calls, fake_state(0).lock_calls);
    EXPECT_EQ(dirty_count(), 0);
}

TEST_F(Pages, OutOfRangePagesCopyNothing) {
    open_null(16, 8, 8, 2);
    fill_page(0, 4);
    // A two-page screen has no page 5, so neither call copies anything and page 1 keeps its zeroed
    // bytes.
    gfx::page_copy(0, 5);
    gfx::page_copy(5, 1);
    EXPECT_EQ(screen->pages[1][0], 0);
}

TEST_F(Pages, TextCellsFollowThePages) {
    open_null(16, 16, 8, 2);
    // Character 65 with background 2 in cell 3 of page 0's grid; the copy must carry the cell grid
    // along with the pixels.
    screen->text_cells[0][3] = {65, 1, 2};
    gfx::page_copy(0, 1);
    EXPECT_EQ(screen->text_cells[1][3].character, 65u);
    EXPECT_EQ(screen->text_cells[1][3].background, 2u);
}

TEST_F(Pages, PixelsAreCopiedWhenTheTextGridHasNoCells) {
    // What a text_width whose grids could not be allocated leaves: the
    // screen open, its cell buffers gone.
    open_fake(16, 16, 8, 2);
    gfx::text_cells_reset(false);
    ASSERT_EQ(screen->text_cells, nullptr);
    fill_page(0, 6);
    gfx::page_copy(0, 1);
    EXPECT_EQ(screen->pages[1][16 * 16 - 1], 6);
    gfx::page_set(1, 1);
    // Work and visible page are both 1, so copying page 0 to -1 writes page 1, checked through
    // visible_page.
    gfx::page_copy(0, -1);
    EXPECT_EQ(screen->visible_page[0], 6);
    EXPECT_EQ(fake_state(0).lock_calls, fake_state(0).unlock_calls);
}

TEST_F(Pages, FlipPresentsInsteadOfCopying) {
    // Registers one fake driver that can flip, whose counters fake_state(2) reads, for this test's
    // scope.
    test_support::ScopedDriverList flip_drivers({test_support::fake_driver_with_flip(2)});
    gfx::screen_res(16, 16, 32, 2, 0, 0);
    ASSERT_NE(screen, nullptr);
    fill_page(0, 0x11);
    screen->text_cells[0][0] = {66, 0, 0};
    // With a flipping driver the copy presents through flip instead of moving pixels, while the
    // cell grid is still copied.
    gfx::page_copy(0, 1);
    EXPECT_EQ(fake_state(2).flip_calls, 1);
    EXPECT_EQ(screen->pages[1][0], 0) << "pixels are not copied";
    EXPECT_EQ(screen->text_cells[1][0].character, 66u) << "cells are";
    // Even a destination of 5 reaches flip here, unlike the copying path, which ignores page 5.
    gfx::page_copy(0, 5);
    EXPECT_EQ(fake_state(2).flip_calls, 2);
}

TEST_F(Pages, SetChoosesWorkAndVisible) {
    open_fake(16, 8, 8, 2);
    struct Step {
        int work, visible;
        int expect_work, expect_visible;
        bool all_dirty;
    } steps[] = {
        {1, -1, 1, 0, false}, {-1, 1, 1, 1, true}, {1, 1, 1, 1, false},  // already visible: dirty untouched
        {-1, -1, 0, 0, true}, {2, -1, 0, 0, false},                     // out of range: nothing changes
    };
    // Steps run in order on one screen: (1, -1) sets work 1 and keeps visible 0; (-1, 1) keeps
    // work 1 and shows page 1, marking all 8 lines; (-1, -1) puts both back on page 0; (2, -1)
    // names a missing page and changes nothing.
    for (const auto& step : steps) {
        clear_dirty();
        gfx::page_set(step.work, step.visible);
        EXPECT_EQ(screen->work_page, step.expect_work) << step.work << "," << step.visible;
        EXPECT_EQ(screen->visible_page, screen->pages[step.expect_visible]) << step.work << "," << step.visible;
        EXPECT_EQ(dirty_count(), step.all_dirty ? 8 : 0) << step.work << "," << step.visible;
        // After every step the line table points at the work page's rows: row 3 starts 3 * 16
        // bytes in, pitch 16 at 8 bits.
        EXPECT_EQ(screen->line_ptrs[3], screen->pages[screen->work_page] + 3 * 16);
    }
}

TEST_F(Pages, WorkPageChangeWhileAnImageIsTheTarget) {
    open_null(16, 8, 8, 2);
    gfx::ImageHeader* image = gfx::image_create(4, 4, 0);
    gfx::target_select(image);
    gfx::page_set(1, -1);
    // While an image is the target, the line table is the image's and page_set leaves it alone; it
    // is rebuilt for work page 1 only once the screen is selected again.
    EXPECT_EQ(screen->line_ptrs[0], gfx::image_pixels(image)) << "the image's line table stays";
    gfx::target_select(nullptr);
    EXPECT_EQ(screen->line_ptrs[0], screen->pages[1]);
    gfx::image_destroy(image);
}

}  // namespace
