// A check that the bytes of a PNG or a JPEG make a whole picture, made on
// the bytes as some decoder reads them, for a decoder that does not say
// so itself (the Windows Imaging Component hands out pictures whose last
// bytes are missing or whose pixel data fails its CRC).
//
// The check follows the bytes in order from the picture's first byte; bytes
// read again, or read beyond a gap, are passed over, and
// picture_check_finish reads what is missing from the source itself. What
// is checked:
//   PNG   every chunk whole up to IEND, its length at most 2^31 - 1, and the
//         CRC of every critical chunk (IHDR, PLTE, IDAT, IEND...). A wrong
//         CRC on an ancillary chunk (gAMA, tEXt...) leaves the picture
//         whole: decoders drop such a chunk and read the picture without it.
//         Bytes after IEND are not looked at.
//   JPEG  the segments after the start of image skipped by their lengths,
//         the entropy-coded data of each scan passed over up to the next
//         marker, and an end of image (FF D9) after at least one scan. Bytes
//         after it (cameras append data there) are not looked at.
// Nothing else of the picture is: its pixel data may still be damaged, for
// its decoder to find. The check is never stricter than libpng and
// libjpeg-turbo as the native codecs use them: bytes this check calls
// damaged never load natively (the fuzz target holds both to that). Where
// libjpeg passes over stray bytes between segments, so does the check; a
// marker code below C0, which is no JPEG marker, is passed over as a byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/files/byte_source.h"
#include "gfx/files/picture_info.h"

namespace gfx {

enum class PictureVerdict {
    unchecked,  // a format this check does not know: nothing is said
    pending,    // more bytes are needed
    whole,
    damaged,
};

class PictureCheck {
public:
    // A check of a picture of `format`: png and jpeg are checked, any other
    // format is unchecked.
    explicit PictureCheck(PictureFormat format);

    // Takes the `size` bytes at `data`, which stand `offset` bytes from the
    // picture's first byte. Only the bytes from next() on are followed: a
    // block that starts after next() leaves a gap and is passed over whole.
    void follow(uint64_t offset, const void* data, size_t size);
    // The bytes end at next(): a pending check becomes damaged.
    void end();

    // The offset of the next byte the check follows; once decided, the
    // offset just past the byte that decided it.
    uint64_t next() const { return next_; }
    PictureVerdict verdict() const { return verdict_; }

private:
    enum class State : uint8_t {
        png_signature, png_chunk_head, png_chunk_data, png_chunk_crc,
        jpeg_start, jpeg_seek, jpeg_marker, jpeg_length, jpeg_skip,
    };

    size_t take(const uint8_t* data, size_t size);
    bool gather(const uint8_t** data, size_t* size);
    void expect(State state, size_t bytes);
    void png_field();
    void jpeg_field();

    PictureVerdict verdict_;
    State state_ = State::png_signature;
    uint64_t next_ = 0;
    uint8_t field_[8] = {};   // a fixed-size field being gathered
    size_t field_need_ = 0;
    size_t field_have_ = 0;
    uint64_t left_ = 0;       // bytes of chunk data or of a segment still to pass
    uint32_t crc_ = 0;        // of the current chunk, when it is critical
    bool critical_ = false;
    bool iend_ = false;
    uint8_t marker_ = 0;
    bool scan_seen_ = false;
};

// Completes `check` from `source`, whose byte `origin` is the picture's
// first: reads from the byte the check needs next to where the check
// decides or the bytes end, then moves the source back to where it stood.
// The check's verdict; damaged as well when the source cannot be moved
// back (a check of no format stays unchecked).
PictureVerdict picture_check_finish(PictureCheck* check, ByteSource* source, uint64_t origin);

// The verdict on the `size` bytes at `data`, of the format their signature
// names (picture_header_read): unchecked for anything but PNG and JPEG.
PictureVerdict picture_check_bytes(const void* data, size_t size);

}  // namespace gfx
