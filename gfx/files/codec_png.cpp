// The PNG codec of native builds, on libpng: reads every PNG (palette with
// or without tRNS, grayscale with or without alpha, RGB, RGBA, 1 to 16 bits,
// interlaced) as palette indices or BGRA, and writes 8-bit RGB or RGBA.
//
// libpng reports errors by longjmp to the setjmp of the call that entered
// it. Every function below that calls into libpng does so after its own
// setjmp, and holds nothing with a destructor while it does: the state of a
// picture is a plain record allocated with calloc, freed by its close.
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "gfx/files/picture_codec.h"
#include "runtime/runtime.h"

namespace gfx {
namespace {

// The largest ancillary chunk libpng holds in memory (iCCP, zTXt, iTXt,
// sPLT...) and the most it keeps: enough for every real colour profile and
// text, not for a file made to exhaust memory.
constexpr png_alloc_size_t CHUNK_MEMORY_LIMIT = 16u << 20;
constexpr png_uint_32 CHUNK_CACHE_LIMIT = 256;
// PNG's own bound on a dimension.
constexpr png_uint_32 DIMENSION_LIMIT = 0x7FFFFFFF;
constexpr size_t SIGNATURE_BYTES = 8;

struct PngDecoder {
    png_structp png;
    png_infop info;
    ByteSource* source;
    uint32_t width, height;
    size_t pixel_bytes;     // 1 (indices) or 4 (BGRA)
    bool interlaced;
    uint8_t* picture;       // interlaced pictures: every row, decoded by the first read
    png_bytep* row_pointers;
    uint32_t next_row;
    bool failed;
};

struct PngEncoder {
    png_structp png;
    png_infop info;
    ByteSink* sink;
    uint32_t height;
    uint32_t next_row;
    bool failed;
};

PngDecoder* decoder_of(PictureDecoder* d) { return reinterpret_cast<PngDecoder*>(d); }
PngEncoder* encoder_of(PictureEncoder* e) { return reinterpret_cast<PngEncoder*>(e); }

[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep into, size_t bytes) {
    auto* source = static_cast<ByteSource*>(png_get_io_ptr(png));
    if (source->read(into, bytes) != bytes) png_error(png, "the file ends");
}

void write_bytes(png_structp png, png_bytep data, size_t bytes) {
    auto* sink = static_cast<ByteSink*>(png_get_io_ptr(png));
    if (!sink->write(data, bytes)) png_error(png, "the bytes cannot be written");
}

void flush_nothing(png_structp) {}

void decoder_free(PngDecoder* d) {
    if (d == nullptr) return;
    png_destroy_read_struct(&d->png, &d->info, nullptr);
    std::free(d->picture);
    std::free(d->row_pointers);
    std::free(d);
}

// The palette as 0xAARRGGBB, with tRNS's alphas. True when some entry is
// less than opaque.
bool palette_of(png_structp png, png_infop info, PictureInfo* out) {
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    png_bytep alphas = nullptr;
    int alpha_count = 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_get_tRNS(png, info, &alphas, &alpha_count, nullptr);
    bool translucent = false;
    out->palette_size = static_cast<uint32_t>(count < 0 ? 0 : count > 256 ? 256 : count);
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t a = alphas != nullptr && i < static_cast<uint32_t>(alpha_count) ? alphas[i] : 255;
        if (i >= out->palette_size) {
            out->palette[i] = 0xFF000000u;  // an index past the palette: opaque black
            continue;
        }
        if (a != 255) translucent = true;
        out->palette[i] = (a << 24) | (static_cast<uint32_t>(colours[i].red) << 16) |
                          (static_cast<uint32_t>(colours[i].green) << 8) | colours[i].blue;
    }
    return translucent;
}

// Reads the headers and sets the transformations that give indices or
// BGRA. Returns the problem found; libpng's errors longjmp to `open`.
ImageFileProblem read_headers(PngDecoder* d, uint64_t max_pixels, PictureInfo* info) {
    png_structp png = d->png;
    png_read_info(png, d->info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, d->info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    if (static_cast<uint64_t>(width) * height > max_pixels) return ImageFileProblem::too_large;

    *info = PictureInfo{};
    info->format = PictureFormat::png;
    info->width = width;
    info->height = height;
    if (colour == PNG_COLOR_TYPE_PALETTE) {
        info->indexed = true;
        info->alpha = palette_of(png, d->info, info);
        png_set_packing(png);  // 1, 2 and 4-bit indices to a byte each
        d->pixel_bytes = 1;
    } else {
        bool transparent_colour = png_get_valid(png, d->info, PNG_INFO_tRNS) != 0;
        info->alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || transparent_colour;
        if (depth == 16) png_set_scale_16(png);  // round(v * 255 / 65535)
        if ((colour & PNG_COLOR_MASK_COLOR) == 0) {
            if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
            png_set_gray_to_rgb(png);
        }
        if (transparent_colour) png_set_tRNS_to_alpha(png);
        png_set_bgr(png);
        if (!info->alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        d->pixel_bytes = 4;
    }
    d->interlaced = interlace != PNG_INTERLACE_NONE;
    png_set_interlace_handling(png);
    png_read_update_info(png, d->info);
    if (png_get_rowbytes(png, d->info) != static_cast<size_t>(width) * d->pixel_bytes) {
        return ImageFileProblem::unsupported;
    }
    d->width = width;
    d->height = height;
    return ImageFileProblem::none;
}

ImageFileProblem png_open(ByteSource* source, uint64_t max_pixels, PictureDecoder** decoder, PictureInfo* info) {
    *decoder = nullptr;
    uint8_t signature[SIGNATURE_BYTES];
    size_t got = source->read(signature, sizeof signature);
    if (got == 0 || png_sig_cmp(signature, 0, got) != 0) return ImageFileProblem::not_picture;
    if (got < sizeof signature) return ImageFileProblem::damaged;  // a PNG cut inside its signature

    auto* d = static_cast<PngDecoder*>(std::calloc(1, sizeof(PngDecoder)));
    if (d == nullptr) return ImageFileProblem::too_large;
    d->source = source;
    d->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (d->png != nullptr) d->info = png_create_info_struct(d->png);
    if (d->info == nullptr) {
        decoder_free(d);
        return ImageFileProblem::too_large;
    }
    if (setjmp(png_jmpbuf(d->png)) != 0) {
        decoder_free(d);
        return ImageFileProblem::damaged;
    }
    png_set_read_fn(d->png, source, read_bytes);
    png_set_sig_bytes(d->png, static_cast<int>(sizeof signature));
    png_set_user_limits(d->png, DIMENSION_LIMIT, DIMENSION_LIMIT);
    png_set_chunk_malloc_max(d->png, CHUNK_MEMORY_LIMIT);
    png_set_chunk_cache_max(d->png, CHUNK_CACHE_LIMIT);
    // A bad CRC in a critical chunk is an error; an ancillary chunk with a
    // bad CRC is dropped (libpng's defaults, stated).
    png_set_crc_action(d->png, PNG_CRC_DEFAULT, PNG_CRC_DEFAULT);
    ImageFileProblem problem = read_headers(d, max_pixels, info);
    if (problem != ImageFileProblem::none) {
        decoder_free(d);
        return problem;
    }
    *decoder = reinterpret_cast<PictureDecoder*>(d);
    return ImageFileProblem::none;
}

// Decodes every row of an interlaced picture at once (its passes spread
// each row over the file).
void decode_whole(PngDecoder* d) {
    size_t row_bytes = static_cast<size_t>(d->width) * d->pixel_bytes;
    d->picture = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(d->height), row_bytes));
    d->row_pointers = static_cast<png_bytep*>(std::calloc(d->height, sizeof(png_bytep)));
    if (d->picture == nullptr || d->row_pointers == nullptr) png_error(d->png, "no memory for the picture");
    for (uint32_t y = 0; y < d->height; ++y) d->row_pointers[y] = d->picture + static_cast<size_t>(y) * row_bytes;
    png_read_image(d->png, d->row_pointers);
}

int32_t png_read_rows(PictureDecoder* decoder, uint8_t* rows, size_t pitch, uint32_t count) {
    PngDecoder* d = decoder_of(decoder);
    if (d->failed || count > d->height - d->next_row) {
        d->failed = true;
        return rt::ERR_BAD_FILE;
    }
    if (setjmp(png_jmpbuf(d->png)) != 0) {
        d->failed = true;
        return rt::ERR_BAD_FILE;
    }
    if (d->interlaced) {
        if (d->picture == nullptr) decode_whole(d);
        size_t row_bytes = static_cast<size_t>(d->width) * d->pixel_bytes;
        for (uint32_t i = 0; i < count; ++i) std::memcpy(rows + i * pitch, d->row_pointers[d->next_row + i], row_bytes);
    } else {
        for (uint32_t i = 0; i < count; ++i) png_read_row(d->png, rows + i * pitch, nullptr);
    }
    d->next_row += count;
    // The chunks after the pixels, to IEND: a file cut there is cut too.
    if (d->next_row == d->height && count > 0) png_read_end(d->png, nullptr);
    return rt::ERR_NONE;
}

void png_close_decoder(PictureDecoder* decoder) { decoder_free(decoder_of(decoder)); }

bool png_writes(PictureFormat format) { return format == PictureFormat::png; }

void encoder_free(PngEncoder* e) {
    png_destroy_write_struct(&e->png, &e->info);
    std::free(e);
}

int32_t png_open_encoder(ByteSink* sink, PictureFormat format, uint32_t width, uint32_t height, bool alpha,
                         PictureEncoder** encoder) {
    *encoder = nullptr;
    if (format != PictureFormat::png || width == 0 || height == 0 || width > DIMENSION_LIMIT ||
        height > DIMENSION_LIMIT) {
        return rt::ERR_ILLEGAL;
    }
    auto* e = static_cast<PngEncoder*>(std::calloc(1, sizeof(PngEncoder)));
    if (e == nullptr) return rt::ERR_BAD_FILE;
    e->sink = sink;
    e->height = height;
    e->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (e->png != nullptr) e->info = png_create_info_struct(e->png);
    if (e->info == nullptr) {
        encoder_free(e);
        return rt::ERR_BAD_FILE;
    }
    if (setjmp(png_jmpbuf(e->png)) != 0) {
        encoder_free(e);
        return rt::ERR_BAD_FILE;
    }
    png_set_write_fn(e->png, sink, write_bytes, flush_nothing);
    png_set_IHDR(e->png, e->info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(e->png, e->info);
    png_set_bgr(e->png);
    if (!alpha) png_set_filler(e->png, 0, PNG_FILLER_AFTER);  // the fourth byte of each input pixel is left out
    *encoder = reinterpret_cast<PictureEncoder*>(e);
    return rt::ERR_NONE;
}

int32_t png_write_rows(PictureEncoder* encoder, const uint8_t* rows, size_t pitch, uint32_t count) {
    PngEncoder* e = encoder_of(encoder);
    if (e->failed || count > e->height - e->next_row) {
        e->failed = true;
        return rt::ERR_BAD_FILE;
    }
    if (setjmp(png_jmpbuf(e->png)) != 0) {
        e->failed = true;
        return rt::ERR_BAD_FILE;
    }
    for (uint32_t i = 0; i < count; ++i) png_write_row(e->png, rows + i * pitch);
    e->next_row += count;
    return rt::ERR_NONE;
}

// Writes the chunks after the pixels (IEND). False when that fails.
bool finish(PngEncoder* e) {
    if (setjmp(png_jmpbuf(e->png)) != 0) return false;
    png_write_end(e->png, nullptr);
    return true;
}

int32_t png_close_encoder(PictureEncoder* encoder, bool complete) {
    PngEncoder* e = encoder_of(encoder);
    bool done = !complete || (!e->failed && e->next_row == e->height && finish(e));
    encoder_free(e);
    return done ? rt::ERR_NONE : rt::ERR_BAD_FILE;
}

}  // namespace

extern const PictureCodec png_codec;
const PictureCodec png_codec = {
    "libpng",      png_open,         png_read_rows,  png_close_decoder,
    png_writes,    png_open_encoder, png_write_rows, png_close_encoder,
};

}  // namespace gfx
