// The metadata of a picture that a blurred copy keeps: the camera's EXIF
// block (date, camera, GPS, orientation) and the colour profile, carried as
// raw blocks, read from the picture's bytes by our own bounds-checked
// parser whatever codec reads the pixels, and put into a JPEG or PNG result
// by a filter on the bytes the encoder writes (image_save's SaveOptions).
//
// Blocks read:
//   JPEG  the first APP1 "Exif" segment, and every APP2 "ICC_PROFILE"
//         segment (a profile may span several), up to the start of scan
//   PNG   the chunks eXIf, iCCP, sRGB, gAMA and cHRM (the first of each
//         kind, anywhere before IEND), each only when its CRC is right
// The EXIF block is kept as its TIFF bytes (byte order mark first) with its
// thumbnail dropped: the thumbnail shows the picture unblurred, so the
// "next IFD" link of IFD0 is set to 0 and the thumbnail's bytes (IFD1's
// JPEG or strips) are zeroed.
//
// Blocks written: into a JPEG, EXIF as an APP1 segment and (from a JPEG
// only) the ICC segments as they were, after the start of image and the
// JFIF APP0 segment the encoder wrote; into a PNG, EXIF as an eXIf chunk
// and (from a PNG only) the other chunks, after IHDR. So EXIF goes between
// JPEG and PNG both ways; the colour blocks stay within their format (a
// PNG's iCCP is compressed, a JPEG's profile is not).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/files/picture_info.h"

namespace gfx {

class ByteSink;
class ByteSource;

enum class MetadataKind {
    exif,        // TIFF bytes (JPEG APP1 after "Exif\0\0", or PNG eXIf)
    icc,         // JPEG: an APP2 segment's bytes after its length ("ICC_PROFILE\0", number,
                 // count, data); PNG: iCCP's data
    srgb,        // PNG sRGB's data
    gamma,       // PNG gAMA's data
    primaries,   // PNG cHRM's data
};

struct MetadataBlock {
    MetadataKind kind;
    std::vector<uint8_t> data;
};

struct PictureMetadata {
    PictureFormat format = PictureFormat::unknown;  // png or jpeg: where the blocks came from; unknown: none read
    std::vector<MetadataBlock> blocks;              // in the order of the file
    int orientation = 0;                            // the EXIF orientation, 1 to 8; 0: none, or not readable
};

// The metadata of the picture file `name` (UTF-8), or of the `size` bytes at
// `data`. False only when the file cannot be opened (or `data` is null);
// for other formats, and for damaged or cut blocks, the metadata is simply
// empty of what could not be read whole. The bytes are untrusted: every
// length and offset is checked before it is used, and at most 16 MiB of
// blocks are kept.
bool picture_metadata_read(const std::string& name, PictureMetadata* metadata);
bool picture_metadata_read_memory(const void* data, size_t size, PictureMetadata* metadata);
// The same from `source`, standing at the picture's first byte.
void picture_metadata_read(ByteSource* source, PictureMetadata* metadata);

// The orientation tag (0x0112) of IFD0 of the TIFF bytes of an EXIF block,
// either byte order: 1 to 8, or 0 when there is none or it is out of range
// or out of the block.
int exif_orientation(const uint8_t* tiff, size_t size);

// Drops the thumbnail of the TIFF bytes of an EXIF block in place: IFD0's
// link to IFD1 becomes 0 and the bytes of IFD1's JPEG thumbnail
// (0x0201/0x0202) or strips (0x0111/0x0117) become zeros, as far as they lie
// inside the block. True when there was a link to drop.
bool exif_drop_thumbnail(uint8_t* tiff, size_t size);

// A filter in front of a sink that puts the blocks of `metadata` that a
// picture of `format` (png or jpeg) can hold into the bytes written through
// it, at their place, and passes everything else on unchanged. Bytes that
// do not start a picture of that format are passed on as they are.
class MetadataSplicer {
public:
    MetadataSplicer(ByteSink* out, const PictureMetadata& metadata, PictureFormat format);
    MetadataSplicer(const MetadataSplicer&) = delete;
    MetadataSplicer& operator=(const MetadataSplicer&) = delete;

    // The sink the encoder writes to (it cannot seek).
    ByteSink sink();
    // Passes on what is still held back (a stream that ended before the
    // place of the blocks, which are then left out). False when a write
    // failed.
    bool finish();

private:
    static bool take(void* self, const void* data, size_t bytes);
    bool take(const uint8_t* data, size_t bytes);
    bool insert_point(size_t* at) const;  // where the blocks go, once the bytes held tell it
    bool write_blocks();

    ByteSink* out_;
    const PictureMetadata& metadata_;
    PictureFormat format_;
    std::vector<uint8_t> held_;  // the stream's first bytes, until the place is known
    bool passing_ = false;       // the blocks are written (or left out): everything passes on
};

}  // namespace gfx
