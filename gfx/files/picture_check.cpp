// The check as a small machine over the bytes: fixed-size fields (a PNG
// chunk's length and type, its CRC, a JPEG segment's length) are gathered a
// byte at a time across blocks; chunk data, segments and entropy-coded data
// are passed over a block at a time.
#include "gfx/files/picture_check.h"

#include <cstring>

#include "gfx/files/picture_header.h"
#include "gfx/files/png_crc.h"

namespace gfx {
namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t PNG_CHUNK_MAX = 0x7FFFFFFF;  // PNG's bound on a chunk's length
constexpr uint8_t PNG_ANCILLARY_BIT = 0x20;     // of a chunk type's first byte (lower case)

constexpr uint8_t MARKER_SOI = 0xD8;
constexpr uint8_t MARKER_EOI = 0xD9;
constexpr uint8_t MARKER_SOS = 0xDA;
constexpr uint8_t MARKER_FIRST_SEGMENT = 0xC0;  // codes below are no marker of a segment
constexpr uint8_t MARKER_RST0 = 0xD0;

constexpr size_t FINISH_BUFFER = 16 * 1024;

uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// JPEG marker codes that stand alone, with no length after them: the start
// and end of image, the restart markers, and every code below C0 (TEM, and
// codes no JPEG defines, which libjpeg passes over while it resynchronises).
bool jpeg_stands_alone(uint8_t code) { return code < MARKER_FIRST_SEGMENT || (code >= MARKER_RST0 && code <= MARKER_EOI); }

}  // namespace

PictureCheck::PictureCheck(PictureFormat format) : verdict_(PictureVerdict::unchecked) {
    if (format == PictureFormat::png) {
        verdict_ = PictureVerdict::pending;
        expect(State::png_signature, sizeof PNG_SIGNATURE);
    } else if (format == PictureFormat::jpeg) {
        verdict_ = PictureVerdict::pending;
        expect(State::jpeg_start, 2);
    }
}

void PictureCheck::follow(uint64_t offset, const void* data, size_t size) {
    if (verdict_ != PictureVerdict::pending || offset > next_ || size <= next_ - offset) return;
    const size_t skip = static_cast<size_t>(next_ - offset);
    next_ += take(static_cast<const uint8_t*>(data) + skip, size - skip);
}

void PictureCheck::end() {
    if (verdict_ == PictureVerdict::pending) verdict_ = PictureVerdict::damaged;
}

void PictureCheck::expect(State state, size_t bytes) {
    state_ = state;
    field_need_ = bytes;
    field_have_ = 0;
}

// Adds bytes to the field being gathered; true once it is complete.
bool PictureCheck::gather(const uint8_t** data, size_t* size) {
    const size_t n = field_need_ - field_have_ < *size ? field_need_ - field_have_ : *size;
    std::memcpy(field_ + field_have_, *data, n);
    field_have_ += n;
    *data += n;
    *size -= n;
    return field_have_ == field_need_;
}

// Follows `size` bytes from next(); the number taken (fewer once decided).
size_t PictureCheck::take(const uint8_t* data, size_t size) {
    const uint8_t* const start = data;
    while (verdict_ == PictureVerdict::pending) {
        // Runs of bytes passed over, which may be empty.
        if (state_ == State::png_chunk_data || state_ == State::jpeg_skip) {
            const size_t n = left_ < size ? static_cast<size_t>(left_) : size;
            if (state_ == State::png_chunk_data && critical_) crc_ = png_crc(crc_, data, n);
            data += n;
            size -= n;
            left_ -= n;
            if (left_ != 0) break;
            if (state_ == State::png_chunk_data) {
                expect(State::png_chunk_crc, 4);
            } else {
                state_ = State::jpeg_seek;
            }
            continue;
        }
        if (size == 0) break;
        if (state_ == State::jpeg_seek) {
            // Anything up to the next 0xFF: entropy-coded data, or stray bytes.
            const void* mark = std::memchr(data, 0xFF, size);
            const size_t n = mark != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(mark) - data) + 1 : size;
            data += n;
            size -= n;
            if (mark != nullptr) state_ = State::jpeg_marker;
            continue;
        }
        if (state_ == State::jpeg_marker) {
            const uint8_t code = *data++;
            --size;
            if (code == 0xFF) continue;  // fill bytes before the code
            if (code == 0x00) {
                state_ = State::jpeg_seek;  // a stuffed 0xFF of entropy-coded data
            } else if (code == MARKER_EOI) {
                verdict_ = scan_seen_ ? PictureVerdict::whole : PictureVerdict::damaged;
            } else if (jpeg_stands_alone(code)) {
                state_ = State::jpeg_seek;
            } else {
                marker_ = code;
                expect(State::jpeg_length, 2);
            }
            continue;
        }
        if (!gather(&data, &size)) break;
        if (state_ == State::jpeg_start || state_ == State::jpeg_length) {
            jpeg_field();
        } else {
            png_field();
        }
    }
    return static_cast<size_t>(data - start);
}

// A PNG field is complete: the signature, a chunk's head or its CRC.
void PictureCheck::png_field() {
    switch (state_) {
        case State::png_signature:
            if (std::memcmp(field_, PNG_SIGNATURE, sizeof PNG_SIGNATURE) != 0) {
                verdict_ = PictureVerdict::damaged;
                return;
            }
            expect(State::png_chunk_head, 8);
            return;
        case State::png_chunk_head: {
            const uint32_t length = be32(field_);
            if (length > PNG_CHUNK_MAX) {
                verdict_ = PictureVerdict::damaged;
                return;
            }
            critical_ = (field_[4] & PNG_ANCILLARY_BIT) == 0;
            iend_ = std::memcmp(field_ + 4, "IEND", 4) == 0;
            crc_ = critical_ ? png_crc(0, field_ + 4, 4) : 0;
            left_ = length;
            state_ = State::png_chunk_data;
            return;
        }
        case State::png_chunk_crc:
            if (critical_ && be32(field_) != crc_) {
                verdict_ = PictureVerdict::damaged;
            } else if (iend_) {
                verdict_ = PictureVerdict::whole;
            } else {
                expect(State::png_chunk_head, 8);
            }
            return;
        default: return;
    }
}

// A JPEG field is complete: the start of image, or a segment's length.
void PictureCheck::jpeg_field() {
    if (state_ == State::jpeg_start) {
        if (field_[0] != 0xFF || field_[1] != MARKER_SOI) {
            verdict_ = PictureVerdict::damaged;
            return;
        }
        state_ = State::jpeg_seek;
        return;
    }
    // The length counts its own two bytes; a shorter one passes nothing
    // more, as libjpeg takes it for the segments it does not read.
    const uint32_t length = static_cast<uint32_t>(field_[0]) << 8 | field_[1];
    left_ = length >= 2 ? length - 2 : 0;
    if (marker_ == MARKER_SOS) scan_seen_ = true;
    state_ = State::jpeg_skip;
}

PictureVerdict picture_check_finish(PictureCheck* check, ByteSource* source, uint64_t origin) {
    if (check->verdict() != PictureVerdict::pending) return check->verdict();
    const int64_t stood = source->position();
    if (stood < 0 || !source->seek(origin + check->next())) {
        check->end();
        return PictureVerdict::damaged;
    }
    uint8_t buffer[FINISH_BUFFER];
    while (check->verdict() == PictureVerdict::pending) {
        const size_t got = source->read(buffer, sizeof buffer);
        if (got == 0) {
            check->end();  // the end of the bytes, or a read that failed
            break;
        }
        check->follow(check->next(), buffer, got);
    }
    if (!source->seek(static_cast<uint64_t>(stood))) return PictureVerdict::damaged;
    return check->verdict();
}

PictureVerdict picture_check_bytes(const void* data, size_t size) {
    ByteSource source = ByteSource::of_memory(data, size);
    PictureHeader header;
    if (!picture_header_read(&source, &header)) return PictureVerdict::damaged;
    PictureCheck check(header.format);
    check.follow(0, data, size);
    check.end();
    return check.verdict();
}

}  // namespace gfx
