// Signatures and stated sizes, read with every length checked: a JPEG's
// segments are skipped by their length fields up to the frame header, and
// a missing or short field ends the search without a size.
#include "gfx/files/picture_header.h"

#include <algorithm>
#include <cstring>

namespace gfx {
namespace {

constexpr int kJpegSegmentLimit = 256;  // segments looked through before giving up on the size
constexpr int kPngChunkLimit = 256;     // chunks before the pixel data looked through for the colours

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

// The chunks of a PNG from IHDR's data on (the source stands at its colour
// fields, `at` bytes from the picture's start) up to the first IDAT: the
// colour type, PLTE and tRNS. Every length is checked; anything cut or out
// of the rules leaves the header undescribed.
void png_colours(ByteSource* source, uint64_t origin, PictureHeader* header) {
    uint8_t fields[5];  // bit depth, colour type, compression, filter, interlace
    if (!source->seek(origin + 24) || !read_exactly(source, fields, sizeof fields)) return;
    const uint8_t colour_type = fields[1];
    if (colour_type != 0 && colour_type != 2 && colour_type != 3 && colour_type != 4 && colour_type != 6) return;
    bool alpha = colour_type == 4 || colour_type == 6;
    uint32_t palette_size = 0;
    uint32_t palette[256];
    uint64_t at = 8 + 4 + 4 + 13 + 4;  // the signature, then IHDR's length, type, data and CRC
    for (int chunk = 0; chunk < kPngChunkLimit; ++chunk) {
        uint8_t head[8];
        if (!source->seek(origin + at) || !read_exactly(source, head, sizeof head)) return;
        const uint32_t length = be32_get(head);
        if (length > 0x7FFFFFFFu) return;
        if (std::memcmp(head + 4, "IDAT", 4) == 0) {
            if (colour_type == 3 && palette_size == 0) return;  // no palette for its indices
            header->described = true;
            header->indexed = colour_type == 3;
            header->alpha = alpha;
            header->palette_size = header->indexed ? palette_size : 0;
            std::copy(palette, palette + header->palette_size, header->palette);
            return;
        }
        if (std::memcmp(head + 4, "PLTE", 4) == 0 && colour_type == 3) {
            uint8_t rgb[768];
            if (length % 3 != 0 || length > sizeof rgb || !read_exactly(source, rgb, length)) return;
            palette_size = length / 3;
            for (uint32_t i = 0; i < palette_size; ++i) {
                palette[i] = 0xFF000000u | uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
            }
        } else if (std::memcmp(head + 4, "tRNS", 4) == 0) {
            alpha = true;
            if (colour_type == 3) {
                uint8_t alphas[256];
                if (length > sizeof alphas || length > palette_size || !read_exactly(source, alphas, length)) return;
                for (uint32_t i = 0; i < length; ++i) palette[i] = (palette[i] & 0xFFFFFFu) | uint32_t{alphas[i]} << 24;
            }
        }
        at += 12 + uint64_t{length};
    }
}

// Frame header markers: SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC).
bool is_frame_header(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the segments after SOI (the source stands past the first two
// bytes, at `at` bytes from the picture's start): the size from the frame
// header, and the picture described (it has neither a palette nor
// transparency) once a scan follows it.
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
        if (code == 0xDA) {
            // The first scan: a picture described by its frame header.
            header->described = header->width != 0;
            return;
        }
        if (code == 0xD8 || code == 0xD9) return;  // no frame header and scan before these
        uint8_t length_bytes[2];
        if (!read_exactly(source, length_bytes, 2)) return;
        const uint32_t length = be16_get(length_bytes);
        if (length < 2) return;
        if (is_frame_header(code) && header->width == 0) {
            uint8_t frame[5];  // precision, height, width
            if (length < 2 + sizeof frame || !read_exactly(source, frame, sizeof frame)) return;
            header->height = be16_get(frame + 1);
            header->width = be16_get(frame + 3);
        }
        at += length;
        if (!source->seek(origin + at)) return;
    }
}

}  // namespace

bool picture_header_read(ByteSource* source, PictureHeader* header) {
    *header = PictureHeader{};
    const int64_t start = source->position();
    if (start < 0) return false;
    const uint64_t origin = static_cast<uint64_t>(start);

    uint8_t head[24];
    const size_t got = source->read(head, sizeof head);
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (got >= 8 && std::memcmp(head, kPng, 8) == 0) {
        header->format = PictureFormat::png;
        png_size(head, got, header);
        png_colours(source, origin, header);
    } else if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        header->format = PictureFormat::jpeg;
        if (source->seek(origin + 2)) jpeg_size(source, origin, 2, header);
    } else if (got >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)) {
        header->format = PictureFormat::gif;
    } else if (got >= 4 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0)) {
        header->format = PictureFormat::tiff;
    }
    header->sized = header->width != 0 && header->height != 0;
    if (!header->sized) {
        const PictureFormat format = header->format;
        *header = PictureHeader{};
        header->format = format;
    }
    return source->seek(origin);
}

}  // namespace gfx
