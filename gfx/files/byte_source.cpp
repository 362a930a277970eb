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
    source.size_ = data != nullptr ? size : 0;
    return source;
}

size_t ByteSource::read(void* into, size_t bytes) {
    if (file_ != nullptr) return std::fread(into, 1, bytes, file_);
    uint64_t left = position_ < size_ ? size_ - position_ : 0;
    size_t n = left < bytes ? static_cast<size_t>(left) : bytes;
    if (n > 0) std::memcpy(into, data_ + position_, n);
    position_ += n;
    if (n < bytes) at_end_ = true;
    return n;
}

bool ByteSource::seek(uint64_t offset) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    if (file_ != nullptr) return platform::file_seek(file_, static_cast<int64_t>(offset));
    position_ = offset;
    at_end_ = false;
    return true;
}

int64_t ByteSource::length() {
    if (file_ != nullptr) return platform::file_length(file_);
    return static_cast<int64_t>(size_);
}

int64_t ByteSource::position() const {
    if (file_ != nullptr) return platform::file_tell(file_);
    return position_ > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(position_);
}

bool ByteSource::error() const { return file_ != nullptr && std::ferror(file_) != 0; }

bool ByteSource::at_end() const { return file_ != nullptr ? std::feof(file_) != 0 : at_end_; }

}  // namespace gfx
