// Page selection and copying.
#include "gfx/pages.h"

#include <optional>

#include "gfx/drivers/driver.h"
#include "gfx/pixel_access.h"
#include "gfx/pixel_format.h"
#include "gfx/screen.h"

namespace gfx {

void page_copy(int32_t from, int32_t to) {
    ScreenState* s = screen;
    if (s == nullptr) return;

    // Text cells first: they follow the pixels even when the driver presents.
    // A grid whose cells could not be allocated (a failed text_width) has
    // none to copy.
    int cells_from = from >= 0 ? from : s->work_page;
    int cells_to = to >= 0 ? to : s->work_page;
    // The cells are copied only between two different pages that both exist.
    if (s->text_cells != nullptr && cells_from != cells_to && cells_from < s->page_count &&
        cells_to < s->page_count) {
        ScreenLock lock;
        byte_copy(s->text_cells[cells_to], s->text_cells[cells_from],
                  static_cast<size_t>(s->text_cols) * static_cast<size_t>(s->text_rows) * sizeof(TextCell));
    }

    // A driver with flip presents the frame itself, and no pixels are copied here.
    if (s->driver->flip != nullptr) {
        s->driver->flip();
        return;
    }

    // Dropping an image target restores the row table to the work page, so line_ptrs[0] below is
    // the work page's first row.
    target_select(nullptr);
    const uint8_t* source;
    if (from < 0) {
        source = s->line_ptrs[0];
    } else if (from >= s->page_count) {
        return;
    } else {
        source = s->pages[from];
    }
    uint8_t* destination;
    if (to < 0) {
        destination = s->visible_page;
    } else if (to >= s->page_count) {
        return;
    } else {
        destination = s->pages[to];
    }
    // Copying a page onto itself does nothing.
    if (source == destination) return;

    // Only a copy onto the displayed page needs the lock and dirty lines.
    bool visible = destination == s->visible_page && !(s->flags & ScreenState::locked);
    std::optional<ScreenLock> lock;
    if (visible) lock.emplace();
    // Only the clip rectangle is copied. For example, view_x 10 and view_y 20 with pitch 640 at 1
    // byte per pixel start at offset 20 x 640 + 10 = 12810.
    size_t offset = static_cast<size_t>(s->view_y) * s->pitch + static_cast<size_t>(s->view_x) * s->bytes_per_pixel;
    size_t row_bytes = static_cast<size_t>(s->view_w) * s->bytes_per_pixel;
    for (int row = 0; row < s->view_h; ++row) {
        size_t at = offset + static_cast<size_t>(row) * s->pitch;
        byte_copy(destination + at, source + at, row_bytes);
    }
    if (visible) dirty_mark(s->view_y, s->view_h);
}

void page_set(int32_t work, int32_t visible) {
    ScreenState* s = screen;
    if (s == nullptr) return;
    // With both arguments negative, work and visible both reset to page 0.
    if (work < 0 && visible < 0) {
        work = 0;
        visible = 0;
    }
    if (work >= 0 && work < s->page_count) {
        s->work_page = work;
        // While an image is the target, the row table stays on the image. target_select(nullptr)
        // later refills it from work_page.
        if (!(s->flags & ScreenState::target_is_image)) {
            line_table_fill(s->line_ptrs, s->pages[work], s->pitch, s->height);
        }
    }
    // The displayed page changes only when the pointer differs, and then every line is marked
    // dirty.
    if (visible >= 0 && visible < s->page_count && s->pages[visible] != s->visible_page) {
        ScreenLock lock;
        s->visible_page = s->pages[visible];
        dirty_mark(0, s->height);
    }
}

}  // namespace gfx
