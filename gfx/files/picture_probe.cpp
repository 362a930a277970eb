// picture_probe: what a picture file holds, from its headers, for any
// picture image_load reads.
#include <algorithm>
#include <cstdio>

#include "gfx/files/bmp_header.h"
#include "gfx/files/picture_file.h"
#include "gfx/files/picture_header.h"
#include "gfx/image.h"

namespace gfx {
namespace {

// PNG and JPEG (which every system's codecs read) from their headers alone:
// some codecs decode the whole picture as they open it, which would double
// the time a caller spends on a probe and a load. The header's size and
// colours are what the codec would say; damage in the pixel data shows
// when the picture is loaded.
bool probe_header(ByteSource* source, PictureInfo* info) {
    PictureHeader header;
    if (!source->seek(0) || !picture_header_read(source, &header) || !header.sized || !header.described) return false;
    if (header.format != PictureFormat::png && header.format != PictureFormat::jpeg) return false;
    *info = PictureInfo{};
    info->format = header.format;
    info->width = header.width;
    info->height = header.height;
    info->indexed = header.indexed;
    info->alpha = header.alpha;
    info->palette_size = header.palette_size;
    std::copy(header.palette, header.palette + header.palette_size, info->palette);
    return true;
}

// A codec's answer, the decoder closed at once.
ImageFileProblem probe_codecs(ByteSource* source, PictureInfo* info) {
    if (probe_header(source, info)) return ImageFileProblem::none;
    const PictureCodec* codec;
    PictureDecoder* decoder;
    ImageFileProblem problem = picture_open(source, UINT64_MAX, &codec, &decoder, info);
    if (decoder != nullptr) codec->close_decoder(decoder);
    return problem;
}

// A BMP from its headers (which check a PNG or JPEG stream inside too).
ImageFileProblem probe_bmp(ByteSource* source, PictureInfo* info) {
    BmpInfo bmp;
    ImageFileProblem problem;
    bmp_header_read(source, &bmp, &problem);
    if (problem != ImageFileProblem::not_picture) info->format = PictureFormat::bmp;  // said even when refused
    if (problem != ImageFileProblem::none) return problem;
    if (bmp.width > UINT32_MAX || bmp.height > UINT32_MAX) return ImageFileProblem::too_large;
    const bool stream = bmp.encoding == BmpEncoding::png || bmp.encoding == BmpEncoding::jpeg;
    *info = PictureInfo{};
    info->format = PictureFormat::bmp;
    info->width = static_cast<uint32_t>(bmp.width);
    info->height = static_cast<uint32_t>(bmp.height);
    info->indexed = bmp.format == BmpRowFormat::index;
    // Only bit fields have an alpha mask; a stream says whether it has alpha.
    info->alpha = bmp.masks[3] != 0 || (stream && bmp.format == BmpRowFormat::bgra32);
    if (info->indexed) {
        info->palette_size = bmp.palette_size;
        for (uint32_t i = 0; i < bmp.palette_size; ++i) {
            uint32_t e = bmp.palette[i];  // 0x00BBGGRR
            info->palette[i] = 0xFF000000u | ((e & 0xFF) << 16) | (e & 0xFF00) | ((e >> 16) & 0xFF);
        }
    }
    return ImageFileProblem::none;
}

// A dump: the size of the image header its data starts with (long form:
// 0xFE, 4 length bytes; short form: 0xFD, 6 more bytes).
ImageFileProblem probe_dump(ByteSource* source, uint8_t kind, PictureInfo* info) {
    uint8_t head[10];
    size_t skip = kind == 0xFE ? 4 : 6;
    *info = PictureInfo{};
    info->format = PictureFormat::dump;
    if (source->read(head, skip + 4) == skip + 4) {
        ImageHeader header;
        for (int i = 0; i < 4; ++i) header.bytes[i] = head[skip + i];
        info->width = image_width(&header);
        info->height = image_height(&header);
    }
    return ImageFileProblem::none;
}

ImageFileProblem probe(ByteSource* source, PictureInfo* info) {
    uint8_t first;
    if (source->read(&first, 1) != 1) return ImageFileProblem::not_picture;
    if (first == 'B') return probe_bmp(source, info);
    if (first == 0xFE || first == 0xFD) return probe_dump(source, first, info);
    return probe_codecs(source, info);
}

}  // namespace

ImageFileProblem picture_probe(const std::string& name, PictureInfo* info) {
    *info = PictureInfo{};
    std::FILE* file = picture_file_open(name);
    if (file == nullptr) return ImageFileProblem::missing;
    ByteSource source = ByteSource::of_file(file);
    ImageFileProblem problem = probe(&source, info);
    std::fclose(file);
    if (problem != ImageFileProblem::none) {
        const PictureFormat format = info->format;
        *info = PictureInfo{};
        info->format = format;
    }
    return problem;
}

}  // namespace gfx
