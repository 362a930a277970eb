// The metadata reader (JPEG segments, PNG chunks), the EXIF orientation and
// thumbnail, and the filter that writes the blocks into a result.
#include "gfx/files/picture_metadata.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gfx/files/bmp_header.h"
#include "gfx/files/byte_sink.h"
#include "gfx/files/byte_source.h"
#include "gfx/files/png_crc.h"

namespace gfx {
namespace {

// The cap on the sum of `Reader::kept`; since every block passes `room_for` before `keep`, kept
// never exceeds it, so `KEPT_LIMIT - kept` never underflows.
constexpr size_t KEPT_LIMIT = 16u << 20;       // bytes of blocks kept from one picture
// A segment's 16-bit length counts its own two bytes, so at most 65535 - 2 follow it;
// `read_jpeg`'s buffer has this size, so any segment fits.
constexpr size_t JPEG_SEGMENT_MAX = 65533;     // bytes after a segment's length field
constexpr uint32_t PNG_CHUNK_MAX = 0x7FFFFFFF;  // PNG's bound on a chunk's length
// Bounds the strip loop of `exif_drop_thumbnail`, whose counts come from the block and may be up
// to 2^32 - 1.
constexpr size_t THUMBNAIL_STRIPS_MAX = 4096;

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t EXIF_PREFIX[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint8_t ICC_PREFIX[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};

// JPEG markers.
constexpr uint8_t MARKER_SOI = 0xD8;
constexpr uint8_t MARKER_EOI = 0xD9;
constexpr uint8_t MARKER_SOS = 0xDA;
constexpr uint8_t MARKER_APP0 = 0xE0;
constexpr uint8_t MARKER_APP1 = 0xE1;
constexpr uint8_t MARKER_APP2 = 0xE2;

// EXIF tags.
constexpr uint32_t TAG_ORIENTATION = 0x0112;
constexpr uint32_t TAG_STRIP_OFFSETS = 0x0111;
constexpr uint32_t TAG_STRIP_BYTE_COUNTS = 0x0117;
constexpr uint32_t TAG_THUMBNAIL_OFFSET = 0x0201;
constexpr uint32_t TAG_THUMBNAIL_LENGTH = 0x0202;
constexpr uint32_t TYPE_SHORT = 3;
constexpr uint32_t TYPE_LONG = 4;
constexpr uint64_t IFD_ENTRY_BYTES = 12;

// Big-endian readers and writers, used for JPEG segment lengths and PNG chunk heads and CRCs.
uint32_t be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
void be16_put(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void be32_put(uint8_t* p, uint32_t v) {
    be16_put(p, v >> 16);
    be16_put(p + 2, v);
}

// ---- EXIF: TIFF bytes in either byte order --------------------------------------

class Tiff {
public:
    // Valid only with at least the 8-byte header and an "II" (little-endian) or "MM" (big-endian)
    // mark; all offsets are then taken from the block's first byte.
    Tiff(uint8_t* bytes, size_t size) : p_(bytes), size_(size) {
        if (size < 8) return;
        if (std::memcmp(bytes, "II*\0", 4) == 0) {
            little_ = true;
        } else if (std::memcmp(bytes, "MM\0*", 4) != 0) {
            return;
        }
        valid_ = true;
    }
    bool valid() const { return valid_; }

    bool u16(uint64_t at, uint32_t* v) const {
        // Tested as two comparisons so that `at + 2` cannot wrap; an offset at or near the end is
        // refused rather than read past the block.
        if (at > size_ || size_ - at < 2) return false;
        const uint8_t* q = p_ + at;
        *v = little_ ? (q[0] | static_cast<uint32_t>(q[1]) << 8) : be16(q);
        return true;
    }
    bool u32(uint64_t at, uint32_t* v) const {
        uint32_t a, b;
        if (!u16(at, &a) || !u16(at + 2, &b)) return false;
        *v = little_ ? (a | b << 16) : (a << 16 | b);
        return true;
    }
    // The offset of the entry of `tag` in the IFD at `ifd`; false when
    // there is none inside the block.
    bool entry(uint32_t ifd, uint32_t tag, uint64_t* at) const {
        uint32_t count;
        if (!u16(ifd, &count)) return false;
        // `count` comes from the block (at most 65535), and each entry is bounds-checked by `u16`,
        // so an IFD running past the end just ends the search.
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t e = ifd + 2 + IFD_ENTRY_BYTES * i;
            uint32_t t;
            if (!u16(e, &t)) return false;
            if (t == tag) {
                *at = e;
                return true;
            }
        }
        return false;
    }
    // Value `k` of an entry of SHORT or LONG values.
    bool value(uint64_t e, uint32_t k, uint32_t* v) const {
        uint32_t type, count;
        // `k` past the entry's own count is refused, so a short list never reads a neighbour's
        // data.
        if (!u16(e + 2, &type) || !u32(e + 4, &count) || k >= count) return false;
        uint64_t width = type == TYPE_SHORT ? 2 : type == TYPE_LONG ? 4 : 0;
        if (width == 0) return false;
        uint64_t base = e + 8;
        // Values fit in the entry's 4-byte field when they total at most 4 bytes (two SHORTs or
        // one LONG); otherwise that field is an offset in the block. Example: three SHORTs are 6
        // bytes, so they are read at the offset.
        if (width * count > 4) {
            uint32_t offset;
            if (!u32(e + 8, &offset)) return false;
            base = offset;
        }
        return width == 2 ? u16(base + 2 * uint64_t{k}, v) : u32(base + 4 * uint64_t{k}, v);
    }
    // The raw value count of an entry, whatever its type; `value` checks the type when each value
    // is read.
    bool count(uint64_t e, uint32_t* n) const { return u32(e + 4, n); }
    // Clamped to the block, so an offset or length from the block cannot write past it; an offset
    // at or past the end zeroes nothing.
    void zero(uint64_t from, uint64_t bytes) {
        if (from >= size_) return;
        std::memset(p_ + from, 0, static_cast<size_t>(std::min<uint64_t>(bytes, size_ - from)));
    }

private:
    uint8_t* p_;
    size_t size_;
    bool little_ = false;
    bool valid_ = false;
};

// ---- Reading ----------------------------------------------------------------------

struct Reader {
    ByteSource* source;
    PictureMetadata* metadata;
    // Bytes of all blocks kept so far, checked against `KEPT_LIMIT` by `room_for`.
    size_t kept = 0;

    bool room_for(uint64_t bytes) const { return bytes <= KEPT_LIMIT - kept; }
    void keep(MetadataKind kind, std::vector<uint8_t>&& data) {
        // The thumbnail is dropped before the block is stored, and the orientation is read from
        // the stored bytes; dropping only changes IFD0's link, not its entries, so the tag is
        // still read.
        if (kind == MetadataKind::exif) {
            exif_drop_thumbnail(data.data(), data.size());
            metadata->orientation = exif_orientation(data.data(), data.size());
        }
        kept += data.size();
        metadata->blocks.push_back({kind, std::move(data)});
    }
    // Used so that only the first block of a kind is kept; JPEG ICC segments skip this test, since
    // a profile may span several.
    bool has(MetadataKind kind) const {
        return std::any_of(metadata->blocks.begin(), metadata->blocks.end(),
                           [kind](const MetadataBlock& b) { return b.kind == kind; });
    }
};

// The segments of a JPEG after its start of image, up to the start of scan.
void read_jpeg(Reader* r) {
    // Reused for every segment rather than allocated each time.
    std::vector<uint8_t> body(JPEG_SEGMENT_MAX);
    for (;;) {
        uint8_t marker = 0;
        // A segment must start right at 0xFF; anything else, such as entropy-coded data, ends the
        // walk.
        if (r->source->read(&marker, 1) != 1 || marker != 0xFF) return;
        do {
            if (r->source->read(&marker, 1) != 1) return;
        } while (marker == 0xFF);  // fill bytes
        // Start of scan or end of image ends the metadata; a second start of image or a 0x00
        // marker means the stream is not a segment list.
        if (marker == MARKER_SOS || marker == MARKER_EOI || marker == MARKER_SOI || marker == 0) return;
        // Restart markers and TEM stand alone, with no length field to read.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;  // no length
        uint8_t length[2];
        // A length below 2 cannot cover its own field, so the walk stops rather than wrapping
        // `bytes`.
        if (r->source->read(length, 2) != 2 || be16(length) < 2) return;
        size_t bytes = be16(length) - 2;
        if (r->source->read(body.data(), bytes) != bytes) return;  // cut: not carried
        // The room test uses the whole segment, 6 bytes more than is kept, so a block is at worst
        // refused near the limit, never kept beyond it.
        if (marker == MARKER_APP1 && bytes > sizeof EXIF_PREFIX &&
            std::memcmp(body.data(), EXIF_PREFIX, sizeof EXIF_PREFIX) == 0 && !r->has(MetadataKind::exif) &&
            r->room_for(bytes)) {
            r->keep(MetadataKind::exif, std::vector<uint8_t>(body.begin() + sizeof EXIF_PREFIX, body.begin() + bytes));
        } else if (marker == MARKER_APP2 && bytes > sizeof ICC_PREFIX &&
                   std::memcmp(body.data(), ICC_PREFIX, sizeof ICC_PREFIX) == 0 && r->room_for(bytes)) {
            r->keep(MetadataKind::icc, std::vector<uint8_t>(body.begin(), body.begin() + bytes));
        }
    }
}

bool png_kind(const uint8_t* type, MetadataKind* kind) {
    static const struct {
        // Five chars so each string literal fits with its terminator; only the first four are
        // compared.
        char type[5];
        MetadataKind kind;
    } kinds[] = {{"eXIf", MetadataKind::exif},
                 {"iCCP", MetadataKind::icc},
                 {"sRGB", MetadataKind::srgb},
                 {"gAMA", MetadataKind::gamma},
                 {"cHRM", MetadataKind::primaries}};
    for (const auto& k : kinds) {
        if (std::memcmp(type, k.type, 4) == 0) {
            *kind = k.kind;
            return true;
        }
    }
    return false;
}

// The chunks of a PNG after its signature, up to IEND.
void read_png(Reader* r) {
    int64_t length = r->source->length();
    // The signature is already consumed by `picture_metadata_read`, so positions count from the
    // picture's first byte.
    uint64_t position = sizeof PNG_SIGNATURE;
    for (;;) {
        uint8_t head[8];
        if (r->source->read(head, sizeof head) != sizeof head) return;
        uint32_t bytes = be32(head);
        if (bytes > PNG_CHUNK_MAX || std::memcmp(head + 4, "IEND", 4) == 0) return;
        // The next chunk starts after length (4), type (4), data and CRC (4). Example: a 13-byte
        // chunk at 8 puts the next at 33.
        uint64_t next = position + 12 + bytes;
        // A negative length is an unknown size, in which case the cut is found by a short read
        // instead.
        if (length >= 0 && next > static_cast<uint64_t>(length)) return;  // cut: not carried
        MetadataKind kind;
        // Only wanted, first-of-kind chunks that fit are read into memory; every other chunk is
        // skipped by seeking.
        if (png_kind(head + 4, &kind) && !r->has(kind) && r->room_for(bytes)) {
            std::vector<uint8_t> data(bytes);
            uint8_t crc[4];
            if (r->source->read(data.data(), bytes) != bytes || r->source->read(crc, 4) != 4) return;
            // The CRC runs over the type and then the data, chained by passing the first result as
            // the start of the second.
            uint32_t want = png_crc(png_crc(0, head + 4, 4), data.data(), data.size());
            if (be32(crc) == want) r->keep(kind, std::move(data));  // a chunk with a bad CRC is not carried
        } else if (!r->source->seek(next)) {
            return;
        }
        position = next;
    }
}

}  // namespace

int exif_orientation(const uint8_t* tiff, size_t size) {
    // Read only: the class takes a writable pointer for exif_drop_thumbnail.
    Tiff t(const_cast<uint8_t*>(tiff), size);
    uint32_t ifd0, type, count, value;
    uint64_t e;
    // IFD0's offset is the u32 at byte 4 of the TIFF header.
    if (!t.valid() || !t.u32(4, &ifd0) || !t.entry(ifd0, TAG_ORIENTATION, &e)) return 0;
    // Only a SHORT with at least one value counts; a single SHORT lies in the first two bytes of
    // the value field, whatever the byte order.
    if (!t.u16(e + 2, &type) || !t.u32(e + 4, &count) || type != TYPE_SHORT || count < 1 || !t.u16(e + 8, &value)) {
        return 0;
    }
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 0;
}

bool exif_drop_thumbnail(uint8_t* tiff, size_t size) {
    Tiff t(tiff, size);
    uint32_t ifd0, entries, ifd1;
    if (!t.valid() || !t.u32(4, &ifd0) || !t.u16(ifd0, &entries)) return false;
    // The 4-byte "next IFD" link follows IFD0's count (2 bytes) and its entries. Example: 10
    // entries at offset 8 put it at 8 + 2 + 120 = 130.
    uint64_t link = ifd0 + 2 + IFD_ENTRY_BYTES * entries;
    if (!t.u32(link, &ifd1) || ifd1 == 0) return false;
    // The link is zeroed first, so IFD1 is unreachable even when its thumbnail tags are missing or
    // out of the block; true is returned either way.
    t.zero(link, 4);

    uint64_t e;
    uint32_t offset, bytes;
    if (t.entry(ifd1, TAG_THUMBNAIL_OFFSET, &e) && t.value(e, 0, &offset) &&
        t.entry(ifd1, TAG_THUMBNAIL_LENGTH, &e) && t.value(e, 0, &bytes)) {
        t.zero(offset, bytes);
    }
    uint64_t offsets, counts;
    uint32_t n = 0, m = 0;
    if (t.entry(ifd1, TAG_STRIP_OFFSETS, &offsets) && t.entry(ifd1, TAG_STRIP_BYTE_COUNTS, &counts) &&
        t.count(offsets, &n) && t.count(counts, &m)) {
        // Pairs up to the shorter of the two lists, capped at `THUMBNAIL_STRIPS_MAX`; a pair whose
        // value cannot be read is skipped.
        uint32_t strips = static_cast<uint32_t>(std::min<uint64_t>({n, m, THUMBNAIL_STRIPS_MAX}));
        for (uint32_t k = 0; k < strips; ++k) {
            if (t.value(offsets, k, &offset) && t.value(counts, k, &bytes)) t.zero(offset, bytes);
        }
    }
    return true;
}

void picture_metadata_read(ByteSource* source, PictureMetadata* metadata) {
    *metadata = PictureMetadata{};
    Reader reader{source, metadata};
    uint8_t head[sizeof PNG_SIGNATURE];
    // Two bytes decide JPEG; only otherwise are six more read to complete the 8-byte PNG
    // signature.
    size_t got = source->read(head, 2);
    if (got == 2 && head[0] == 0xFF && head[1] == MARKER_SOI) {
        metadata->format = PictureFormat::jpeg;
        read_jpeg(&reader);
    } else if (got == 2 && source->read(head + 2, sizeof head - 2) == sizeof head - 2 &&
               std::memcmp(head, PNG_SIGNATURE, sizeof head) == 0) {
        metadata->format = PictureFormat::png;
        read_png(&reader);
    }
}

bool picture_metadata_read(const std::string& name, PictureMetadata* metadata) {
    *metadata = PictureMetadata{};
    // An unopened file is the only failure; what is inside never makes this return false.
    std::FILE* file = picture_file_open(name);
    if (file == nullptr) return false;
    ByteSource source = ByteSource::of_file(file);
    picture_metadata_read(&source, metadata);
    std::fclose(file);
    return true;
}

bool picture_metadata_read_memory(const void* data, size_t size, PictureMetadata* metadata) {
    *metadata = PictureMetadata{};
    // Only a null pointer fails; a zero `size` gives empty metadata.
    if (data == nullptr) return false;
    ByteSource source = ByteSource::of_memory(data, size);
    picture_metadata_read(&source, metadata);
    return true;
}

// ---- Writing ----------------------------------------------------------------------

MetadataSplicer::MetadataSplicer(ByteSink* out, const PictureMetadata& metadata, PictureFormat format)
    : out_(out), metadata_(metadata), format_(format) {}

// The sink calls back the static `take` with this object as `self`, so the splicer must outlive
// every write through it.
ByteSink MetadataSplicer::sink() { return ByteSink::of_function(take, this); }

bool MetadataSplicer::take(void* self, const void* data, size_t bytes) {
    return static_cast<MetadataSplicer*>(self)->take(static_cast<const uint8_t*>(data), bytes);
}

// Where the blocks go: true with `at` once the bytes held tell it, with `at`
// 0 when they do not start a picture of the format (nothing goes in); false
// while more bytes are needed.
bool MetadataSplicer::insert_point(size_t* at) const {
    // Example: FF D8 FF E0 00 10 gives 4 + 16 = 20, the end of the APP0 segment, whose length
    // counts its own two bytes.
    const std::vector<uint8_t>& h = held_;
    *at = 0;
    if (format_ == PictureFormat::jpeg) {
        // After the start of image and the encoder's JFIF APP0 segment.
        if (h.size() < 2) return false;
        if (h[0] != 0xFF || h[1] != MARKER_SOI) return true;
        if (h.size() < 4) return false;
        if (h[2] != 0xFF || h[3] != MARKER_APP0) {
            *at = 2;
            return true;
        }
        if (h.size() < 6) return false;
        *at = 4 + be16(h.data() + 4);
        return true;
    }
    if (format_ == PictureFormat::png) {
        // After the signature and IHDR, the first chunk.
        if (h.size() < 16) return false;
        if (std::memcmp(h.data(), PNG_SIGNATURE, sizeof PNG_SIGNATURE) != 0 ||
            std::memcmp(h.data() + 12, "IHDR", 4) != 0 || be32(h.data() + 8) > 0xFFFF) {
            return true;
        }
        *at = 8 + 12 + be32(h.data() + 8);
        return true;
    }
    return true;
}

bool MetadataSplicer::take(const uint8_t* data, size_t bytes) {
    // Once the place is passed, bytes go straight to the sink without being copied.
    if (passing_) return out_->write(data, bytes);
    held_.insert(held_.end(), data, data + bytes);
    size_t at;
    if (!insert_point(&at)) return true;
    // Held until the whole first segment or chunk is here, so the blocks go after it, never inside
    // it.
    if (at > held_.size()) return true;  // the first segment or chunk is not all here yet
    passing_ = true;
    // At 0 nothing goes in and the held bytes pass unchanged; the first failed write stops the
    // rest, and the result is false.
    bool ok = out_->write(held_.data(), at) && (at == 0 || write_blocks()) &&
              out_->write(held_.data() + at, held_.size() - at);
    held_.clear();
    // Frees the buffer, since it is not used again once passing.
    held_.shrink_to_fit();
    return ok;
}

bool MetadataSplicer::write_blocks() {
    const bool same_format = metadata_.format == format_;
    for (const MetadataBlock& block : metadata_.blocks) {
        const std::vector<uint8_t>& data = block.data;
        // Only EXIF crosses formats; the other blocks go only into a picture of the format they
        // were read from.
        if (block.kind != MetadataKind::exif && !same_format) continue;
        if (format_ == PictureFormat::jpeg) {
            const bool exif = block.kind == MetadataKind::exif;
            if (!exif && block.kind != MetadataKind::icc) continue;
            size_t bytes = (exif ? sizeof EXIF_PREFIX : 0) + data.size();
            // EXIF from a PNG can exceed one segment; it is then left out, not split.
            if (bytes > JPEG_SEGMENT_MAX) continue;  // an EXIF block from a PNG too large for a segment
            uint8_t head[4] = {0xFF, exif ? MARKER_APP1 : MARKER_APP2};
            // The length field counts itself: 1000 EXIF bytes give 6 + 1000 + 2 = 1008.
            be16_put(head + 2, static_cast<uint32_t>(bytes + 2));
            if (!out_->write(head, sizeof head) || (exif && !out_->write(EXIF_PREFIX, sizeof EXIF_PREFIX)) ||
                !out_->write(data.data(), data.size())) {
                return false;
            }
        } else {
            // Indexed by `MetadataKind`'s value, so the order must match the enum's.
            static const char* const types[] = {"eXIf", "iCCP", "sRGB", "gAMA", "cHRM"};
            const char* type = types[static_cast<int>(block.kind)];
            uint8_t head[8];
            be32_put(head, static_cast<uint32_t>(data.size()));
            std::memcpy(head + 4, type, 4);
            uint8_t crc[4];
            be32_put(crc, png_crc(png_crc(0, head + 4, 4), data.data(), data.size()));
            if (!out_->write(head, sizeof head) || !out_->write(data.data(), data.size()) || !out_->write(crc, 4)) {
                return false;
            }
        }
    }
    return true;
}

bool MetadataSplicer::finish() {
    if (!passing_) {
        passing_ = true;
        // A stream that never reached the place passes as it was, without blocks; the write's own
        // result is not used, only the sink's failure state below.
        out_->write(held_.data(), held_.size());
        held_.clear();
    }
    return !out_->failed();
}

}  // namespace gfx
