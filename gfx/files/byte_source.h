// Where the picture readers take their bytes from: an open file or a block
// of memory, behind one small interface (read, seek, length, error). The BMP
// header parser, the BMP row source and the dump reader read only through
// it, so a picture held in memory goes through the same readers as a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace gfx {

class ByteSource {
public:
    // Reads `file` from where it stands; the file must outlive the source.
    static ByteSource of_file(std::FILE* file);
    // Reads the `size` bytes at `data` from the first; never a byte past
    // them. The block must outlive the source.
    static ByteSource of_memory(const void* data, size_t size);

    // The `length` bytes from byte `offset` on (fewer where this source
    // ends first), as a source of their own whose start is that byte: the
    // stream inside a BMP, say. It reads the same file or block, standing at
    // its start; use one of the two at a time.
    ByteSource part(uint64_t offset, uint64_t length);

    // Copies up to `bytes` bytes to `into` and moves past them. Fewer at the
    // end of the bytes, or when the file cannot be read (error()).
    size_t read(void* into, size_t bytes);
    // Moves to byte `offset` from the start. A position past the end is
    // allowed (reads there give nothing), as for a file. False on failure.
    bool seek(uint64_t offset);
    // The number of bytes from start to end, the position kept; -1 when it
    // cannot be told.
    int64_t length();
    // Where the next read starts, in bytes from the start; -1 when it cannot
    // be told. Readers that go back and forth (the Windows codecs) measure
    // their offsets from where the picture's first byte stood.
    int64_t position() const;
    // A read failed for another reason than the end of the bytes.
    bool error() const;
    // A read came up short at the end of the bytes (until the next seek).
    bool at_end() const;

private:
    std::FILE* file_ = nullptr;        // null: the memory block below
    uint64_t file_base_ = 0;           // a part of a file: where it starts
    uint64_t file_limit_ = UINT64_MAX; // and the bytes it may read from there
    const uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
    uint64_t position_ = 0;            // of a memory block or a part of a file
    bool at_end_ = false;
};

}  // namespace gfx
