// The Windows window layer: class registration, the display thread frame,
// the window procedure and the shared driver operations.
#include "gfx/drivers/win32_window.h"

#include <cstring>

#include "gfx/drivers/driver.h"
#include "gfx/drivers/seams.h"
#include "gfx/screen.h"
#include "gfx/text/key_translate.h"
#include "gfx/text/keys.h"

namespace gfx {

// The one record shared by the program's threads and the display thread. window_driver_init zeroes
// it before every open, so no field keeps its value across an exit and a new init.
WindowState window_state;

// refresh_key_state walks these rows until the first row whose scancode is 0, so the all-zero row
// must stay last. A non-zero third column names a second virtual key that also counts as this key
// being down, such as VK_NUMPAD8 for the row of VK_UP.
const uint8_t scancode_table[87][3] = {
    {0x01, VK_ESCAPE, 0},     {0x02, '1', 0},          {0x03, '2', 0},
    {0x04, '3', 0},           {0x05, '4', 0},          {0x06, '5', 0},
    {0x07, '6', 0},           {0x08, '7', 0},          {0x09, '8', 0},
    {0x0A, '9', 0},           {0x0B, '0', 0},          {0x0C, VK_OEM_MINUS, VK_SUBTRACT},
    {0x0D, VK_OEM_PLUS, 0},   {0x0E, VK_BACK, 0},      {0x0F, VK_TAB, 0},
    {0x10, 'Q', 0},           {0x11, 'W', 0},          {0x12, 'E', 0},
    {0x13, 'R', 0},           {0x14, 'T', 0},          {0x15, 'Y', 0},
    {0x16, 'U', 0},           {0x17, 'I', 0},          {0x18, 'O', 0},
    {0x19, 'P', 0},           {0x1A, VK_OEM_4, 0},     {0x1B, VK_OEM_6, 0},
    {0x1C, VK_RETURN, 0},     {0x1D, VK_CONTROL, 0},   {0x1E, 'A', 0},
    {0x1F, 'S', 0},           {0x20, 'D', 0},          {0x21, 'F', 0},
    {0x22, 'G', 0},           {0x23, 'H', 0},          {0x24, 'J', 0},
    {0x25, 'K', 0},           {0x26, 'L', 0},          {0x27, VK_OEM_1, 0},
    {0x28, VK_OEM_7, 0},      {0x29, VK_OEM_3, 0},     {0x2A, VK_SHIFT, 0},
    {0x2B, VK_OEM_5, 0},      {0x2C, 'Z', 0},          {0x2D, 'X', 0},
    {0x2E, 'C', 0},           {0x2F, 'V', 0},          {0x30, 'B', 0},
    {0x31, 'N', 0},           {0x32, 'M', 0},          {0x33, VK_OEM_COMMA, 0},
    {0x34, VK_OEM_PERIOD, 0}, {0x35, VK_OEM_2, VK_DIVIDE}, {0x36, VK_SHIFT, 0},
    {0x37, VK_MULTIPLY, 0},   {0x38, VK_MENU, 0},      {0x39, VK_SPACE, 0},
    {0x3A, VK_CAPITAL, 0},    {0x3B, VK_F1, 0},        {0x3C, VK_F2, 0},
    {0x3D, VK_F3, 0},         {0x3E, VK_F4, 0},        {0x3F, VK_F5, 0},
    {0x40, VK_F6, 0},         {0x41, VK_F7, 0},        {0x42, VK_F8, 0},
    {0x43, VK_F9, 0},         {0x44, VK_F10, 0},       {0x45, VK_NUMLOCK, 0},
    {0x46, VK_SCROLL, 0},     {0x47, VK_HOME, VK_NUMPAD7}, {0x48, VK_UP, VK_NUMPAD8},
    {0x49, VK_PRIOR, VK_NUMPAD9}, {0x4B, VK_LEFT, VK_NUMPAD4}, {0x4D, VK_RIGHT, VK_NUMPAD6},
    {0x4E, VK_ADD, 0},        {0x4F, VK_END, VK_NUMPAD1}, {0x50, VK_DOWN, VK_NUMPAD2},
    {0x51, VK_NEXT, VK_NUMPAD3}, {0x52, VK_INSERT, VK_NUMPAD0}, {0x53, VK_DELETE, VK_DECIMAL},
    {0x57, VK_F11, 0},        {0x58, VK_F12, 0},       {0x7D, VK_LWIN, 0},
    {0x7E, VK_RWIN, 0},       {0x7F, VK_APPS, 0},      {0, 0, 0},
};

namespace {

// The key's own character, from the system's keyboard layout.
uint16_t own_character_from_layout(int virtual_key) {
    // Installed as key_own_character by window_init. MAPVK_VK_TO_CHAR gives the unshifted
    // character in the low word, and the cast to 16 bits drops the high flag bits.
    return static_cast<uint16_t>(MapVirtualKeyA(static_cast<UINT>(virtual_key), MAPVK_VK_TO_CHAR));
}

// How often window_exit posts WM_CANCELMODE while the display thread runs.
constexpr DWORD kCancelRepeatMs = 100;

// Changed only by window_ready_timeout_set, and read by the wait in window_init, so a new value
// applies from the next init.
DWORD g_ready_timeout_ms = WINDOW_READY_TIMEOUT_MS;
// When set, start_display_thread fails the way CreateThread would, with a last error, and
// window_init takes its no-thread path.
bool g_refuse_thread_start = false;

// The event handle travels through the LPVOID parameter. The display_thread hook must already be
// set, which window_driver_init does before window_init starts the thread.
DWORD WINAPI thread_start(LPVOID ready) {
    window_state.display_thread(static_cast<HANDLE>(ready));
    return 0;
}

HANDLE start_display_thread(HANDLE ready) {
    if (g_refuse_thread_start) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return CreateThread(nullptr, 0, thread_start, ready, 0, nullptr);
}

// Bit 7 of a key's byte means the key is down. The low bit, the toggle state of Caps Lock and the
// like, is ignored.
bool key_is_down(const BYTE* keys, int virtual_key) { return (keys[virtual_key] & 0x80) != 0; }

// Window <-> full screen: reopen the window in the other mode, or back in
// the old one when that fails; then send the palette again and redraw.
void fullscreen_switch() {
    WindowState& w = window_state;
    if (w.display_flags & ScreenFlags::no_switch) return;
    // The close runs before the flag flips, so the driver's close_window tears down what was built
    // for the mode in use.
    w.close_window();
    w.display_flags ^= ScreenFlags::fullscreen;
    // If the other mode cannot be opened, its partial objects are closed and the old mode is
    // opened again.
    if (w.open_window() != 0) {
        w.close_window();
        w.display_flags ^= ScreenFlags::fullscreen;
        w.open_window();
    }
    // While the screen is being opened its driver is not set yet; opening
    // sends the palette itself once it is.
    if (screen != nullptr && screen->driver != nullptr) {
        for (int i = 0; i < 256; ++i) {
            // Entries hold red in bits 0–7, green in bits 8–15 and blue in bits 16–23. For
            // example, 0x00FF8000 gives r 0x00, g 0x80, b 0xFF. Going through set_palette marks
            // the palette changed for the next pass.
            uint32_t e = screen->palette[i];
            screen->driver->set_palette(i, e & 0xFF, (e >> 8) & 0xFF, (e >> 16) & 0xFF);
        }
    }
    // The reopened window shows nothing yet, so every row is queued for the next pass.
    window_mark_all_dirty();
    // Set directly, so mouse reads and key refreshes work at once, whatever activation messages
    // the close and reopen produced.
    w.active = 1;
}

// A key-down message: extended keys go into the queue here; characters
// come through WM_CHAR.
int32_t key_down_message(WPARAM wparam, LPARAM lparam) {
    // Bits 16–23 of lparam hold the hardware scancode, its low word holds the repeat count and bit
    // 24 the extended-key flag.
    int virtual_key = LOWORD(wparam);
    int scancode = static_cast<int>((lparam >> 16) & 0xFF);
    int repeat = LOWORD(lparam);
    BYTE keys[256];
    GetKeyboardState(keys);
    // Modifiers come from the whole keyboard state at this moment, not from the message.
    int modifiers = 0;
    if (key_is_down(keys, VK_SHIFT) || key_is_down(keys, VK_LSHIFT) || key_is_down(keys, VK_RSHIFT))
        modifiers |= KEYMOD_SHIFT;
    if (key_is_down(keys, VK_CONTROL) || key_is_down(keys, VK_LCONTROL)) modifiers ^= KEYMOD_CTRL;
    if (key_is_down(keys, VK_RCONTROL)) modifiers ^= KEYMOD_RIGHT_CTRL;
    if (key_is_down(keys, VK_MENU) || key_is_down(keys, VK_LMENU)) modifiers ^= KEYMOD_ALT;
    if (key_is_down(keys, VK_RMENU)) modifiers ^= KEYMOD_RIGHT_ALT;
    if (lparam & (1 << 24)) modifiers |= KEYMOD_EXTENDED;

    int character = 0;
    // MapVirtualKeyA sets bit 31 for a dead key. Such keys skip ToAscii, and their character stays
    // 0.
    if ((MapVirtualKeyA(static_cast<UINT>(virtual_key), MAPVK_VK_TO_CHAR) & 0x80000000u) == 0) {
        WORD out = 0;
        // ToAscii returns 1 only for a single character; 0 or 2 leave character at 0.
        if (ToAscii(static_cast<UINT>(virtual_key), static_cast<UINT>(scancode), keys, &out, 0) == 1) {
            character = static_cast<signed char>(out & 0xFF);
        }
    }
    int32_t code = key_translate(character, scancode, virtual_key, modifiers);
    // Only codes above 255 are queued here, once per repeat. Codes of 255 and below are left to
    // the WM_CHAR path, so a character is not queued twice.
    if (code > 255) {
        for (int i = 0; i < repeat; ++i) key_queue_push(code);
    }
    return code;
}

// A character message: from the ANSI code page to code page 437.
void character_message(WPARAM wparam, LPARAM lparam) {
    // Only the low byte of wparam is used. If either conversion fails, that ANSI byte is queued
    // unchanged.
    char ansi = static_cast<char>(wparam & 0xFF);
    unsigned char result = static_cast<unsigned char>(ansi);
    wchar_t wide = 0;
    char converted[4] = {0, 0, 0, 0};
    if (MultiByteToWideChar(CP_ACP, 0, &ansi, 1, &wide, 1) == 1 &&
        WideCharToMultiByte(437, 0, &wide, 1, converted, sizeof converted, nullptr, nullptr) >= 1) {
        result = static_cast<unsigned char>(converted[0]);
    }
    // A message with a repeat count of 3 queues the byte three times.
    int repeat = LOWORD(lparam);
    for (int i = 0; i < repeat; ++i) key_queue_push(result);
}

}  // namespace

// Runs on the display thread, so the window is created there and its messages arrive on that
// thread's queue, which process_messages drains in each pass.
void window_display_thread(HANDLE ready, void (*pass)()) {
    WindowState& w = window_state;
    // On failure the thread ends without SetEvent, so the wait in window_init sees the thread
    // handle instead and returns -1.
    if (w.open_window() != 0) {
        w.close_window();
        return;
    }
    SetEvent(ready);
    w.active = 1;
    while (w.running == 1) pass();
    // close_window runs here, on the thread that created the window, because DestroyWindow must be
    // called from that thread.
    w.close_window();
}

void window_mark_all_dirty() {
    dirty_mark(0, window_state.display_height);
}

int window_init(const char* title, int width, int height, int depth, int refresh, int32_t flags) {
    WindowState& w = window_state;
    OSVERSIONINFOA version;
    std::memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    // For example, version 5.1 gives 5 * 256 + 1 = 1281.
    w.os_version = static_cast<int>(version.dwMajorVersion * 256 + version.dwMinorVersion);

    // The registered message is how other threads ask window_procedure, on the display thread, to
    // call ShowCursor.
    w.cursor_message = RegisterWindowMessageA("KW mouse cursor");
    w.cursor_visible = 1;

    // The screen saver is switched off while the layer runs. Its earlier setting is kept so
    // window_exit can restore it.
    BOOL saver = FALSE;
    SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &saver, 0);
    w.saved_screensaver = saver ? 1 : 0;
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, 0);

    w.instance = GetModuleHandleA(nullptr);
    // The prefix takes 11 bytes, the title at most 127 and the terminator 1, which gives the 139
    // bytes of class_name. A longer title is cut.
    std::strcpy(w.class_name, "kwgfxclass_");
    std::strncat(w.class_name, title != nullptr ? title : "", 127);
    // Only the pointer is kept, so the title string must outlive the window.
    w.title_text = title;
    w.display_width = width;
    w.display_height = height;
    w.display_depth = depth;
    w.requested_refresh = refresh;
    w.display_flags = flags;
    key_own_character = own_character_from_layout;

    WNDCLASSA& c = w.window_class;
    std::memset(&c, 0, sizeof c);
    c.lpfnWndProc = window_procedure;
    c.hInstance = w.instance;
    c.lpszClassName = w.class_name;
    c.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // The program's own icon resource when it has one, otherwise the stock application icon.
    c.hIcon = LoadIconA(w.instance, "KW_PROGRAM_ICON");
    if (c.hIcon == nullptr) c.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    c.style = CS_HREDRAW | CS_VREDRAW | ((flags & ScreenFlags::opengl) ? CS_OWNDC : 0);
    RegisterClassA(&c);

    w.mouse_buttons = 0;
    w.mouse_wheel = 0;
    // Set before the thread starts, so the display thread's loop condition already holds at its
    // first check.
    InterlockedExchange(&w.running, 1);

    // OpenGL gets no thread, lock or event. window_exit skips their cleanup because thread is
    // null.
    if (flags & ScreenFlags::opengl) {
        w.thread = nullptr;
        return 0;
    }

    InitializeCriticalSection(&w.lock_section);
    // The event stays open until window_exit has seen the thread end: a
    // thread that opens its window after the wait below gave up still
    // signals it, and a handle closed here could by then name another object.
    w.ready_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    w.thread = w.ready_event != nullptr ? start_display_thread(w.ready_event) : nullptr;
    if (w.thread == nullptr) {
        // No thread: nothing will use the lock or the event.
        if (w.ready_event != nullptr) CloseHandle(w.ready_event);
        w.ready_event = nullptr;
        DeleteCriticalSection(&w.lock_section);
        return -1;
    }
    // WAIT_OBJECT_0 means the event fired and the window exists. WAIT_OBJECT_0 + 1 (the thread
    // ended first), WAIT_TIMEOUT and WAIT_FAILED all give -1.
    HANDLE both[2] = {w.ready_event, w.thread};
    if (WaitForMultipleObjects(2, both, FALSE, g_ready_timeout_ms) != WAIT_OBJECT_0) {
        // The thread ended (its window could not be opened) or did not
        // signal in time; the caller's exit waits for it.
        return -1;
    }
    // Raised only once the window exists.
    SetThreadPriority(w.thread, THREAD_PRIORITY_ABOVE_NORMAL);
    return 0;
}

int window_driver_init(int (*open_window)(), void (*close_window)(), void (*paint_window)(),
                       void (*display_thread)(HANDLE ready), const char* title, int width, int height, int depth,
                       int refresh, int32_t flags) {
    // Hooks, handles, flags and the lock depth all start at zero or null on every init.
    std::memset(&window_state, 0, sizeof window_state);
    if (flags & ScreenFlags::opengl) return -1;
    WindowState& w = window_state;
    w.open_window = open_window;
    w.close_window = close_window;
    w.paint_window = paint_window;
    w.display_thread = display_thread;
    // For example, a depth of 4 opens as 8.
    return window_init(title, width, height, depth < 8 ? 8 : depth, refresh, flags);
}

void window_exit() {
    WindowState& w = window_state;
    // Also returns when driver init refused OpenGL, because the zeroed record left running at 0.
    if (w.running == 0) return;
    InterlockedExchange(&w.running, 0);
    if (w.thread != nullptr) {
        // The thread leaves its loop within one pass, unless a modal loop
        // holds it inside the window procedure (the system menu, a move or
        // a resize): WM_CANCELMODE to its window ends that. It is posted
        // again while the thread runs, for a loop entered after the last
        // one. A thread still opening its window finishes that first.
        // Never ended from outside: a thread killed there would leave the
        // display mode changed, DirectInput acquired or a system lock held.
        do {
            // Read through a volatile pointer, so each round reloads the handle that the display
            // thread sets and clears as it opens and closes its window.
            HWND window = *static_cast<HWND volatile*>(&w.window);
            if (window != nullptr) PostMessageA(window, WM_CANCELMODE, 0, 0);
        } while (WaitForSingleObject(w.thread, kCancelRepeatMs) == WAIT_TIMEOUT);
        CloseHandle(w.thread);
        w.thread = nullptr;
        CloseHandle(w.ready_event);
        w.ready_event = nullptr;
        DeleteCriticalSection(&w.lock_section);
    }
    // Runs for OpenGL too, which has no thread.
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, static_cast<UINT>(w.saved_screensaver), nullptr, 0);
    UnregisterClassA(w.class_name, w.instance);
}

// A critical section lets the owning thread enter again. lock_depth counts the nesting, and
// lock_owner is recorded on the first entry for window_set_title to read.
void window_lock() {
    WindowState& w = window_state;
    EnterCriticalSection(&w.lock_section);
    if (w.lock_depth++ == 0) w.lock_owner = GetCurrentThreadId();
}

void window_unlock() {
    WindowState& w = window_state;
    // The owner is cleared while the section is still held, so the next thread to enter never sees
    // the old owner.
    if (--w.lock_depth == 0) w.lock_owner = 0;
    LeaveCriticalSection(&w.lock_section);
}

void window_set_palette(int index, int r, int g, int b) {
    // The casts keep the low 8 bits, so 256 would become 0.
    if (index < 0 || index > 255) return;
    PALETTEENTRY& e = window_state.palette_entries[index];
    e.peRed = static_cast<BYTE>(r);
    e.peGreen = static_cast<BYTE>(g);
    e.peBlue = static_cast<BYTE>(b);
    e.peFlags = PC_NOCOLLAPSE;
    // Only marks the change; the display thread copies the entries into its colour table on its
    // next pass.
    window_state.palette_changed = 1;
}

void window_wait_vsync() {
    Sleep(static_cast<DWORD>(vsync_sleep_ms(screen != nullptr ? screen->refresh_rate : 0)));
}

int window_get_mouse(int* x, int* y, int* wheel, int* buttons) {
    WindowState& w = window_state;
    // Returns -1 when the program is inactive or the cursor is outside, and the outputs are then
    // left untouched.
    if (!w.active) return -1;
    POINT p;
    if (!GetCursorPos(&p)) return -1;
    // In full screen the picture sits picture_top rows down. With picture_top 40 and cursor y 30,
    // y becomes -10 and is clamped to 0.
    if (w.display_flags & ScreenFlags::fullscreen) {
        p.y -= w.picture_top;
        p.x = p.x < 0 ? 0 : (p.x >= w.display_width ? w.display_width - 1 : p.x);
        p.y = p.y < 0 ? 0 : (p.y >= w.display_height ? w.display_height - 1 : p.y);
    } else {
        ScreenToClient(w.window, &p);
        // A windowed cursor outside the client area gives -1 rather than a clamped point.
        if (p.x < 0 || p.x >= w.display_width || p.y < 0 || p.y >= w.display_height) return -1;
    }
    *x = p.x;
    *y = p.y;
    *wheel = w.mouse_wheel;
    *buttons = w.mouse_buttons;
    return 0;
}

void window_set_mouse(int x, int y, int cursor) {
    WindowState& w = window_state;
    // A negative x leaves the cursor where it is. y is clamped, so 1000 with a display_height of
    // 480 gives 479.
    if (x >= 0) {
        POINT p;
        p.x = x < w.display_width - 1 ? x : w.display_width - 1;
        p.y = y < 0 ? 0 : (y > w.display_height - 1 ? w.display_height - 1 : y);
        if (w.display_flags & ScreenFlags::fullscreen) {
            p.y += w.picture_top;
        } else {
            ClientToScreen(w.window, &p);
        }
        SetCursorPos(p.x, p.y);
    }
    // A cursor of 0 hides, a positive value shows and a negative one leaves the cursor alone.
    // cursor_visible stops repeated requests, since each ShowCursor call moves a counter.
    if (cursor == 0 && w.cursor_visible) {
        PostMessageA(w.window, w.cursor_message, 0, 0);
        w.cursor_visible = 0;
    } else if (cursor > 0 && !w.cursor_visible) {
        PostMessageA(w.window, w.cursor_message, 1, 0);
        w.cursor_visible = 1;
    }
}

void window_set_title(const char* title) {
    WindowState& w = window_state;
    // The window's messages are handled by the display thread only while it
    // holds the lock, so the caption must be set with the lock released:
    // what this thread holds of it. Another program thread's hold is left to
    // that thread (the caption waits for it).
    const DWORD self = GetCurrentThreadId();
    // For example, a caller that locked twice sees held at 2. It leaves twice, sets the caption,
    // enters twice again and restores depth 2 and its ownership.
    const int held = w.thread != nullptr && w.lock_owner == self ? w.lock_depth : 0;
    if (held > 0) {
        w.lock_depth = 0;
        w.lock_owner = 0;
        for (int i = 0; i < held; ++i) LeaveCriticalSection(&w.lock_section);
    }
    SetWindowTextA(w.window, title);
    if (held > 0) {
        for (int i = 0; i < held; ++i) EnterCriticalSection(&w.lock_section);
        w.lock_owner = self;
        w.lock_depth = held;
    }
}

// Takes effect at the next window_init.
void window_ready_timeout_set(uint32_t milliseconds) { g_ready_timeout_ms = milliseconds; }

void window_thread_start_refuse(bool refuse) { g_refuse_thread_start = refuse; }

void process_messages() {
    MSG message;
    // The null test comes before every peek, because a null window handle would make PeekMessageA
    // take messages of any window of the thread.
    while (window_state.window != nullptr && PeekMessageA(&message, window_state.window, 0, 0, PM_REMOVE)) {
        // TranslateMessage turns key-down messages into the WM_CHAR messages that
        // character_message handles.
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void refresh_key_state() {
    if (screen == nullptr) return;
    BYTE keys[256];
    if (!GetKeyboardState(keys)) return;
    // Steps three bytes per row and stops at scancode 0. key_state is indexed by scancode.
    for (const uint8_t* row = scancode_table[0]; row[0] != 0; row += 3) {
        bool down = key_is_down(keys, row[1]) || (row[2] != 0 && key_is_down(keys, row[2]));
        screen->key_state[row[0]] = down ? 1 : 0;
    }
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    WindowState& w = window_state;
    // cursor_message is 0 until window_init sets it, and RegisterWindowMessageA returns 0 on
    // failure, so the extra test keeps 0 from matching.
    if (message == w.cursor_message && message != 0) {
        ShowCursor(static_cast<BOOL>(wparam));
        return 0;
    }
    switch (message) {
        case WM_SYSKEYDOWN:
            if (!w.active) break;
            // Bit 29 of lparam is set while Alt is held, so Alt+Enter switches modes and goes no
            // further.
            if (wparam == VK_RETURN && (lparam & (1 << 29))) {
                fullscreen_switch();
                return 0;
            }
            // Other keys pressed with Alt go on to key_down_message like ordinary keys.
            [[fallthrough]];
        case WM_KEYDOWN: {
            int32_t code = key_down_message(wparam, lparam);
            // Returning 0 for F10, Alt and the close request keeps DefWindowProcA from seeing
            // these keys.
            if (wparam == VK_F10 || wparam == VK_MENU || code == KEY_CLOSE_REQUEST) return 0;
            break;
        }
        case WM_SIZE:
            // Maximizing the window is taken as a request for full screen.
            if (wparam == SIZE_MAXIMIZED && w.active) {
                fullscreen_switch();
                return 0;
            }
            break;
        case WM_CHAR:
            // Only byte values are converted; larger wparam values are dropped.
            if (wparam <= 255) character_message(wparam, lparam);
            break;
        case WM_PAINT:
            if (w.paint_window != nullptr) w.paint_window();
            break;
        case WM_CLOSE:
            // The close box only queues a code for the program, and returning 0 keeps
            // DefWindowProcA from destroying the window.
            key_queue_push(KEY_CLOSE_REQUEST);
            return 0;
        case WM_ACTIVATEAPP:
            // key_state and the mouse buttons are cleared, so keys and buttons released while
            // another program had focus do not stay down. Every row is then drawn again.
            w.active = wparam != 0;
            if (screen != nullptr) std::memset(screen->key_state, 0, 128);
            w.mouse_buttons = 0;
            window_mark_all_dirty();
            break;
        case WM_LBUTTONDOWN: w.mouse_buttons |= 1; break;
        case WM_LBUTTONUP: w.mouse_buttons &= ~1; break;
        case WM_RBUTTONDOWN: w.mouse_buttons |= 2; break;
        case WM_RBUTTONUP: w.mouse_buttons &= ~2; break;
        case WM_MBUTTONDOWN: w.mouse_buttons |= 4; break;
        case WM_MBUTTONUP: w.mouse_buttons &= ~4; break;
        case WM_MOUSEWHEEL:
            // Each message moves the count one notch, whatever the size of the delta. The delta
            // sits in the high word of wparam, so the int32_t sign is the delta's sign: -120 gives
            // -1.
            if (w.os_version > 0x409) w.mouse_wheel += static_cast<int32_t>(wparam) > 0 ? 1 : -1;
            break;
        default:
            break;
    }
    // Messages that only break out of the switch still reach DefWindowProcA.
    return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace gfx
