// Where the picture writers put their bytes: an open file, or a function of
// the caller's (which may pass them on changed, say with metadata added),
// behind one small interface. The counterpart of ByteSource.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace gfx {

class ByteSink {
public:
    // Writes to `file` from where it stands; the file must outlive the sink.
    static ByteSink of_file(std::FILE* file);
    // Hands every write to `write` (false: the bytes could not be taken).
    // Such a sink cannot seek.
    static ByteSink of_function(bool (*write)(void* context, const void* data, size_t bytes), void* context);

    // Writes `bytes` bytes. False when they could not all be written; every
    // later write fails too.
    bool write(const void* data, size_t bytes);
    // Moves to byte `offset` from where the sink started (writers of
    // formats with offsets, such as TIFF, go back to fill them in). False
    // when the sink cannot seek or the move fails.
    bool seek(uint64_t offset);
    // Bytes from the sink's start to where the next write goes.
    uint64_t position() const { return position_; }
    bool failed() const { return failed_; }

private:
    std::FILE* file_ = nullptr;
    int64_t file_start_ = 0;
    bool (*function_)(void*, const void*, size_t) = nullptr;
    void* context_ = nullptr;
    uint64_t position_ = 0;
    bool failed_ = false;
};

}  // namespace gfx
