// The screen record, its text cells and the screen lock idiom.
#include "gfx/screen.h"

#include <cstdlib>
#include <cstring>

#include "gfx/drivers/driver.h"

namespace gfx {

// Null while no screen is open; the cell, lock and dirty-mark functions then do nothing.
ScreenState* screen = nullptr;

bool text_cells_reset(bool allocate) {
    ScreenState* s = screen;
    if (s == nullptr) return false;
    // Freed with the current page_count, which must still match the allocation.
    if (s->text_cells != nullptr) {
        for (int p = 0; p < s->page_count; ++p) std::free(s->text_cells[p]);
        std::free(s->text_cells);
        s->text_cells = nullptr;
    }
    if (!allocate) return true;

    // Negative sizes count as zero; 80 columns by 25 rows give 2000 cells, allocated as 2001.
    size_t cells = static_cast<size_t>(s->text_cols > 0 ? s->text_cols : 0) *
                   static_cast<size_t>(s->text_rows > 0 ? s->text_rows : 0);
    // calloc zeroes the pointer array, so after a partial failure the unfilled entries are null
    // and the cleanup's free skips them.
    s->text_cells = static_cast<TextCell**>(std::calloc(static_cast<size_t>(s->page_count), sizeof(TextCell*)));
    bool ok = s->text_cells != nullptr;
    for (int p = 0; ok && p < s->page_count; ++p) {
        // One spare cell keeps the allocation non-empty for a zero-sized grid.
        s->text_cells[p] = static_cast<TextCell*>(std::calloc(cells + 1, sizeof(TextCell)));
        ok = s->text_cells[p] != nullptr;
    }
    if (!ok) {
        text_cells_reset(false);
        return false;
    }
    // Only the work page gets spaces; the other pages keep calloc's zero cells.
    text_cells_fill(0, 0, s->text_cols, s->text_rows, s->work_page, 32, s->fg_colour, s->bg_colour);
    return true;
}

void text_cells_fill(int first_col, int first_row, int end_col, int end_row, int page,
                     uint32_t character, uint32_t foreground, uint32_t background) {
    ScreenState* s = screen;
    if (s == nullptr || s->text_cells == nullptr || page < 0 || page >= s->page_count) return;
    TextCell* cells = s->text_cells[page];
    // Only the low ends are raised and the high ends lowered; a reversed range runs no loop.
    if (first_col < 0) first_col = 0;
    if (first_row < 0) first_row = 0;
    if (end_col > s->text_cols) end_col = s->text_cols;
    if (end_row > s->text_rows) end_row = s->text_rows;
    const TextCell value{character, foreground, background};
    for (int row = first_row; row < end_row; ++row) {
        TextCell* line = cells + static_cast<size_t>(row) * static_cast<size_t>(s->text_cols);
        for (int col = first_col; col < end_col; ++col) line[col] = value;
    }
}

ScreenLock::ScreenLock() {
    ScreenState* s = screen;
    if (s == nullptr) return;
    // A nested guard finds a bit set and keeps taken_ null, so its release does nothing.
    if ((s->flags & (ScreenState::locked | ScreenState::lock_owned)) == 0) {
        s->driver->lock();
        s->flags |= ScreenState::locked | ScreenState::lock_owned;
        taken_ = s;
    }
}

ScreenLock::~ScreenLock() { release(); }

void ScreenLock::release() {
    ScreenState* s = taken_;
    if (s == nullptr) return;
    // Clearing taken_ first makes a second release, or the destructor after release, a no-op.
    taken_ = nullptr;
    if (s->flags & ScreenState::lock_owned) {
        s->flags &= ~(ScreenState::locked | ScreenState::lock_owned);
        s->driver->unlock();
    }
}

namespace {

void dirty_fill(int64_t first, int64_t count, int64_t limit) {
    int64_t end = first + count;
    if (first < 0) first = 0;
    if (end > limit) end = limit;
    if (first < end) std::memset(screen->dirty + first, 1, static_cast<size_t>(end - first));
}

}  // namespace

void dirty_mark(int64_t first, int64_t count) {
    ScreenState* s = screen;
    if (s == nullptr || s->dirty == nullptr) return;
    // The limit is every framebuffer line: 200 lines at scanline_mult 2 give 400 flags.
    dirty_fill(first, count, static_cast<int64_t>(s->height) * s->scanline_mult);
}

void dirty_mark_drawn(int64_t first, int64_t count) {
    ScreenState* s = screen;
    // Marks only when the target starts at the visible page, clipped to height rather than height
    // times scanline_mult.
    if (s == nullptr || s->dirty == nullptr || s->line_ptrs == nullptr || s->line_ptrs[0] != s->visible_page) return;
    dirty_fill(first, count, s->height);
}

void line_table_fill(uint8_t** lines, uint8_t* first_line, int pitch, int count) {
    for (int i = 0; i < count; ++i) lines[i] = first_line + static_cast<size_t>(i) * static_cast<size_t>(pitch);
}

}  // namespace gfx
