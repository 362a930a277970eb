// The progress bar along the bottom of the tool's window.
#include "app/progress_bar.h"

#include "app/softglaze.h"
#include "gfx/pages.h"
#include "gfx/pixel_access.h"
#include "gfx/screen.h"
#include "runtime/platform.h"

namespace softglaze {
namespace {

// Paints columns x0 up to but not including x1 of the bottom PROGRESS_BAR_HEIGHT screen rows, one
// pixel_set each; x1 <= x0 paints nothing.
void fill(int x0, int x1, uint32_t colour) {
    const int height = gfx::screen->height;
    for (int y = height - PROGRESS_BAR_HEIGHT; y < height; ++y) {
        for (int x = x0; x < x1; ++x) {
            gfx::pixel_set(nullptr, static_cast<float>(x), static_cast<float>(y), colour, gfx::REL_ABSOLUTE, 0);
        }
    }
}

}  // namespace

ProgressBar::ProgressBar(int64_t started_ms) : started_ms_(started_ms) {}

ProgressBar::ProgressBar() : ProgressBar(platform::now_ms()) {}

void ProgressBar::show(int64_t done, int64_t total) {
    // total <= 0 returns early, which keeps the division below from dividing by zero.
    if (gfx::screen == nullptr || total <= 0) return;
    const int64_t now = platform::now_ms();
    // Until the first drawing, waits PROGRESS_DELAY_MS from the start; after it, at most one
    // drawing per PROGRESS_STEP_MS, except that done >= total always draws.
    if (drawn_ < 0 ? now - started_ms_ < PROGRESS_DELAY_MS : (now - drawn_ms_ < PROGRESS_STEP_MS && done < total)) return;
    const int width = gfx::screen->width;
    // done is capped at total; width 150, done 40, total 120 gives 150 * 40 / 120 = 50 pixels.
    const int filled = static_cast<int>(width * (done < total ? done : total) / total);
    if (filled == drawn_) return;
    drawn_ms_ = now;
    // The first drawing lays the whole background strip; later ones paint only the new span from
    // drawn_ to filled.
    if (drawn_ < 0) {
        fill(0, width, TEXT_BACKGROUND);
        drawn_ = 0;
    }
    fill(drawn_, filled, TEXT_FOREGROUND);
    drawn_ = filled;
    gfx::page_copy(-1, -1);
}

ProgressReport ProgressBar::report() {
    // The lambda captures nothing, so it converts to the plain function pointer; this is the
    // context, so the bar must outlive every use of the report.
    return {[](void* self, int64_t done, int64_t total) { static_cast<ProgressBar*>(self)->show(done, total); }, this};
}

}  // namespace softglaze
