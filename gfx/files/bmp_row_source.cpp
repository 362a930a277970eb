// The BMP row source: reads stored rows in file order, unpacks packed index
// rows and decodes RLE streams.
#include "gfx/files/bmp_row_source.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gfx/files/picture_file.h"
#include "runtime/runtime.h"

namespace gfx {
namespace {

constexpr size_t RLE_BUFFER_BYTES = 64u << 10;

// Escape codes of an RLE stream: a zero count, then one of these.
constexpr int RLE_END_OF_LINE = 0;
constexpr int RLE_END_OF_PICTURE = 1;
constexpr int RLE_DELTA = 2;

}  // namespace

BmpRowSource::BmpRowSource(ByteSource* source, const BmpInfo& info) : source_(source), info_(info) {}

BmpRowSource::BmpRowSource(std::FILE* file, const BmpInfo& info)
    : file_source_(ByteSource::of_file(file)), source_(&file_source_), info_(info) {}

BmpRowSource::~BmpRowSource() {
    if (decoder_ != nullptr) codec_->close_decoder(decoder_);
    std::free(storage_);
    std::free(buffer_);
}

int32_t BmpRowSource::open() {
    if (info_.width == 0 || info_.height == 0) return rt::ERR_NONE;  // no row to hold
    if (info_.encoding == BmpEncoding::png || info_.encoding == BmpEncoding::jpeg) {
        stream_ = source_->part(info_.rows_offset, info_.file_size - info_.rows_offset);
        PictureInfo picture;
        if (picture_open(&stream_, UINT64_MAX, &codec_, &decoder_, &picture) != ImageFileProblem::none ||
            picture.width != info_.width || picture.height != info_.height) {
            return rt::ERR_BAD_FILE;
        }
        pixel_bytes_ = picture.indexed ? 1 : 4;
        storage_ = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(info_.width), pixel_bytes_));
        return storage_ != nullptr ? rt::ERR_NONE : rt::ERR_BAD_FILE;
    }
    uint64_t bytes;
    if (info_.encoding == BmpEncoding::plain) {
        bytes = info_.stored_bytes + (info_.bits < 8 ? info_.width : 0);
    } else {
        pixel_bytes_ = info_.encoding == BmpEncoding::rle24 ? 3 : 1;
        bytes = info_.width * pixel_bytes_;
        buffer_ = static_cast<uint8_t*>(std::malloc(RLE_BUFFER_BYTES));
        if (buffer_ == nullptr) return rt::ERR_BAD_FILE;
    }
    storage_ = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1));
    return storage_ != nullptr ? rt::ERR_NONE : rt::ERR_BAD_FILE;
}

const uint8_t* BmpRowSource::next(uint64_t* y) {
    if (storage_ == nullptr || result_ != rt::ERR_NONE) return nullptr;
    if (info_.encoding != BmpEncoding::plain && info_.encoding != BmpEncoding::png &&
        info_.encoding != BmpEncoding::jpeg) {
        skip_unwanted_blank_rows();
    }
    if (rows_done_ >= info_.height) return nullptr;
    const uint8_t* row = info_.encoding == BmpEncoding::plain                                         ? next_plain()
                         : info_.encoding == BmpEncoding::png || info_.encoding == BmpEncoding::jpeg ? next_stream()
                                                                                                      : next_rle();
    if (row == nullptr) return nullptr;
    *y = info_.top_down ? rows_done_ : info_.height - 1 - rows_done_;
    ++rows_done_;
    return row;
}

const uint8_t* BmpRowSource::next_plain() {
    size_t got = source_->read(storage_, static_cast<size_t>(info_.stored_bytes));
    // The last row may lack its padding at the end of the file.
    if (got < info_.data_bytes) {
        result_ = rt::ERR_BAD_FILE;
        return nullptr;
    }
    if (info_.bits >= 8) return storage_;
    uint8_t* indices = storage_ + info_.stored_bytes;
    bmp_row_unpacker(static_cast<int>(info_.bits))(storage_, indices, static_cast<size_t>(info_.width));
    return indices;
}

// A row of a PNG or JPEG stream from its codec.
const uint8_t* BmpRowSource::next_stream() {
    const size_t row_bytes = static_cast<size_t>(info_.width) * pixel_bytes_;
    if (codec_->read_rows(decoder_, storage_, row_bytes, 1) != rt::ERR_NONE) {
        result_ = rt::ERR_BAD_FILE;
        return nullptr;
    }
    return storage_;
}

// ---- RLE streams ------------------------------------------------------------

int BmpRowSource::byte() {
    if (taken_ == buffered_) {
        if (stream_end_) return -1;
        buffered_ = source_->read(buffer_, RLE_BUFFER_BYTES);
        taken_ = 0;
        if (buffered_ == 0) {
            stream_end_ = true;
            return -1;
        }
    }
    return buffer_[taken_++];
}

void BmpRowSource::row_clear() {
    if (touched_begin_ < touched_end_) {
        std::memset(storage_ + touched_begin_, 0, static_cast<size_t>(touched_end_ - touched_begin_));
    }
    touched_begin_ = touched_end_ = 0;
}

// Marks the decoded bytes of pixels [from, to) as possibly set.
void BmpRowSource::touch(uint64_t from, uint64_t to) {
    from = std::min(from, info_.width) * pixel_bytes_;
    to = std::min(to, info_.width) * pixel_bytes_;
    if (from >= to) return;
    if (touched_begin_ == touched_end_) {
        touched_begin_ = from;
        touched_end_ = to;
    } else {
        touched_begin_ = std::min(touched_begin_, from);
        touched_end_ = std::max(touched_end_, to);
    }
}

uint64_t BmpRowSource::blank_rows_ahead() const {
    return picture_end_ ? info_.height - rows_done_ : blank_rows_;
}

void BmpRowSource::skip_unwanted_blank_rows() {
    uint64_t blank = blank_rows_ahead();
    if (blank == 0 || rows_done_ >= info_.height) return;
    // The line of row rows_done_ and of those after it: falling from the
    // bottom line, or rising from line 0 in a top-down file.
    uint64_t skip;
    if (info_.top_down) {
        skip = rows_done_ >= lines_wanted_ ? blank : 0;
    } else {
        uint64_t unwanted = info_.height > lines_wanted_ ? info_.height - lines_wanted_ : 0;
        skip = rows_done_ < unwanted ? std::min(blank, unwanted - rows_done_) : 0;
    }
    rows_done_ += skip;
    if (!picture_end_) blank_rows_ -= skip;
}

// `count` pixels from x_: RLE8 repeats `colour[0]`, RLE4 alternates its
// nibbles, RLE24 repeats the blue, green and red of `colour`. Pixels beyond
// the row's end are dropped.
void BmpRowSource::run(int count, const uint8_t* colour) {
    const uint64_t width = info_.width;
    uint64_t n = x_ < width ? std::min<uint64_t>(static_cast<uint64_t>(count), width - x_) : 0;
    uint8_t* at = storage_ + x_ * pixel_bytes_;
    switch (info_.encoding) {
        case BmpEncoding::rle8: std::memset(at, colour[0], static_cast<size_t>(n)); break;
        case BmpEncoding::rle4:
            for (uint64_t i = 0; i < n; ++i) at[i] = static_cast<uint8_t>(i & 1 ? colour[0] & 15 : colour[0] >> 4);
            break;
        default:
            for (uint64_t i = 0; i < n; ++i) std::memcpy(at + 3 * i, colour, 3);
    }
    touch(x_, x_ + n);
    x_ += static_cast<uint64_t>(count);
}

// An absolute run of `count` pixels, padded to a whole number of 16-bit
// words in the stream. False when the stream ends inside it.
bool BmpRowSource::absolute(int count) {
    const uint64_t width = info_.width;
    uint64_t stream_bytes = info_.encoding == BmpEncoding::rle4 ? (static_cast<uint64_t>(count) + 1) / 2
                                                                : static_cast<uint64_t>(count) * pixel_bytes_;
    // What the run may set, also when the stream ends inside it.
    touch(x_, x_ + static_cast<uint64_t>(count));
    for (uint64_t k = 0; k < stream_bytes; ++k) {
        int b = byte();
        if (b < 0) return false;
        if (info_.encoding == BmpEncoding::rle4) {
            for (uint64_t i = 2 * k; i < 2 * k + 2 && i < static_cast<uint64_t>(count); ++i) {
                if (x_ + i < width) storage_[x_ + i] = static_cast<uint8_t>(i & 1 ? b & 15 : b >> 4);
            }
        } else if (x_ * pixel_bytes_ + k < width * pixel_bytes_) {
            storage_[x_ * pixel_bytes_ + k] = static_cast<uint8_t>(b);
        }
    }
    if ((stream_bytes & 1) != 0 && byte() < 0) return false;
    x_ += static_cast<uint64_t>(count);
    return true;
}

const uint8_t* BmpRowSource::next_rle() {
    row_clear();
    if (picture_end_) return storage_;
    if (blank_rows_ > 0) {
        --blank_rows_;
        return storage_;
    }
    for (;;) {
        int count = byte();
        int code = byte();
        if (code >= 0 && count > 0) {
            // RLE24 runs carry two more bytes of colour.
            int green = info_.encoding == BmpEncoding::rle24 ? byte() : 0;
            int red = info_.encoding == BmpEncoding::rle24 ? byte() : 0;
            if (red >= 0) {
                const uint8_t colour[3] = {static_cast<uint8_t>(code), static_cast<uint8_t>(green),
                                           static_cast<uint8_t>(red)};
                run(count, colour);
                continue;
            }
        } else if (code == RLE_END_OF_LINE) {
            x_ = 0;
            return storage_;
        } else if (code == RLE_END_OF_PICTURE) {
            picture_end_ = true;
            return storage_;
        } else if (code == RLE_DELTA) {
            int dx = byte(), dy = byte();
            if (dy >= 0) {
                x_ += static_cast<uint64_t>(dx);
                if (dy == 0) continue;
                blank_rows_ = static_cast<uint64_t>(dy) - 1;
                return storage_;
            }
        } else if (code > RLE_DELTA && absolute(code)) {
            continue;
        }
        // The stream ended. A last row it finished needs no end code;
        // anything else ends too soon, keeping what it set.
        if (rows_done_ + 1 == info_.height && x_ >= info_.width) return storage_;
        result_ = rt::ERR_BAD_FILE;
        return touched_begin_ < touched_end_ ? storage_ : nullptr;
    }
}

}  // namespace gfx
