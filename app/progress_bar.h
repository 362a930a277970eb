// The tool's sign of life during long work: once the work has run for about
// 0.3 s, a thin bar along the bottom of the window, in the prompt's colours,
// grows with the rows done. Work that ends sooner shows nothing new.
#pragma once

#include <cstdint>

#include "app/progress.h"

namespace softglaze {

class ProgressBar {
public:
    // The clock starts at `started_ms` (platform::now_ms), by default now.
    explicit ProgressBar(int64_t started_ms);
    ProgressBar();

    // Rows done out of total; draws the bar once the work has run long
    // enough, then as it grows, at most every PROGRESS_STEP_MS (each drawing
    // costs the display a new picture) and when the work is done.
    void show(int64_t done, int64_t total);

    // A report that calls show.
    ProgressReport report();

    // Pixels of the bar drawn so far (-1: not shown yet).
    int drawn() const { return drawn_; }

private:
    int64_t started_ms_;
    int64_t drawn_ms_ = 0;
    int drawn_ = -1;
};

// The rows of the window the bar takes, from the bottom.
constexpr int PROGRESS_BAR_HEIGHT = 2;
// How long work runs before the bar appears, and the shortest time between
// two drawings.
constexpr int64_t PROGRESS_DELAY_MS = 300;
constexpr int64_t PROGRESS_STEP_MS = 250;

}  // namespace softglaze
