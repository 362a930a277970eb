// The BMP header parser and builder.
#include "gfx/files/bmp_header.h"

#include <algorithm>

#include "gfx/files/picture_file.h"
#include "runtime/runtime.h"

namespace gfx {
namespace {

// Working storage for one row may not exceed this; wider files are refused
// before anything is allocated.
constexpr uint64_t ROW_STORAGE_LIMIT = 64u << 20;

constexpr size_t FILE_HEADER_SIZE = 14;
constexpr size_t READ_BUFFER_BYTES = 1u << 20;
constexpr size_t INFO_SIZE_MAX = 124;

// biCompression values.
constexpr uint32_t COMPRESSION_RLE8 = 1;
constexpr uint32_t COMPRESSION_RLE4 = 2;
constexpr uint32_t COMPRESSION_HUFFMAN_OR_BITFIELDS = 3;  // Huffman 1D in OS/2 files, bit fields otherwise
constexpr uint32_t COMPRESSION_RLE24_OR_JPEG = 4;         // RLE24 at 24 bits, JPEG otherwise
constexpr uint32_t COMPRESSION_PNG = 5;
constexpr uint32_t COMPRESSION_ALPHA_BITFIELDS = 6;

// Byte offsets inside the information header.
namespace info_field {
constexpr size_t core_width = 4;  // 12-byte header: 16-bit width, height, planes, bits
constexpr size_t core_height = 6;
constexpr size_t core_bits = 10;
constexpr size_t width = 4;
constexpr size_t height = 8;
constexpr size_t bits = 14;
constexpr size_t compression = 16;
constexpr size_t colours_used = 32;
constexpr size_t red_mask = 40;  // in Windows headers of 52 bytes and more
constexpr size_t green_mask = 44;
constexpr size_t blue_mask = 48;
constexpr size_t alpha_mask = 52;  // 56 bytes and more
}  // namespace info_field

constexpr uint32_t DEFAULT_MASKS_16[4] = {0x001F, 0x03E0, 0x7C00, 0};  // 5:5:5, blue first

bool known_info_size(uint32_t size) {
    switch (size) {
        case 12: case 16: case 40: case 52: case 56: case 64: case 108: case 124: return true;
        default: return false;
    }
}

// OS/2 headers give compression 3 and 4 other meanings.
bool os2_header(uint32_t size) { return size == 12 || size == 16 || size == 64; }

// One run of set bits, or none.
bool contiguous(uint32_t mask) {
    if (mask == 0) return true;
    uint32_t low = mask & (~mask + 1);
    return ((mask + low) & mask) == 0;
}

// Masks a reader can use: each one run of bits inside the pixel, none
// sharing a bit with another, and at least one colour.
bool usable_masks(const uint32_t masks[4], uint32_t bits) {
    uint32_t seen = 0;
    for (int c = 0; c < 4; ++c) {
        uint32_t m = masks[c];
        if (!contiguous(m) || (m & seen) != 0) return false;
        if (bits == 16 && m > 0xFFFF) return false;
        seen |= m;
    }
    return (masks[0] | masks[1] | masks[2]) != 0;
}

BmpRowFormat format_for(const BmpInfo& info, bool bit_fields) {
    if (info.bits <= 8) return BmpRowFormat::index;
    if (info.bits == 24) return BmpRowFormat::bgr24;
    if (info.bits == 16) return BmpRowFormat::masked16;
    if (!bit_fields) return BmpRowFormat::bgra32;
    const uint32_t* m = info.masks;
    if (m[0] == 0xFF && m[1] == 0xFF00 && m[2] == 0xFF0000) {
        if (m[3] == 0) return BmpRowFormat::bgrx32;
        if (m[3] == 0xFF000000) return BmpRowFormat::bgra32;
    }
    return BmpRowFormat::masked32;
}

// Sets the encoding from the compression field and the bit count. False
// for a variant this reader does not read.
bool choose_encoding(uint32_t compression, uint32_t info_size, BmpInfo* info, bool* bit_fields) {
    const uint32_t bits = info->bits;
    *bit_fields = false;
    info->encoding = BmpEncoding::plain;
    switch (compression) {
        case BMP_RGB:
            return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
        case COMPRESSION_RLE8:
            info->encoding = BmpEncoding::rle8;
            return bits == 8;
        case COMPRESSION_RLE4:
            info->encoding = BmpEncoding::rle4;
            return bits == 4;
        case COMPRESSION_HUFFMAN_OR_BITFIELDS:
        case COMPRESSION_ALPHA_BITFIELDS:
            if (compression == COMPRESSION_HUFFMAN_OR_BITFIELDS && os2_header(info_size)) return false;
            *bit_fields = true;
            return bits == 16 || bits == 32;
        case COMPRESSION_RLE24_OR_JPEG:
            if (bits == 0 && !os2_header(info_size)) {
                info->encoding = BmpEncoding::jpeg;
                return true;
            }
            info->encoding = BmpEncoding::rle24;
            return bits == 24;
        case COMPRESSION_PNG:
            info->encoding = BmpEncoding::png;
            return bits == 0 && !os2_header(info_size);
        default: return false;
    }
}

// Reads the masks, from the header when it holds them, otherwise from the
// 12 (or, with alpha bit fields, 16) bytes after a 40-byte header. Returns
// the number of bytes read after the header, or -1 when the file ends.
int read_masks(ByteSource* source, const uint8_t* info_bytes, uint32_t info_size, uint32_t compression,
               uint32_t masks[4]) {
    if (info_size >= 52) {
        masks[2] = le32_get(info_bytes + info_field::red_mask);
        masks[1] = le32_get(info_bytes + info_field::green_mask);
        masks[0] = le32_get(info_bytes + info_field::blue_mask);
        masks[3] = info_size >= 56 ? le32_get(info_bytes + info_field::alpha_mask) : 0;
        return 0;
    }
    int count = compression == COMPRESSION_ALPHA_BITFIELDS ? 16 : 12;
    uint8_t m[16] = {};
    if (source->read(m, static_cast<size_t>(count)) != static_cast<size_t>(count)) return -1;
    masks[2] = le32_get(m);
    masks[1] = le32_get(m + 4);
    masks[0] = le32_get(m + 8);
    masks[3] = le32_get(m + 12);
    return count;
}

// Reads the palette at the source's position, keeping the first 256
// entries as 0x00BBGGRR.
bool read_palette(ByteSource* source, uint32_t entries, uint32_t entry_size, uint32_t* table) {
    uint8_t bytes[256 * 4];
    size_t n = std::min<uint32_t>(entries, 256);
    if (source->read(bytes, entry_size * n) != entry_size * n) return false;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* e = bytes + entry_size * i;
        table[i] = static_cast<uint32_t>(e[2]) | (static_cast<uint32_t>(e[1]) << 8) | (static_cast<uint32_t>(e[0]) << 16);
    }
    return true;
}

// A PNG or JPEG stream from the rows' offset to the end of the file: its
// rows as the codec hands them out (top row first; palette indices with the
// palette, or BGRA with or without alpha). False unless a codec reads it
// as a picture of the format and size the headers state.
bool describe_stream(ByteSource* source, BmpInfo* info) {
    ByteSource stream = source->part(info->rows_offset, info->file_size - info->rows_offset);
    const PictureCodec* codec;
    PictureDecoder* decoder;
    PictureInfo picture;
    if (picture_open(&stream, UINT64_MAX, &codec, &decoder, &picture) != ImageFileProblem::none) return false;
    codec->close_decoder(decoder);
    const PictureFormat stated = info->encoding == BmpEncoding::png ? PictureFormat::png : PictureFormat::jpeg;
    if (picture.format != stated || picture.width != info->width || picture.height != info->height) return false;
    info->top_down = true;
    info->format = picture.indexed ? BmpRowFormat::index : picture.alpha ? BmpRowFormat::bgra32 : BmpRowFormat::bgrx32;
    info->palette_size = picture.indexed ? std::min<uint32_t>(picture.palette_size, 256) : 0;
    for (uint32_t i = 0; i < info->palette_size; ++i) {
        const uint32_t c = picture.palette[i];  // 0xAARRGGBB, into 0x00BBGGRR
        info->palette[i] = ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);
    }
    return true;
}

int32_t fail(ImageFileProblem* problem, ImageFileProblem why) {
    if (problem != nullptr) *problem = why;
    return rt::ERR_BAD_FILE;
}

}  // namespace

std::FILE* picture_file_open(const std::string& name) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file != nullptr) std::setvbuf(file, nullptr, _IOFBF, READ_BUFFER_BYTES);
    return file;
}

int32_t bmp_header_read(std::FILE* file, BmpInfo* info, ImageFileProblem* problem) {
    ByteSource source = ByteSource::of_file(file);
    return bmp_header_read(&source, info, problem);
}

int32_t bmp_header_read(ByteSource* source, BmpInfo* info, ImageFileProblem* problem) {
    if (problem != nullptr) *problem = ImageFileProblem::none;
    int64_t length = source->length();
    uint8_t head[FILE_HEADER_SIZE + INFO_SIZE_MAX] = {};
    if (length < 0 || !source->seek(0)) return fail(problem, ImageFileProblem::damaged);
    size_t got = source->read(head, FILE_HEADER_SIZE + 4);
    if (got < 2 || le16_get(head) != BMP_SIGNATURE) return fail(problem, ImageFileProblem::not_picture);
    if (got < FILE_HEADER_SIZE + 4) return fail(problem, ImageFileProblem::damaged);
    const uint32_t info_size = le32_get(head + FILE_HEADER_SIZE);
    if (!known_info_size(info_size)) return fail(problem, ImageFileProblem::unsupported);
    if (source->read(head + FILE_HEADER_SIZE + 4, info_size - 4) != info_size - 4) {
        return fail(problem, ImageFileProblem::damaged);
    }
    const uint8_t* in = head + FILE_HEADER_SIZE;
    const uint32_t pixel_offset = le32_get(head + bmp_field::pixel_offset);

    *info = BmpInfo{};
    info->info_size = info_size;
    info->file_size = static_cast<uint64_t>(length);
    int64_t width, height;
    uint32_t compression = BMP_RGB, colours_used = 0;
    if (info_size == 12) {
        width = le16_get(in + info_field::core_width);
        height = le16_get(in + info_field::core_height);
        info->bits = le16_get(in + info_field::core_bits);
    } else {
        width = static_cast<int32_t>(le32_get(in + info_field::width));
        height = static_cast<int32_t>(le32_get(in + info_field::height));
        info->bits = le16_get(in + info_field::bits);
        if (info_size >= 40) {
            compression = le32_get(in + info_field::compression);
            colours_used = le32_get(in + info_field::colours_used);
        }
    }
    if (width < 0 || height == INT32_MIN) return fail(problem, ImageFileProblem::damaged);
    info->top_down = height < 0;
    info->width = static_cast<uint64_t>(width);
    info->height = static_cast<uint64_t>(height < 0 ? -height : height);

    bool bit_fields;
    if (!choose_encoding(compression, info_size, info, &bit_fields)) return fail(problem, ImageFileProblem::unsupported);
    uint64_t headers_end = FILE_HEADER_SIZE + info_size;
    if (bit_fields) {
        int after = read_masks(source, in, info_size, compression, info->masks);
        if (after < 0 || !usable_masks(info->masks, info->bits)) return fail(problem, ImageFileProblem::damaged);
        headers_end += static_cast<uint64_t>(after);
    } else if (info->bits == 16) {
        std::copy(DEFAULT_MASKS_16, DEFAULT_MASKS_16 + 4, info->masks);
    }
    info->format = format_for(*info, bit_fields);

    info->data_bytes = (info->width * info->bits + 7) / 8;
    info->stored_bytes = bmp_row_padded(info->data_bytes);
    // The row source holds a stored (or decoded) row and one index byte or
    // three colour bytes per pixel.
    if (info->stored_bytes + 3 * info->width > ROW_STORAGE_LIMIT) return fail(problem, ImageFileProblem::too_large);

    // The palette: biClrUsed entries, all 2^bits of a palette file when it
    // says 0 (or has no such field). Writers that leave out unused entries
    // say 0 and put the rows earlier: a pixel-row offset inside the implied
    // entries, with room for at least one, gives their number.
    const uint32_t entry_size = info_size == 12 ? 3 : 4;
    uint64_t entries = colours_used != 0 ? colours_used
                       : info->bits >= 1 && info->bits <= 8 ? (uint64_t{1} << info->bits) : 0;
    if (colours_used == 0 && pixel_offset >= headers_end + entry_size &&
        pixel_offset < headers_end + entries * entry_size) {
        entries = (pixel_offset - headers_end) / entry_size;
    }
    const uint64_t palette_end = headers_end + entries * entry_size;
    if (palette_end > info->file_size) return fail(problem, ImageFileProblem::damaged);
    if (!source->seek(headers_end) ||
        !read_palette(source, static_cast<uint32_t>(entries), entry_size, info->palette)) {
        return fail(problem, ImageFileProblem::damaged);
    }
    info->palette_size = static_cast<uint32_t>(std::min<uint64_t>(entries, 256));

    // The rows start at bfOffBits when that lies past the palette and inside
    // the file, otherwise right after the palette.
    info->rows_offset = pixel_offset >= palette_end && pixel_offset < info->file_size ? pixel_offset : palette_end;
    if ((info->encoding == BmpEncoding::png || info->encoding == BmpEncoding::jpeg) && !describe_stream(source, info)) {
        return fail(problem, ImageFileProblem::damaged);
    }
    if (!source->seek(info->rows_offset)) return fail(problem, ImageFileProblem::damaged);
    return rt::ERR_NONE;
}

void bmp_palette_colours(const BmpInfo& info, uint32_t colours[256]) {
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t e = info.palette[i];
        colours[i] = i < info.palette_size ? ((e & 0xFF) << 16) | (e & 0xFF00) | ((e >> 16) & 0xFF) : 0;
    }
}

bool bmp_has_alpha(const BmpInfo& info) { return (info.bits == 16 || info.bits == 32) && info.masks[3] != 0; }

size_t bmp_header_build(uint8_t* head, uint64_t width, uint64_t height, BmpOutput layout, uint64_t* row_bytes,
                        uint32_t* pixel_offset) {
    constexpr uint32_t PELS_PER_METER = 2834;  // 72 dots per inch
    constexpr uint32_t WRITTEN_PALETTE_ENTRIES = 256;
    constexpr uint32_t COLOUR_SPACE_SRGB = 0x73524742;  // "sRGB"
    constexpr uint32_t INTENT_IMAGES = 4;               // LCS_GM_IMAGES: perceptual
    const bool paletted = layout == BmpOutput::index8, alpha = layout == BmpOutput::bgra32;
    if (width > INT32_MAX || height > INT32_MAX) return 0;
    const size_t head_bytes = alpha ? BMP_V5_HEADER_SIZE : BMP_HEADER_SIZE;
    const uint64_t stored = bmp_row_padded(width * (paletted ? 1 : alpha ? 4 : 3));
    const uint64_t offset = head_bytes + (paletted ? 4 * WRITTEN_PALETTE_ENTRIES : 0);
    const uint64_t image_size = stored * height;
    if (offset + image_size > UINT32_MAX) return 0;

    std::fill(head, head + head_bytes, uint8_t{0});
    le16_put(head + bmp_field::type, BMP_SIGNATURE);
    le32_put(head + bmp_field::file_size, static_cast<uint32_t>(offset + image_size));
    le32_put(head + bmp_field::pixel_offset, static_cast<uint32_t>(offset));
    le32_put(head + bmp_field::info_size, alpha ? BMP_V5_INFO_SIZE : BMP_INFO_SIZE);
    le32_put(head + bmp_field::width, static_cast<uint32_t>(width));
    le32_put(head + bmp_field::height, static_cast<uint32_t>(height));
    le16_put(head + bmp_field::planes, 1);
    le16_put(head + bmp_field::bit_count, paletted ? 8 : alpha ? 32 : 24);
    le32_put(head + bmp_field::compression, alpha ? BMP_BITFIELDS : BMP_RGB);
    le32_put(head + bmp_field::image_size, static_cast<uint32_t>(image_size));
    le32_put(head + bmp_field::x_pels_per_meter, PELS_PER_METER);
    le32_put(head + bmp_field::y_pels_per_meter, PELS_PER_METER);
    le32_put(head + bmp_field::colours_used, paletted ? WRITTEN_PALETTE_ENTRIES : 0);
    le32_put(head + bmp_field::colours_important, paletted ? WRITTEN_PALETTE_ENTRIES : 0);
    if (alpha) {
        le32_put(head + bmp_field::red_mask, 0x00FF0000);
        le32_put(head + bmp_field::green_mask, 0x0000FF00);
        le32_put(head + bmp_field::blue_mask, 0x000000FF);
        le32_put(head + bmp_field::alpha_mask, 0xFF000000);
        le32_put(head + bmp_field::colour_space, COLOUR_SPACE_SRGB);
        le32_put(head + bmp_field::intent, INTENT_IMAGES);
    }
    *row_bytes = stored;
    *pixel_offset = static_cast<uint32_t>(offset);
    return head_bytes;
}

}  // namespace gfx
