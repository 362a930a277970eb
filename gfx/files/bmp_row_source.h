// The row source of the BMP reader: hands out the pixel rows of a file one
// at a time, in file order, in the layout its BmpInfo names. Plain 1-, 2-
// and 4-bit rows are unpacked to one palette index per byte; RLE streams are
// decoded into index rows (RLE8, RLE4) or blue-green-red rows (RLE24), with
// every pixel the stream never sets at index 0 (black for RLE24); a PNG or
// JPEG stream is read through the picture codecs, its rows top first. It knows
// nothing of images or the screen: the loader converts its rows into
// either, and a streaming reader can take them one by one.
#pragma once

#include <cstdint>
#include <cstdio>

#include "gfx/files/bmp_header.h"

namespace gfx {

struct PictureCodec;
struct PictureDecoder;

class BmpRowSource {
public:
    // `source` stands at the first pixel row (where bmp_header_read leaves
    // it); both must outlive the row source.
    BmpRowSource(ByteSource* source, const BmpInfo& info);
    // The same for an open file, read through a byte source of its own.
    BmpRowSource(std::FILE* file, const BmpInfo& info);
    ~BmpRowSource();
    BmpRowSource(const BmpRowSource&) = delete;
    BmpRowSource& operator=(const BmpRowSource&) = delete;

    // Allocates the row storage (and opens the codec of a PNG or JPEG
    // stream). Result 0, or 3 when it cannot be had or the stream cannot
    // be opened.
    int32_t open();

    // The next row in file order and, through `y`, its line counted from the
    // top of the picture. Null when every row has been handed out, or when
    // the file ends first (result() is then 3; an RLE row that the stream
    // left unfinished is handed out before that).
    const uint8_t* next(uint64_t* y);

    // 0 until the file ended too soon, then 3.
    int32_t result() const { return result_; }

    // Only lines above `end` are wanted: rows of lines from `end` on that an
    // RLE stream leaves blank (after a delta or its end) are passed over
    // without being handed out, so that a small stream describing a tall
    // picture costs no more than the lines that are kept. Stored rows are
    // still read.
    void lines_wanted(uint64_t end) { lines_wanted_ = end; }

private:
    const uint8_t* next_plain();
    const uint8_t* next_stream();
    const uint8_t* next_rle();
    int byte();                 // the next byte of an RLE stream, -1 at its end
    void run(int count, const uint8_t* colour);
    bool absolute(int count);
    void row_clear();
    void touch(uint64_t from, uint64_t to);
    uint64_t blank_rows_ahead() const;
    void skip_unwanted_blank_rows();

    ByteSource file_source_;  // the byte source of a row source made for a file
    ByteSource stream_;       // a PNG or JPEG stream: its bytes, its codec and decoder
    const PictureCodec* codec_ = nullptr;
    PictureDecoder* decoder_ = nullptr;
    ByteSource* source_;
    const BmpInfo& info_;
    uint8_t* storage_ = nullptr;  // plain: the stored row, then unpacked indices; RLE: the decoded row
    uint64_t rows_done_ = 0;
    int32_t result_ = 0;

    // RLE decoding state.
    uint8_t* buffer_ = nullptr;  // bytes read ahead from the stream
    size_t buffered_ = 0;
    size_t taken_ = 0;
    bool stream_end_ = false;
    uint32_t pixel_bytes_ = 1;   // bytes of one decoded pixel: 1, or 3 for RLE24; 1 or 4 for a PNG or JPEG stream
    uint64_t x_ = 0;             // column of the next pixel the stream sets
    uint64_t touched_begin_ = 0; // decoded bytes of the row that may be non-zero
    uint64_t touched_end_ = 0;
    uint64_t lines_wanted_ = UINT64_MAX;
    uint64_t blank_rows_ = 0;    // rows a delta skipped, handed out blank
    bool picture_end_ = false;   // the end-of-picture code: every row left is blank
};

}  // namespace gfx
