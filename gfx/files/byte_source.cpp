// The byte source of the picture readers: a file through the C library and
// the platform's 64-bit seeks, or a memory block read with its bounds
// checked.
#include "gfx/files/byte_source.h"

#include <cstring>

#include "runtime/platform.h"

namespace gfx {

ByteSource ByteSource::of_file(std::FILE* file) {
    ByteSource source;
    source.file_ = file;
    return source;
}

ByteSource ByteSource::of_memory(const void* data, size_t size) {
    ByteSource source;
    source.data_ = static_cast<const uint8_t*>(data);
    // With null data the source is empty whatever `size` says.
    source.size_ = data != nullptr ? size : 0;
    return source;
}

ByteSource ByteSource::part(uint64_t offset, uint64_t length) {
    ByteSource part;
    // In memory, an offset at or past the end gives an empty part at data_; otherwise the length
    // is cut to the bytes left (size 100, offset 90, length 20 gives 10).
    if (file_ == nullptr) {
        uint64_t left = offset < size_ ? size_ - offset : 0;
        part.data_ = left > 0 ? data_ + offset : data_;
        part.size_ = left < length ? left : length;
        return part;
    }
    // A part of a part adds the offsets to one file base and cuts its length to the parent's
    // limit; a whole file's limit, UINT64_MAX, cuts nothing.
    part.file_ = file_;
    part.file_base_ = file_base_ + offset;
    uint64_t left = offset < file_limit_ ? file_limit_ - offset : 0;
    part.file_limit_ = left < length ? left : length;
    // Moves the shared file to the part's first byte, so the parent's position is no longer where
    // it stood.
    part.seek(0);
    return part;
}

size_t ByteSource::read(void* into, size_t bytes) {
    if (file_ != nullptr) {
        // A whole file counts nothing itself; the C library keeps its position and end flag.
        if (file_limit_ == UINT64_MAX) return std::fread(into, 1, bytes, file_);
        uint64_t left = position_ < file_limit_ ? file_limit_ - position_ : 0;
        // A part never reads past its limit; any read shorter than asked sets at_end_.
        size_t wanted = left < bytes ? static_cast<size_t>(left) : bytes;
        size_t n = wanted > 0 ? std::fread(into, 1, wanted, file_) : 0;
        position_ += n;
        if (n < bytes) at_end_ = true;
        return n;
    }
    uint64_t left = position_ < size_ ? size_ - position_ : 0;
    size_t n = left < bytes ? static_cast<size_t>(left) : bytes;
    if (n > 0) std::memcpy(into, data_ + position_, n);
    position_ += n;
    if (n < bytes) at_end_ = true;
    return n;
}

bool ByteSource::seek(uint64_t offset) {
    // The platform seek takes an int64_t, so larger offsets are refused before anything moves.
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    if (file_ != nullptr) {
        if (file_limit_ == UINT64_MAX) return platform::file_seek(file_, static_cast<int64_t>(offset));
        if (offset > static_cast<uint64_t>(INT64_MAX) - file_base_) return false;
        position_ = offset;
        at_end_ = false;
        return platform::file_seek(file_, static_cast<int64_t>(file_base_ + offset));
    }
    position_ = offset;
    at_end_ = false;
    return true;
}

int64_t ByteSource::length() {
    if (file_ != nullptr) {
        int64_t length = platform::file_length(file_);
        if (file_limit_ == UINT64_MAX || length < 0) return length;
        // A part's length is the file's bytes past its base, capped at its limit: a 1000-byte file
        // with base 200 and limit 500 gives 500; with limit 1000 it gives 800.
        uint64_t left = static_cast<uint64_t>(length) > file_base_ ? static_cast<uint64_t>(length) - file_base_ : 0;
        return static_cast<int64_t>(left < file_limit_ ? left : file_limit_);
    }
    return static_cast<int64_t>(size_);
}

int64_t ByteSource::position() const {
    // A part of a file counts from its own start, as its seeks do.
    if (file_ != nullptr && file_limit_ == UINT64_MAX) return platform::file_tell(file_);
    return position_ > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(position_);
}

bool ByteSource::error() const { return file_ != nullptr && std::ferror(file_) != 0; }

// A whole file also reports the end through the C library's own end flag.
bool ByteSource::at_end() const { return at_end_ || (file_ != nullptr && std::feof(file_) != 0); }

}  // namespace gfx
