// Pictures read by the codecs: the codec that recognises the bytes, the
// checks before anything is decoded, and the rows converted into an image
// or onto the work page by the BMP row converters (palette indices, BGRA
// with alpha, or BGRA whose fourth byte is left out).
#include <algorithm>
#include <cstdlib>

#include "gfx/files/bmp_row_converters.h"
#include "gfx/files/picture_file.h"
#include "gfx/image.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "runtime/runtime.h"

namespace gfx {
namespace {

constexpr size_t BATCH_BYTES = 1u << 20;  // decoded rows converted at once
// The work page's rows are decoded a batch (at least one row) at a time:
// no row may be wider than this, as for BMP rows.
constexpr uint64_t ROW_BYTES_LIMIT = 64u << 20;

// Closes the decoder when it goes (the codecs' longjmps never leave the
// codec's own functions, so no frame of ours is jumped over).
struct OpenPicture {
    const PictureCodec* codec = nullptr;
    PictureDecoder* decoder = nullptr;
    ~OpenPicture() {
        if (decoder != nullptr) codec->close_decoder(decoder);
    }
};

// The picture's palette into the screen's (0x00BBGGRR), and what each index
// becomes: the index itself on palette screens, else its colour, with its
// alpha on top for a picture that has transparency.
void palette_install(const PictureInfo& info, uint32_t* lut) {
    ScreenState* s = screen;
    for (uint32_t i = 0; i < info.palette_size && i < 256; ++i) {
        uint32_t c = info.palette[i];
        s->palette[i] = ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);
    }
    palette_push();
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t colour = i < info.palette_size ? info.palette[i] : 0;
        if (!info.alpha) colour &= 0x00FFFFFF;
        lut[i] = s->bytes_per_pixel == 1 ? (i & s->colour_mask) : colour;
    }
}

}  // namespace

ImageFileProblem picture_open(ByteSource* source, uint64_t max_pixels, const PictureCodec** codec,
                              PictureDecoder** decoder, PictureInfo* info) {
    *codec = nullptr;
    *decoder = nullptr;
    for (const PictureCodec* const* c = picture_codecs(); *c != nullptr; ++c) {
        if (!source->seek(0)) return ImageFileProblem::damaged;
        ImageFileProblem problem = (*c)->open(source, max_pixels, decoder, info);
        if (problem == ImageFileProblem::not_picture) continue;
        if (problem == ImageFileProblem::none) *codec = *c;
        return problem;
    }
    return ImageFileProblem::not_picture;
}

int32_t picture_load(ByteSource* source, ImageHeader* destination) {
    ScreenState* s = screen;
    const uint64_t bytes_per_pixel = s != nullptr ? static_cast<uint64_t>(s->bytes_per_pixel) : 4;
    const uint64_t max_pixels = destination != nullptr && s != nullptr
                                    ? (image_buffer_bytes(destination) - 4) / bytes_per_pixel
                                    : PICTURE_SCREEN_MAX_PIXELS;

    OpenPicture picture;
    PictureInfo info;
    if (picture_open(source, max_pixels, &picture.codec, &picture.decoder, &info) != ImageFileProblem::none) {
        return rt::ERR_BAD_FILE;
    }
    if (s == nullptr) return rt::ERR_ILLEGAL;  // the pixel format comes from the screen
    const uint64_t width = info.width, height = info.height;
    const size_t pixel_bytes = info.indexed ? 1 : 4;
    // The image holds the whole picture in the bytes its header describes
    // now; the page's rows are decoded one batch at a time.
    if (destination != nullptr) {
        if (width > IMAGE_MAX_WIDTH || height > IMAGE_MAX_HEIGHT ||
            4 + width * height * bytes_per_pixel > image_buffer_bytes(destination)) {
            return rt::ERR_BAD_FILE;
        }
    } else if (width * pixel_bytes > ROW_BYTES_LIMIT) {
        return rt::ERR_BAD_FILE;
    }
    const BmpRowFormat format = info.indexed ? BmpRowFormat::index
                                : info.alpha ? BmpRowFormat::bgra32
                                             : BmpRowFormat::bgrx32;
    RowConverter convert = bmp_row_converter(format, s->bytes_per_pixel);
    if (convert == nullptr) return rt::ERR_ILLEGAL;  // true colour on a palette screen
    if (destination != nullptr) {
        image_header_set(destination, static_cast<uint32_t>(bytes_per_pixel), static_cast<uint32_t>(width),
                         static_cast<uint32_t>(height));
    }
    if (width == 0 || height == 0) return rt::ERR_NONE;

    RowTables tables{};
    if (info.indexed) {
        ScreenLock lock;
        palette_install(info, tables.palette);
    }
    const size_t row_bytes = static_cast<size_t>(width) * pixel_bytes;
    const uint32_t batch_rows =
        static_cast<uint32_t>(std::max<uint64_t>(1, std::min<uint64_t>(height, BATCH_BYTES / row_bytes)));
    auto* batch = static_cast<uint8_t*>(std::calloc(batch_rows, row_bytes));
    if (batch == nullptr) return rt::ERR_BAD_FILE;

    const size_t image_pitch = static_cast<size_t>(width * bytes_per_pixel);
    const size_t screen_count = static_cast<size_t>(std::min<uint64_t>(width, static_cast<uint64_t>(s->width)));
    int32_t result = rt::ERR_NONE;
    for (uint64_t y = 0; y < height && result == rt::ERR_NONE;) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(batch_rows, height - y));
        result = picture.codec->read_rows(picture.decoder, batch, row_bytes, n);
        if (result != rt::ERR_NONE) break;
        ScreenLock lock;
        for (uint32_t k = 0; k < n; ++k, ++y) {
            const uint8_t* row = batch + k * row_bytes;
            if (destination != nullptr) {
                convert(row, image_pixels(destination) + static_cast<size_t>(y) * image_pitch,
                        static_cast<size_t>(width), &tables);
            } else if (y < static_cast<uint64_t>(s->height)) {
                convert(row, s->pages[s->work_page] + static_cast<size_t>(y) * static_cast<size_t>(s->pitch),
                        screen_count, &tables);
            }
        }
    }
    std::free(batch);
    if (destination == nullptr && s->pages[s->work_page] == s->visible_page) {
        ScreenLock lock;
        dirty_mark(0, s->height);
    }
    return result == rt::ERR_NONE ? rt::ERR_NONE : rt::ERR_BAD_FILE;
}

}  // namespace gfx
