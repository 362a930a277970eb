// Screen modes, screen opening and closing, the driver search and the
// window title.
#include "gfx/modes.h"
#include "gfx/seams.h"

#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gfx/drivers/blitters.h"
#include "gfx/drivers/driver.h"
#include "gfx/hooks.h"
#include "gfx/palette.h"
#include "gfx/pixel_format.h"
#include "gfx/screen.h"
#include "gfx/text/builtin_data.h"
#include "runtime/runtime.h"

namespace gfx {
namespace {

const FontInfo* const F8 = &builtin_fonts[2];
const FontInfo* const F14 = &builtin_fonts[1];
const FontInfo* const F16 = &builtin_fonts[0];
const PaletteInfo* const P256 = &builtin_palettes[0];
const PaletteInfo* const P64 = &builtin_palettes[1];
const PaletteInfo* const P16 = &builtin_palettes[2];
const PaletteInfo* const P2 = &builtin_palettes[3];

// Indexed by mode number; mode 0 (text) has no row.
const ModeInfo kModes[MODE_MAX + 1] = {
    {-1, 0, 0, 1, nullptr, nullptr, 0, 0},  // 0: text mode
    {320, 200, 2, 1, P16, F8, 40, 25},
    {640, 200, 1, 2, P16, F8, 80, 25},
    {-1, 0, 0, 1, nullptr, nullptr, 0, 0},
    {-1, 0, 0, 1, nullptr, nullptr, 0, 0},
    {-1, 0, 0, 1, nullptr, nullptr, 0, 0},
    {-1, 0, 0, 1, nullptr, nullptr, 0, 0},
    {320, 200, 4, 1, P16, F8, 40, 25},
    {640, 200, 4, 2, P16, F8, 80, 25},
    {640, 350, 4, 1, P64, F14, 80, 25},
    {640, 350, 1, 1, P2, F14, 80, 25},
    {640, 480, 1, 1, P2, F16, 80, 30},
    {640, 480, 4, 1, P256, F16, 80, 30},
    {320, 200, 8, 1, P256, F8, 40, 25},
    {320, 240, 8, 1, P256, F8, 40, 30},
    {400, 300, 8, 1, P256, F8, 50, 37},
    {512, 384, 8, 1, P256, F16, 64, 24},
    {640, 400, 8, 1, P256, F16, 80, 25},
    {640, 480, 8, 1, P256, F16, 80, 30},
    {800, 600, 8, 1, P256, F16, 100, 37},
    {1024, 768, 8, 1, P256, F16, 128, 48},
    {1280, 1024, 8, 1, P256, F16, 160, 64},
};

// Holds at most 127 characters plus a terminating zero. g_title stays null until a title is set,
// which lets the first opening fall back to the executable's name.
char g_title_buffer[128];
const char* g_title = nullptr;
// Ensures screen_close is added as an exit handler only once, however many screens are opened.
bool g_close_registered = false;

// Mode 0, and modes 3 and 4, close any screen and return to the text console instead of building a
// pixel buffer.
bool is_text_mode(int mode) { return mode == 0 || mode == 3 || mode == 4; }

// These are the depths screen_res accepts. Depth 15 is later stored as 16, and depth 24 as 32.
bool is_free_size_depth(int depth) {
    return depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

// Releases every buffer of a screen record and the record itself.
void screen_free(ScreenState* s) {
    // The record comes from calloc, and both the page array and its slots are calloc'd. A record
    // abandoned halfway by allocate_buffers therefore holds only null or valid pointers, and free
    // ignores the nulls.
    if (s == nullptr) return;
    if (s->pages != nullptr) {
        for (int p = 0; p < s->page_count; ++p) std::free(s->pages[p]);
        std::free(s->pages);
    }
    std::free(s->line_ptrs);
    std::free(s->palette);
    std::free(s->base_colours);
    std::free(s->palette_map);
    std::free(s->dirty);
    std::free(s->key_state);
    std::free(s);
}

// Takes the open screen down: its driver, its cells, its buffers.
void dismantle() {
    ScreenState* s = screen;
    if (s == nullptr) return;
    // The driver is shut down while the buffers it may read still exist.
    if (s->driver != nullptr && s->driver->exit != nullptr) s->driver->exit();
    text_cells_reset(false);
    // The global is cleared before the record is freed, so nothing reached through `screen` sees
    // freed memory.
    screen = nullptr;
    screen_free(s);
}

// Allocates the pages and bookkeeping arrays of a record whose width,
// height, pitch, page_count and scanline_mult are set. False when a size
// overflows or an allocation fails; the caller then frees the record.
bool allocate_buffers(ScreenState* s) {
    // There is one page of height x pitch bytes and one dirty byte per displayed line. For
    // example, mode 2 (640x200, scanline_mult 2) needs 400 dirty bytes.
    uint64_t page_bytes = static_cast<uint64_t>(s->height) * static_cast<uint64_t>(s->pitch);
    uint64_t dirty_bytes = static_cast<uint64_t>(s->height) * static_cast<uint64_t>(s->scanline_mult);
    // Rejects an empty page, sizes above half the address space, and a line-pointer table whose
    // byte count would overflow size_t.
    if (page_bytes == 0 || page_bytes > SIZE_MAX / 2 || dirty_bytes > SIZE_MAX / 2 ||
        static_cast<uint64_t>(s->height) > SIZE_MAX / sizeof(uint8_t*)) {
        return false;
    }
    // calloc leaves every page slot null, so a later page that fails to allocate leaves nothing
    // for screen_free to misread.
    s->pages = static_cast<uint8_t**>(std::calloc(static_cast<size_t>(s->page_count), sizeof(uint8_t*)));
    if (s->pages == nullptr) return false;
    for (int p = 0; p < s->page_count; ++p) {
        s->pages[p] = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(page_bytes), 1));
        if (s->pages[p] == nullptr) return false;
    }
    s->visible_page = s->pages[0];
    s->line_ptrs = static_cast<uint8_t**>(std::calloc(static_cast<size_t>(s->height), sizeof(uint8_t*)));
    s->dirty = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(dirty_bytes), 1));
    s->palette = static_cast<uint32_t*>(std::calloc(256, sizeof(uint32_t)));
    s->base_colours = static_cast<uint32_t*>(std::calloc(256, sizeof(uint32_t)));
    s->palette_map = static_cast<uint8_t*>(std::calloc(16, 1));
    s->key_state = static_cast<uint8_t*>(std::calloc(128, 1));
    // The expansion table is a global rather than part of the record. Each failure path in
    // screen_set_mode frees it separately.
    expansion_table = static_cast<uint32_t*>(std::malloc(512 * sizeof(uint32_t)));
    if (s->line_ptrs == nullptr || s->dirty == nullptr || s->palette == nullptr ||
        s->base_colours == nullptr || s->palette_map == nullptr || s->key_state == nullptr ||
        expansion_table == nullptr) {
        return false;
    }
    // The work page starts as page 0, so the drawing row table points at the displayed page's
    // rows.
    line_table_fill(s->line_ptrs, s->visible_page, s->pitch, s->height);
    return true;
}

void default_title() {
    std::string name = rt::exe_name();
    size_t dot = name.rfind('.');
    // Cuts at the last dot only: "game.exe" becomes "game", and "a.b.exe" becomes "a.b". A name
    // with no dot is kept whole.
    if (dot != std::string::npos) name.resize(dot);
    window_title(name);
}

// Case-insensitive, so KWGFX=NULL also selects the null driver.
bool same_name(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Tries init with the requested rate, then with the default rate; the
// driver's exit follows every failed init.
bool try_driver(const DisplayDriver* d, const ScreenState* s, int refresh, int flags) {
    // The driver is told the displayed height. In mode 2 that is 200 x 2 = 400 lines.
    int height = s->height * s->scanline_mult;
    if (d->init(g_title, s->width, height, s->depth, refresh, flags) == 0) return true;
    d->exit();
    if (d->init(g_title, s->width, height, s->depth, 0, flags) == 0) return true;
    d->exit();
    return false;
}

// The driver search steered by KWGFX: with the variable set, a pass over the
// named driver alone, then all, then the named one, then all with the
// full-screen bit flipped; without it, all drivers, then all flipped.
const DisplayDriver* choose_driver(const ScreenState* s, int refresh, int flags) {
    // Only a flags value equal to no_display alone skips the search. The same bit combined with
    // others does not.
    if (flags == ScreenFlags::no_display) return &null_driver;
    const char* wanted = std::getenv("KWGFX");
    if (wanted != nullptr && same_name(wanted, "null")) return &null_driver;
    int passes = wanted != nullptr ? 4 : 2;
    while (passes > 0) {
        for (const DisplayDriver* const* d = driver_list; *d != nullptr; ++d) {
            // With KWGFX set, the even-numbered passes (4 and 2) skip every driver not named by
            // it. Passes 3 and 1 try all drivers.
            if (wanted != nullptr && passes % 2 == 0 && !same_name((*d)->name, wanted)) continue;
            if (try_driver(*d, s, refresh, flags)) return *d;
        }
        // With KWGFX set, the flip happens only after pass 2, so pass 1 alone runs with the
        // flipped full-screen bit. Without KWGFX, it flips after pass 2 for the single remaining
        // pass.
        if (wanted == nullptr || passes == 2) flags ^= ScreenFlags::fullscreen;
        --passes;
    }
    return nullptr;
}

// Resets the runtime's text view to the whole grid and, with a screen,
// puts the cursor at row 1, column 1.
void reset_text_view() {
    int first = 0, last = 0;
    rt::text_view_set(0, 0);
    rt::text_view_get(&first, &last);  // the console's rows, 25 when it has none
    // The row read back after clearing the view becomes the end of the new view, which starts at
    // row 1.
    rt::text_view_set(1, last);
    if (rt::hooks.hook_view_update != nullptr) rt::hooks.hook_view_update(1, last);
    if (screen != nullptr) {
        if (screen->text_cols >= 1 && screen->text_rows >= 1) {
            // A grid with no text cells puts the cursor at 0, 0 instead of 1, 1.
            rt::console_locate(1, 1, -1);
        } else {
            rt::console_locate(0, 0, -1);
        }
    }
}

}  // namespace

void window_title(const std::string& text) {
    // Zeroing the whole buffer first removes any longer earlier title. Copying at most 127 bytes
    // keeps byte 127 zero, so the text is always terminated.
    std::memset(g_title_buffer, 0, sizeof g_title_buffer);
    std::memcpy(g_title_buffer, text.data(), text.size() < 127 ? text.size() : 127);
    // The title is stored even with no screen open, so the next opening passes it to the driver.
    g_title = g_title_buffer;
    if (screen != nullptr && screen->driver != nullptr && screen->driver->set_window_title != nullptr) {
        screen->driver->set_window_title(g_title_buffer);
    }
}

const char* window_title_text() { return g_title != nullptr ? g_title : ""; }

int screen_set_mode(const ModeInfo* row, int mode, int depth, int pages, int refresh, int flags) {
    // A page count of zero or less becomes one.
    if (pages <= 0) pages = 1;
    // The old screen and expansion table go before anything new is built. A failed opening
    // therefore leaves no screen at all.
    dismantle();
    std::free(expansion_table);
    expansion_table = nullptr;

    // A null row comes from screen_close and from mode 0.
    if (row == nullptr || is_text_mode(mode)) {
        hooks_clear();
        rt::text_console_reset(80, 50);
    } else {
        auto* s = static_cast<ScreenState*>(std::calloc(1, sizeof(ScreenState)));
        if (s == nullptr) {
            hooks_clear();
            rt::error_set(rt::ERR_ILLEGAL);
            return rt::ERR_ILLEGAL;
        }
        s->mode = mode;
        s->width = row->width;
        s->height = row->height;
        s->depth = row->depth;
        // The requested depth overrides the table only for modes 14 to 21 and supported depths.
        // For screen_res (mode -1), the row already carries the requested depth.
        if (mode > 13 && (depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32)) s->depth = depth;
        // A negative flags value is not read as a set of bits.
        if (flags >= 0 && (flags & ScreenFlags::opengl) && s->depth < 16) s->depth = 16;
        s->default_palette = row->palette;
        s->scanline_mult = row->scanline_mult;
        s->font = row->font;
        // Worked values: depth 4 gives colour_mask 15 and 1 byte per pixel; depth 15 becomes 16
        // with mask 0xFFFF and 2 bytes; depth 24 becomes 32 with 4 bytes.
        if (s->depth == 15 || s->depth == 16) {
            s->depth = 16;
            s->colour_mask = 0xFFFF;
        } else if (s->depth == 24 || s->depth == 32) {
            s->depth = 32;
            s->colour_mask = 0xFFFFFFFF;
        } else {
            s->colour_mask = (1u << s->depth) - 1;
        }
        s->bytes_per_pixel = (s->depth + 7) / 8;
        s->page_count = pages;
        // A screen is built whole or not at all.
        bool width_ok = static_cast<uint64_t>(s->width) * static_cast<uint64_t>(s->bytes_per_pixel) <= INT32_MAX;
        // The pitch is set only when width x bytes per pixel fits in an int. A width of one
        // billion at 4 bytes per pixel fails here and frees the record.
        if (width_ok) s->pitch = s->target_pitch = s->width * s->bytes_per_pixel;
        if (!width_ok || !allocate_buffers(s)) {
            screen_free(s);
            std::free(expansion_table);
            expansion_table = nullptr;
            hooks_clear();
            rt::error_set(rt::ERR_ILLEGAL);
            return rt::ERR_ILLEGAL;
        }
        // The record is published before pixel_routines_select and builtin_data_unpack, which read
        // `screen`.
        screen = s;
        pixel_routines_select();
        builtin_data_unpack();
        if (g_title == nullptr) default_title();

        const DisplayDriver* driver = choose_driver(s, refresh, flags);
        if (driver == nullptr) {
            // screen_close re-enters screen_set_mode with a null row. That dismantles the
            // half-built record (its driver is still null, so no exit is called) and clears the
            // hooks. Only then is the error set.
            screen_close();
            rt::error_set(rt::ERR_ILLEGAL);
            return rt::ERR_ILLEGAL;
        }
        s->driver = driver;
        hooks_install();
        // An index of -1 loads the mode's default palette. palette_set ignores the call above
        // depth 8.
        palette_set(-1, 0, 0, 0);
        // At depth 8 the foreground is index 15; at any other depth, every bit of the colour mask
        // is set.
        s->fg_colour = s->depth == 8 ? 15 : s->colour_mask;
        s->view_w = s->width;
        s->view_h = s->height;
        // The row table has `height` entries. target_select grows it when a taller image becomes
        // the target.
        s->line_ptrs_capacity = s->height;
        s->text_cols = row->text_cols;
        s->text_rows = row->text_rows;
        // The text grid size must be set before text_cells_reset allocates the cells.
        if (!text_cells_reset(true)) {
            screen_close();
            rt::error_set(rt::ERR_ILLEGAL);
            return rt::ERR_ILLEGAL;
        }
        if (!g_close_registered) {
            g_close_registered = true;
            rt::exit_handler_add(screen_close);
        }
    }

    // The exit_close path (screen_close) leaves the text view and cursor alone.
    if (flags != ScreenFlags::exit_close) reset_text_view();
    return rt::ERR_NONE;
}

int screen_mode(int mode, int depth, int pages, int flags, int refresh) {
    if (mode < 0 || mode > MODE_MAX) {
        rt::error_set(rt::ERR_ILLEGAL);
        return rt::ERR_ILLEGAL;
    }
    const ModeInfo* row = nullptr;
    if (mode != 0) {
        row = &kModes[mode];
        // Rows with a negative width, such as modes 3 to 6, are unavailable.
        if (row->width < 0) {
            rt::error_set(rt::ERR_ILLEGAL);
            return rt::ERR_ILLEGAL;
        }
    }
    int result = screen_set_mode(row, mode, depth, pages, refresh, flags);
    // The console column is reset only after a successful change.
    if (result == rt::ERR_NONE) rt::console_column_set(0);
    return result;
}

void screen_res(int width, int height, int depth, int pages, int flags, int refresh) {
    if (width <= 0 || height <= 0 || !is_free_size_depth(depth)) {
        rt::error_set(rt::ERR_ILLEGAL);
        return;
    }
    const FontInfo* font = F8;
    // Free-size screens use one scanline per line, the 256-colour palette and the 8-pixel font.
    // The text grid is the size divided by 8: 800x600 gives 100 x 75 cells.
    ModeInfo row{width, height, depth, 1, P256, font, width / 8, height / 8};
    // Mode -1 is neither a text mode nor above 13, so the depth comes from the row. The palette
    // code finds no mode map for it.
    if (screen_set_mode(&row, -1, depth, pages, refresh, flags) == 0) rt::console_column_set(0);
}

void screen_close() {
    // Does nothing when no screen is open. The exit_close flag keeps screen_set_mode from
    // resetting the text view.
    if (screen != nullptr) screen_set_mode(nullptr, 0, 0, 0, 0, ScreenFlags::exit_close);
}

}  // namespace gfx
