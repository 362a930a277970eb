// The row source of the BMP reader: hands out the pixel rows of a file one
// at a time, in file order, in the layout its BmpInfo names (1- and 4-bit
// rows unpacked to one palette index per byte). It knows nothing of images
// or the screen: the loader converts its rows into either, and a streaming
// reader can take them one by one.
#pragma once

#include <cstdint>
#include <cstdio>

#include "gfx/files/bmp_header.h"

namespace gfx {

class BmpRowSource {
public:
    // `file` stands at the first pixel row (where bmp_header_read leaves it);
    // both must outlive the source.
    BmpRowSource(std::FILE* file, const BmpInfo& info);
    ~BmpRowSource();
    BmpRowSource(const BmpRowSource&) = delete;
    BmpRowSource& operator=(const BmpRowSource&) = delete;

    // Allocates the row storage. Result 0, or 3 when it cannot be had.
    int32_t open();

    // The next row in file order and, through `y`, its line counted from the
    // top of the picture. Null when every row has been handed out, or when
    // the file ends inside a row (result() is then 3).
    const uint8_t* next(uint64_t* y);

    // 0 until a row could not be read, then 3.
    int32_t result() const { return result_; }

private:
    std::FILE* file_;
    const BmpInfo& info_;
    uint8_t* storage_ = nullptr;  // the stored row, then the unpacked indices
    uint64_t rows_done_ = 0;
    int32_t result_ = 0;
};

}  // namespace gfx
