// Entry points into the window layer for its tests: they reach behaviour
// that only a slow or failing system would show. Not part of the library's
// interface. Windows builds only.
#pragma once

#include <cstdint>

namespace gfx {

// How long window_init waits for the display thread to open its window
// (WINDOW_READY_TIMEOUT_MS until set).
void window_ready_timeout_set(uint32_t milliseconds);

// With `refuse`, window_init finds that the display thread cannot be started.
void window_thread_start_refuse(bool refuse);

}  // namespace gfx
