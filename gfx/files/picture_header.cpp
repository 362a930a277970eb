// Signatures and stated sizes, read with every length checked: a JPEG's
// segments are skipped by their length fields up to the frame header, and
// a missing or short field ends the search without a size.
#include "gfx/files/picture_header.h"

#include <cstring>

namespace gfx {
namespace {

constexpr int kJpegSegmentLimit = 256;  // segments looked through before giving up on the size

uint32_t be16_get(const uint8_t* p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }
uint32_t be32_get(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

bool read_exactly(ByteSource* source, uint8_t* into, size_t bytes) { return source->read(into, bytes) == bytes; }

// IHDR must be the first chunk: length 13, then width and height.
void png_size(const uint8_t* head, size_t got, PictureHeader* header) {
    if (got < 24 || be32_get(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0) return;
    header->width = be32_get(head + 16);
    header->height = be32_get(head + 20);
}

// Frame header markers: SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC).
bool is_frame_header(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the segments after SOI (the source stands past the first two
// bytes, at `at` bytes from the picture's start).
void jpeg_size(ByteSource* source, uint64_t origin, uint64_t at, PictureHeader* header) {
    for (int segment = 0; segment < kJpegSegmentLimit; ++segment) {
        uint8_t marker[2];
        if (!read_exactly(source, marker, 2) || marker[0] != 0xFF) return;
        at += 2;
        // Fill bytes: any number of 0xFF before the marker's code.
        while (marker[1] == 0xFF) {
            if (!read_exactly(source, marker + 1, 1)) return;
            ++at;
        }
        const uint8_t code = marker[1];
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;  // no length follows
        if (code == 0xD8 || code == 0xD9 || code == 0xDA) return;       // no frame header before these
        uint8_t length_bytes[2];
        if (!read_exactly(source, length_bytes, 2)) return;
        const uint32_t length = be16_get(length_bytes);
        if (length < 2) return;
        if (is_frame_header(code)) {
            uint8_t frame[5];  // precision, height, width
            if (length < 2 + sizeof frame || !read_exactly(source, frame, sizeof frame)) return;
            header->height = be16_get(frame + 1);
            header->width = be16_get(frame + 3);
            return;
        }
        at += length;
        if (!source->seek(origin + at)) return;
    }
}

}  // namespace

bool picture_header_read(ByteSource* source, PictureHeader* header) {
    *header = PictureHeader{PictureFormat::unknown, false, 0, 0};
    const int64_t start = source->position();
    if (start < 0) return false;
    const uint64_t origin = static_cast<uint64_t>(start);

    uint8_t head[24];
    const size_t got = source->read(head, sizeof head);
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (got >= 8 && std::memcmp(head, kPng, 8) == 0) {
        header->format = PictureFormat::png;
        png_size(head, got, header);
    } else if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        header->format = PictureFormat::jpeg;
        if (source->seek(origin + 2)) jpeg_size(source, origin, 2, header);
    } else if (got >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)) {
        header->format = PictureFormat::gif;
    } else if (got >= 4 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0)) {
        header->format = PictureFormat::tiff;
    }
    header->sized = header->width != 0 && header->height != 0;
    if (!header->sized) header->width = header->height = 0;
    return source->seek(origin);
}

}  // namespace gfx
