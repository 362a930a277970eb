// Pictures written by the codecs: the image's or the work page's pixels as
// BGRA rows, through the codec that writes the format, with the metadata
// spliced into the bytes on their way to the file.
#include <algorithm>
#include <cstdlib>

#include "gfx/files/byte_sink.h"
#include "gfx/files/picture_file.h"
#include "gfx/files/picture_metadata.h"
#include "gfx/image.h"
#include "gfx/pixel_format.h"
#include "gfx/screen.h"
#include "runtime/runtime.h"

namespace gfx {
namespace {

constexpr size_t BATCH_BYTES = 1u << 20;  // BGRA rows encoded at once

// The pixels to write: an image's, or the work page's.
struct SourceRows {
    uint32_t width;
    uint32_t height;
    const uint8_t* pixels;
    size_t pitch;
};

// False for an image made for another pixel size than the screen's.
bool source_rows(const ImageHeader* source, SourceRows* rows) {
    ScreenState* s = screen;
    uint32_t bytes_per_pixel = static_cast<uint32_t>(s->bytes_per_pixel);
    if (source == nullptr) {
        *rows = {static_cast<uint32_t>(s->width), static_cast<uint32_t>(s->height), s->pages[s->work_page],
                 static_cast<size_t>(s->pitch)};
        return true;
    }
    uint32_t bpp = image_bpp(source);
    if (bpp != 0 && bpp != bytes_per_pixel) return false;
    uint32_t width = image_width(source);
    *rows = {width, image_height(source), image_pixels(source), static_cast<size_t>(width) * bytes_per_pixel};
    return true;
}

// Native pixels of the screen's format as BGRA (alpha 255 below 4 bytes per
// pixel; the top byte of 4-byte pixels as it is).
void to_bgra(const uint8_t* pixels, uint8_t* bgra, uint32_t count) {
    const ScreenState* s = screen;
    for (uint32_t x = 0; x < count; ++x) {
        uint32_t colour;  // 0xAARRGGBB
        if (s->bytes_per_pixel == 4) {
            colour = static_cast<uint32_t>(pixels[4 * x]) | static_cast<uint32_t>(pixels[4 * x + 1]) << 8 |
                     static_cast<uint32_t>(pixels[4 * x + 2]) << 16 | static_cast<uint32_t>(pixels[4 * x + 3]) << 24;
        } else if (s->bytes_per_pixel == 2) {
            colour = 0xFF000000u | pixel_to_rgb(static_cast<uint16_t>(pixels[2 * x] | pixels[2 * x + 1] << 8));
        } else {
            uint32_t e = s->palette[pixels[x]];  // 0x00BBGGRR
            colour = 0xFF000000u | (e & 0xFF) << 16 | (e & 0xFF00) | ((e >> 16) & 0xFF);
        }
        bgra[4 * x] = static_cast<uint8_t>(colour);
        bgra[4 * x + 1] = static_cast<uint8_t>(colour >> 8);
        bgra[4 * x + 2] = static_cast<uint8_t>(colour >> 16);
        bgra[4 * x + 3] = static_cast<uint8_t>(colour >> 24);
    }
}

int32_t encode(ByteSink* sink, const SourceRows& rows, const PictureCodec* codec, PictureFormat format, bool alpha) {
    PictureEncoder* encoder;
    int32_t result = codec->open_encoder(sink, format, rows.width, rows.height, alpha, &encoder);
    if (result != rt::ERR_NONE) return result;
    const size_t bgra_pitch = static_cast<size_t>(rows.width) * 4;
    const uint32_t batch_rows = static_cast<uint32_t>(std::max<size_t>(1, std::min<size_t>(rows.height, BATCH_BYTES / bgra_pitch)));
    auto* batch = static_cast<uint8_t*>(std::malloc(batch_rows * bgra_pitch));
    if (batch == nullptr) result = rt::ERR_BAD_FILE;
    for (uint32_t y = 0; y < rows.height && result == rt::ERR_NONE;) {
        uint32_t n = std::min(batch_rows, rows.height - y);
        {
            ScreenLock lock;  // the work page may be drawn on meanwhile
            for (uint32_t k = 0; k < n; ++k) {
                to_bgra(rows.pixels + static_cast<size_t>(y + k) * rows.pitch, batch + k * bgra_pitch, rows.width);
            }
        }
        result = codec->write_rows(encoder, batch, bgra_pitch, n);
        y += n;
    }
    std::free(batch);
    int32_t closed = codec->close_encoder(encoder, result == rt::ERR_NONE);
    return result != rt::ERR_NONE ? rt::ERR_BAD_FILE : closed;
}

}  // namespace

const PictureCodec* picture_writer(PictureFormat format) {
    for (const PictureCodec* const* c = picture_codecs(); *c != nullptr; ++c) {
        if ((*c)->writes(format)) return *c;
    }
    return nullptr;
}

int32_t picture_save(std::FILE* file, ImageHeader* source, const PictureCodec* codec, PictureFormat format,
                     const SaveOptions& options) {
    ScreenState* s = screen;
    if (s == nullptr) return rt::ERR_ILLEGAL;
    SourceRows rows;
    if (!source_rows(source, &rows)) return rt::ERR_ILLEGAL;
    const bool alpha = options.alpha && s->bytes_per_pixel == 4 && format != PictureFormat::jpeg;
    ByteSink file_sink = ByteSink::of_file(file);
    if (options.metadata == nullptr || (format != PictureFormat::png && format != PictureFormat::jpeg)) {
        return encode(&file_sink, rows, codec, format, alpha);
    }
    MetadataSplicer splicer(&file_sink, *options.metadata, format);
    ByteSink sink = splicer.sink();
    int32_t result = encode(&sink, rows, codec, format, alpha);
    if (!splicer.finish() && result == rt::ERR_NONE) result = rt::ERR_BAD_FILE;
    return result;
}

}  // namespace gfx
