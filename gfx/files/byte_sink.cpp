// The byte sink of the picture writers.
#include "gfx/files/byte_sink.h"

#include "runtime/platform.h"

namespace gfx {

// The file's position at creation becomes the sink's byte 0, so later seeks count from where
// writing began; when it cannot be told, the sink starts failed and every write and seek returns
// false.
ByteSink ByteSink::of_file(std::FILE* file) {
    ByteSink sink;
    sink.file_ = file;
    sink.file_start_ = platform::file_tell(file);
    if (sink.file_start_ < 0) sink.failed_ = true;
    return sink;
}

ByteSink ByteSink::of_function(bool (*write)(void* context, const void* data, size_t bytes), void* context) {
    ByteSink sink;
    sink.function_ = write;
    sink.context_ = context;
    return sink;
}

bool ByteSink::write(const void* data, size_t bytes) {
    if (failed_) return false;
    if (bytes == 0) return true;
    // A file write counts only when fwrite takes every byte; a sink with neither a file nor a
    // function fails its first non-empty write.
    const bool written = file_ != nullptr ? std::fwrite(data, 1, bytes, file_) == bytes
                                          : function_ != nullptr && function_(context_, data, bytes);
    if (!written) {
        failed_ = true;
        return false;
    }
    position_ += bytes;
    return true;
}

bool ByteSink::seek(uint64_t offset) {
    // Only file sinks seek, and file_start_ plus offset must fit in int64_t: with a start of 100,
    // offsets up to INT64_MAX - 100 pass.
    if (failed_ || file_ == nullptr || offset > static_cast<uint64_t>(INT64_MAX - file_start_)) return false;
    if (!platform::file_seek(file_, file_start_ + static_cast<int64_t>(offset))) return false;
    position_ = offset;
    return true;
}

}  // namespace gfx
