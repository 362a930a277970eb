// The window of the fast blur moving down a picture: the column sums of the
// rows it covers and their prefix sums along the row, from which each output
// row takes O(1) work per pixel, by the rule of its kernels (blur_rule.h).
// The bands of the in-memory blur and the streaming blur both move one.
#pragma once

#include <cstdint>

#include "app/blur_rows.h"

namespace softglaze {

class BlurWindow {
public:
    // For rows of `width` 32-bit pixels of a picture of `height` rows. Check
    // ready() before use: the sums need memory proportional to the width.
    BlurWindow(int32_t width, int32_t height, int32_t radius, const BlurRowKernels& kernels);
    ~BlurWindow();
    BlurWindow(const BlurWindow&) = delete;
    BlurWindow& operator=(const BlurWindow&) = delete;

    bool ready() const { return block_ != nullptr; }

    // Moves the window one row down: row `add` comes in and row `sub` goes
    // out; null stands for a row outside the picture (nothing).
    void slide(const uint8_t* add, const uint8_t* sub);

    // slide, and then output row `y`, which the window now covers (rows
    // y - radius to y + radius), from its centre row `centre` into `target`:
    // the window (clipped to the picture) with the centre counted twice,
    // made into pixels by the kernels' rule.
    void step(const uint8_t* add, const uint8_t* sub, int32_t y, const uint8_t* centre, uint8_t* target);

    // A row of `width` zero pixels.
    const uint8_t* nothing() const { return nothing_; }

private:
    int32_t width_, height_, radius_;
    const BlurRowKernels& kernels_;
    void* block_ = nullptr;  // the sums, the prefix sums and the zero row
    int32_t* columns_[4] = {};
    uint32_t* prefix_[4] = {};
    const uint8_t* nothing_ = nullptr;
};

}  // namespace softglaze
