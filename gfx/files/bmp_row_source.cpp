// The BMP row source: reads stored rows in file order and unpacks 1- and
// 4-bit rows into index bytes.
#include "gfx/files/bmp_row_source.h"

#include <cstdlib>

#include "gfx/files/bmp_row_converters.h"
#include "runtime/runtime.h"

namespace gfx {

BmpRowSource::BmpRowSource(std::FILE* file, const BmpInfo& info) : file_(file), info_(info) {}

BmpRowSource::~BmpRowSource() { std::free(storage_); }

int32_t BmpRowSource::open() {
    if (info_.width == 0 || info_.height == 0) return rt::ERR_NONE;  // no row to hold
    uint64_t bytes = info_.stored_bytes + (info_.bits < 8 ? info_.width : 0);
    storage_ = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
    return storage_ != nullptr ? rt::ERR_NONE : rt::ERR_BAD_FILE;
}

const uint8_t* BmpRowSource::next(uint64_t* y) {
    if (storage_ == nullptr || result_ != rt::ERR_NONE || rows_done_ >= info_.height) return nullptr;
    size_t got = std::fread(storage_, 1, static_cast<size_t>(info_.stored_bytes), file_);
    // A packed row may lack its padding at the end of the file.
    if (got < (info_.bits < 8 ? info_.data_bytes : info_.stored_bytes)) {
        result_ = rt::ERR_BAD_FILE;
        return nullptr;
    }
    *y = info_.height - 1 - rows_done_;
    ++rows_done_;
    if (info_.bits >= 8) return storage_;
    uint8_t* indices = storage_ + info_.stored_bytes;
    bmp_row_unpacker(static_cast<int>(info_.bits))(storage_, indices, static_cast<size_t>(info_.width));
    return indices;
}

}  // namespace gfx
