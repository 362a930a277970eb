// The window layer's display thread, ready event and lock, driven under Wine
// through driver hooks of the test's own that make no window: what happens
// when the thread is late, cannot start, or another thread holds the lock.
#include <windows.h>

#include <gtest/gtest.h>

#include "gfx/drivers/driver.h"
#include "gfx/drivers/seams.h"
#include "gfx/drivers/win32_window.h"
#include "gfx/screen.h"
#include "tests/support/screen_fixture.h"

namespace {

using gfx::window_state;

// What the hooks saw, and the gate open_window waits at (null: none).
HANDLE g_open_gate = nullptr;
LONG g_opens = 0, g_closes = 0;

LONG read(LONG& counter) { return InterlockedCompareExchange(&counter, 0, 0); }

int gated_open_window() {
    InterlockedIncrement(&g_opens);
    if (g_open_gate != nullptr) WaitForSingleObject(g_open_gate, INFINITE);
    return 0;
}
void counted_close_window() { InterlockedIncrement(&g_closes); }
void no_paint() {}
void idle_pass() { Sleep(1); }
void idle_display_thread(HANDLE ready) { gfx::window_display_thread(ready, idle_pass); }

int start_layer() {
    return gfx::window_driver_init(gated_open_window, counted_close_window, no_paint, idle_display_thread,
                                   "layer test", 64, 32, 32, 0, 0);
}

class WindowLayer : public test_support::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        g_open_gate = nullptr;
        g_opens = g_closes = 0;
    }
    void TearDown() override {
        if (g_open_gate != nullptr) SetEvent(g_open_gate);
        gfx::window_exit();
        if (g_open_gate != nullptr) CloseHandle(g_open_gate);
        g_open_gate = nullptr;
        gfx::window_ready_timeout_set(gfx::WINDOW_READY_TIMEOUT_MS);
        gfx::window_thread_start_refuse(false);
        ScreenTest::TearDown();
    }
};

TEST_F(WindowLayer, ALateThreadSignalsItsOwnReadyEvent) {
    g_open_gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    gfx::window_ready_timeout_set(50);
    EXPECT_EQ(start_layer(), -1) << "the thread is still opening its window";

    // A handle made now takes the value of any handle closed meanwhile.
    HANDLE mine = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetEvent(g_open_gate);  // the window opens; the thread signals, sees the layer stopping, closes it
    gfx::window_exit();
    EXPECT_EQ(read(g_opens), 1);
    EXPECT_EQ(read(g_closes), 1);
    EXPECT_EQ(window_state.thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(mine, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the late signal reached a handle of someone else";
    CloseHandle(mine);
}

TEST_F(WindowLayer, AThreadThatCannotStartLeavesNoLockBehind) {
    gfx::window_thread_start_refuse(true);
    EXPECT_EQ(start_layer(), -1);
    EXPECT_EQ(window_state.thread, nullptr);
    EXPECT_EQ(read(g_opens), 0);
    // The section made for the thread is deleted again at once, and a
    // deleted section has handed its debug record back.
    EXPECT_EQ(window_state.lock_section.DebugInfo, nullptr);
    gfx::window_exit();
    EXPECT_EQ(window_state.running, 0);

    // The layer starts normally afterwards.
    gfx::window_thread_start_refuse(false);
    EXPECT_EQ(start_layer(), 0);
    EXPECT_EQ(read(g_opens), 1);
    gfx::window_exit();
    EXPECT_EQ(read(g_closes), 1);
}

TEST_F(WindowLayer, SwitchDuringScreenOpeningLeavesThePaletteToTheOpening) {
    // The display thread handles messages while screen opening still waits
    // for the driver's init, so the screen exists without a driver.
    open_null(64, 32, 8);
    ASSERT_EQ(start_layer(), 0);
    const gfx::DisplayDriver* driver = gfx::screen->driver;
    gfx::screen->driver = nullptr;
    window_state.active = 1;
    test_support::clear_dirty();
    LRESULT result = gfx::window_procedure(nullptr, WM_SIZE, SIZE_MAXIMIZED, 0);
    gfx::screen->driver = driver;

    EXPECT_EQ(result, 0);
    EXPECT_EQ(window_state.display_flags & gfx::ScreenFlags::fullscreen, gfx::ScreenFlags::fullscreen);
    EXPECT_EQ(read(g_closes), 1);
    EXPECT_EQ(read(g_opens), 2);
    EXPECT_EQ(test_support::dirty_lines(), test_support::int_range(0, 32));
}

// Another program thread that holds the framebuffer lock by the screen lock
// idiom until told to let go.
struct LockHolder {
    HANDLE taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = nullptr;

    static DWORD WINAPI run(LPVOID self) {
        auto* h = static_cast<LockHolder*>(self);
        gfx::window_lock();
        gfx::screen->flags |= gfx::ScreenState::locked | gfx::ScreenState::lock_owned;
        SetEvent(h->taken);
        WaitForSingleObject(h->done, INFINITE);
        gfx::screen->flags &= ~static_cast<uint32_t>(gfx::ScreenState::locked | gfx::ScreenState::lock_owned);
        gfx::window_unlock();
        return 0;
    }
    void start() {
        thread = CreateThread(nullptr, 0, run, this, 0, nullptr);
        WaitForSingleObject(taken, INFINITE);
    }
    ~LockHolder() {
        SetEvent(done);
        if (thread != nullptr) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        CloseHandle(taken);
        CloseHandle(done);
    }
};

TEST_F(WindowLayer, TitleChangeReleasesOnlyTheLockItsThreadHolds) {
    open_null(64, 32, 32);
    ASSERT_EQ(start_layer(), 0);

    // Held by this thread: released around the caption, held again after.
    gfx::window_lock();
    gfx::window_set_title("mine");
    EXPECT_EQ(window_state.lock_owner, GetCurrentThreadId());
    EXPECT_EQ(window_state.lock_depth, 1);
    gfx::window_unlock();

    // Held by another thread: left alone.
    BOOL entered;
    {
        LockHolder other;
        other.start();
        gfx::window_set_title("theirs");
        entered = TryEnterCriticalSection(&window_state.lock_section);
        if (entered) LeaveCriticalSection(&window_state.lock_section);
    }
    EXPECT_FALSE(entered) << "the title change took the other thread's lock";
}

}  // namespace
