// The JPEG codec of native builds, on libjpeg-turbo: reads baseline and
// progressive JPEG files in grayscale, YCbCr, RGB, CMYK and YCCK as BGRA
// (CMYK with Adobe's polarity, as below), and writes BGRA rows as a YCbCr
// JPEG at quality 95 with libjpeg's default sampling for it, 4:2:0 (the
// chroma halved both ways), and a JFIF header.
//
// libjpeg reports errors through error_exit, which here longjmps to the
// setjmp of the call that entered it. Every function below that calls into
// libjpeg does so after its own setjmp, and holds nothing with a destructor
// while it does: the state of a picture is a plain record allocated with
// calloc, freed by its close.
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jerror.h>
#include <jpeglib.h>

#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "gfx/files/picture_codec.h"
#include "runtime/runtime.h"

namespace gfx {
namespace {

constexpr size_t BUFFER_BYTES = 64u << 10;
constexpr int QUALITY = 95;
// A progressive file may hold any number of scans, each a pass over the
// whole picture; real ones have about ten. More is a file made to spin.
constexpr int SCAN_LIMIT = 100;
// libjpeg's own memory for one picture: what the largest layout needs (a
// progressive CMYK file at full resolution keeps 8 bytes of coefficients
// per pixel) with room to spare, never more.
constexpr uint64_t MEMORY_PER_PIXEL = 16;
constexpr uint64_t MEMORY_SPARE = 16u << 20;

struct JpegError {
    jpeg_error_mgr manager;  // first: libjpeg hands out its address
    jmp_buf jump;
};

struct JpegDecoder {
    jpeg_decompress_struct cinfo;
    JpegError error;
    jpeg_source_mgr source_manager;
    jpeg_progress_mgr progress;
    ByteSource* source;
    uint8_t buffer[BUFFER_BYTES];
    bool created;
    bool started;       // jpeg_start_decompress done
    bool cmyk;          // rows come as CMYK and are converted here
    bool failed;
    uint32_t width, height;
    uint32_t next_row;
};

struct JpegEncoder {
    jpeg_compress_struct cinfo;
    JpegError error;
    jpeg_destination_mgr destination_manager;
    ByteSink* sink;
    uint8_t buffer[BUFFER_BYTES];
    bool created;
    bool failed;
    uint32_t height;
    uint32_t next_row;
};

JpegDecoder* decoder_of(PictureDecoder* d) { return reinterpret_cast<JpegDecoder*>(d); }
JpegEncoder* encoder_of(PictureEncoder* e) { return reinterpret_cast<JpegEncoder*>(e); }

[[noreturn]] void on_error(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }

// Warnings that mean the data is cut or damaged end the picture as errors;
// others (extraneous bytes before a marker, and the like, which many
// cameras' files have) are passed over.
void on_message(j_common_ptr cinfo, int level) {
    if (level != -1) return;  // trace messages
    int code = cinfo->err->msg_code;
    if (code == JWRN_HIT_MARKER || code == JWRN_JPEG_EOF) on_error(cinfo);
    cinfo->err->num_warnings++;
}

void say_nothing(j_common_ptr) {}

void error_manager(JpegError* error) {
    jpeg_std_error(&error->manager);
    error->manager.error_exit = on_error;
    error->manager.emit_message = on_message;
    error->manager.output_message = say_nothing;
}

// ---- The source manager: the bytes of the ByteSource ------------------------

JpegDecoder* decoder_of(j_decompress_ptr cinfo) { return reinterpret_cast<JpegDecoder*>(cinfo); }

void source_start(j_decompress_ptr) {}

// A file that ends before libjpeg is done is cut: an error at once, rather
// than libjpeg's made-up end of image.
boolean source_fill(j_decompress_ptr cinfo) {
    JpegDecoder* d = decoder_of(cinfo);
    size_t got = d->source->read(d->buffer, sizeof d->buffer);
    if (got == 0) ERREXIT(cinfo, JERR_INPUT_EOF);
    d->source_manager.next_input_byte = d->buffer;
    d->source_manager.bytes_in_buffer = got;
    return TRUE;
}

void source_skip(j_decompress_ptr cinfo, long bytes) {
    jpeg_source_mgr* s = cinfo->src;
    while (bytes > 0) {
        if (s->bytes_in_buffer == 0) source_fill(cinfo);
        size_t n = static_cast<size_t>(bytes) < s->bytes_in_buffer ? static_cast<size_t>(bytes) : s->bytes_in_buffer;
        s->next_input_byte += n;
        s->bytes_in_buffer -= n;
        bytes -= static_cast<long>(n);
    }
}

void source_end(j_decompress_ptr) {}

void scan_limit(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > SCAN_LIMIT) ERREXIT(cinfo, JERR_NOTIMPL);
}

void decoder_free(JpegDecoder* d) {
    if (d->created) jpeg_destroy_decompress(&d->cinfo);
    std::free(d);
}

// Reads the headers and chooses the output colours. libjpeg's errors
// longjmp to `open`.
ImageFileProblem read_headers(JpegDecoder* d, uint64_t max_pixels, PictureInfo* info) {
    j_decompress_ptr cinfo = &d->cinfo;
    jpeg_create_decompress(cinfo);
    d->created = true;
    cinfo->src = &d->source_manager;
    d->progress.progress_monitor = scan_limit;
    cinfo->progress = &d->progress;
    jpeg_read_header(cinfo, TRUE);  // a file of tables only, with no image, is an error
    uint64_t pixels = static_cast<uint64_t>(cinfo->image_width) * cinfo->image_height;
    if (pixels > max_pixels) return ImageFileProblem::too_large;
    switch (cinfo->jpeg_color_space) {
        case JCS_GRAYSCALE:
        case JCS_YCbCr:
        case JCS_RGB: cinfo->out_color_space = JCS_EXT_BGRA; break;
        case JCS_CMYK:
        case JCS_YCCK:
            cinfo->out_color_space = JCS_CMYK;
            d->cmyk = true;
            break;
        default: return ImageFileProblem::unsupported;
    }
    uint64_t memory = pixels * MEMORY_PER_PIXEL + MEMORY_SPARE;
    cinfo->mem->max_memory_to_use = memory < static_cast<uint64_t>(LONG_MAX) ? static_cast<long>(memory) : LONG_MAX;
    d->width = cinfo->image_width;
    d->height = cinfo->image_height;
    *info = PictureInfo{};
    info->format = PictureFormat::jpeg;
    info->width = d->width;
    info->height = d->height;
    return ImageFileProblem::none;
}

ImageFileProblem jpeg_open(ByteSource* source, uint64_t max_pixels, PictureDecoder** decoder, PictureInfo* info) {
    *decoder = nullptr;
    // Start of image, then the next marker's 0xFF.
    uint8_t head[3];
    size_t got = source->read(head, sizeof head);
    if (got < 2 || head[0] != 0xFF || head[1] != 0xD8 || (got == 3 && head[2] != 0xFF)) {
        return ImageFileProblem::not_picture;
    }
    if (got < sizeof head) return ImageFileProblem::damaged;

    auto* d = static_cast<JpegDecoder*>(std::calloc(1, sizeof(JpegDecoder)));
    if (d == nullptr) return ImageFileProblem::too_large;
    d->source = source;
    std::memcpy(d->buffer, head, sizeof head);
    d->source_manager.next_input_byte = d->buffer;
    d->source_manager.bytes_in_buffer = sizeof head;
    d->source_manager.init_source = source_start;
    d->source_manager.fill_input_buffer = source_fill;
    d->source_manager.skip_input_data = source_skip;
    d->source_manager.resync_to_restart = jpeg_resync_to_restart;
    d->source_manager.term_source = source_end;
    error_manager(&d->error);
    d->cinfo.err = &d->error.manager;
    if (setjmp(d->error.jump) != 0) {
        decoder_free(d);
        return ImageFileProblem::damaged;
    }
    ImageFileProblem problem = read_headers(d, max_pixels, info);
    if (problem != ImageFileProblem::none) {
        decoder_free(d);
        return problem;
    }
    *decoder = reinterpret_cast<PictureDecoder*>(d);
    return ImageFileProblem::none;
}

// One channel of CMYK as a colour, as the common naive conversion gives
// it: (255 - ink) * (255 - black) / 255, rounded the way Pillow rounds it.
uint8_t from_ink(uint32_t ink, uint32_t not_black) {
    uint32_t t = ink * not_black + 128;
    return static_cast<uint8_t>(not_black - (((t >> 8) + t) >> 8));
}

// CMYK pixels into BGRA, in place. Every CMYK JPEG is taken to hold its
// values as Adobe's programs store them, inverted (255 - ink), with or
// without Adobe's APP14 marker, as Pillow and ImageMagick read them: files
// of other polarity are all but unknown.
void cmyk_to_bgra(uint8_t* row, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x) {
        uint8_t* p = row + 4 * static_cast<size_t>(x);
        uint32_t c = 255 - p[0], m = 255 - p[1], y = 255 - p[2], k = 255 - p[3];
        uint32_t not_black = 255 - k;
        p[0] = from_ink(y, not_black);
        p[1] = from_ink(m, not_black);
        p[2] = from_ink(c, not_black);
        p[3] = 255;
    }
}

// Decodes `count` rows; the last also reads the file to its end marker.
void decode_rows(JpegDecoder* d, uint8_t* rows, size_t pitch, uint32_t count) {
    j_decompress_ptr cinfo = &d->cinfo;
    if (!d->started) {
        jpeg_start_decompress(cinfo);
        d->started = true;
        if (cinfo->output_width != d->width || cinfo->output_height != d->height || cinfo->output_components != 4) {
            ERREXIT(cinfo, JERR_NOTIMPL);
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        JSAMPROW row = rows + i * pitch;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) ERREXIT(cinfo, JERR_INPUT_EOF);
        if (d->cmyk) cmyk_to_bgra(row, d->width);
    }
    d->next_row += count;
    if (d->next_row == d->height && count > 0) jpeg_finish_decompress(cinfo);
}

int32_t jpeg_read_rows(PictureDecoder* decoder, uint8_t* rows, size_t pitch, uint32_t count) {
    JpegDecoder* d = decoder_of(decoder);
    if (d->failed || count > d->height - d->next_row) {
        d->failed = true;
        return rt::ERR_BAD_FILE;
    }
    if (setjmp(d->error.jump) != 0) {
        d->failed = true;
        return rt::ERR_BAD_FILE;
    }
    decode_rows(d, rows, pitch, count);
    return rt::ERR_NONE;
}

void jpeg_close_decoder(PictureDecoder* decoder) { decoder_free(decoder_of(decoder)); }

// ---- Writing ------------------------------------------------------------------

JpegEncoder* encoder_of(j_compress_ptr cinfo) { return reinterpret_cast<JpegEncoder*>(cinfo); }

void destination_start(j_compress_ptr cinfo) {
    JpegEncoder* e = encoder_of(cinfo);
    e->destination_manager.next_output_byte = e->buffer;
    e->destination_manager.free_in_buffer = sizeof e->buffer;
}

boolean destination_flush(j_compress_ptr cinfo) {
    JpegEncoder* e = encoder_of(cinfo);
    if (!e->sink->write(e->buffer, sizeof e->buffer)) ERREXIT(cinfo, JERR_FILE_WRITE);
    destination_start(cinfo);
    return TRUE;
}

void destination_end(j_compress_ptr cinfo) {
    JpegEncoder* e = encoder_of(cinfo);
    size_t bytes = sizeof e->buffer - e->destination_manager.free_in_buffer;
    if (!e->sink->write(e->buffer, bytes)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

bool jpeg_writes(PictureFormat format) { return format == PictureFormat::jpeg; }

void encoder_free(JpegEncoder* e) {
    if (e->created) jpeg_destroy_compress(&e->cinfo);
    std::free(e);
}

void start_picture(JpegEncoder* e, uint32_t width, uint32_t height) {
    j_compress_ptr cinfo = &e->cinfo;
    jpeg_create_compress(cinfo);
    e->created = true;
    cinfo->dest = &e->destination_manager;
    cinfo->image_width = width;
    cinfo->image_height = height;
    cinfo->input_components = 4;
    cinfo->in_color_space = JCS_EXT_BGRX;  // the fourth byte, alpha, is left out
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, QUALITY, TRUE);
    jpeg_start_compress(cinfo, TRUE);
}

int32_t jpeg_open_encoder(ByteSink* sink, PictureFormat format, uint32_t width, uint32_t height, bool,
                          PictureEncoder** encoder) {
    *encoder = nullptr;
    if (format != PictureFormat::jpeg || width == 0 || height == 0 || width > JPEG_MAX_DIMENSION ||
        height > JPEG_MAX_DIMENSION) {
        return rt::ERR_ILLEGAL;
    }
    auto* e = static_cast<JpegEncoder*>(std::calloc(1, sizeof(JpegEncoder)));
    if (e == nullptr) return rt::ERR_BAD_FILE;
    e->sink = sink;
    e->height = height;
    e->destination_manager.init_destination = destination_start;
    e->destination_manager.empty_output_buffer = destination_flush;
    e->destination_manager.term_destination = destination_end;
    error_manager(&e->error);
    e->cinfo.err = &e->error.manager;
    if (setjmp(e->error.jump) != 0) {
        encoder_free(e);
        return rt::ERR_BAD_FILE;
    }
    start_picture(e, width, height);
    *encoder = reinterpret_cast<PictureEncoder*>(e);
    return rt::ERR_NONE;
}

void encode_rows(JpegEncoder* e, const uint8_t* rows, size_t pitch, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        JSAMPROW row = const_cast<uint8_t*>(rows + i * pitch);  // libjpeg only reads it
        jpeg_write_scanlines(&e->cinfo, &row, 1);
    }
    e->next_row += count;
}

int32_t jpeg_write_rows(PictureEncoder* encoder, const uint8_t* rows, size_t pitch, uint32_t count) {
    JpegEncoder* e = encoder_of(encoder);
    if (e->failed || count > e->height - e->next_row) {
        e->failed = true;
        return rt::ERR_BAD_FILE;
    }
    if (setjmp(e->error.jump) != 0) {
        e->failed = true;
        return rt::ERR_BAD_FILE;
    }
    encode_rows(e, rows, pitch, count);
    return rt::ERR_NONE;
}

// Writes what libjpeg still holds and the end marker. False when that fails.
bool finish(JpegEncoder* e) {
    if (setjmp(e->error.jump) != 0) return false;
    jpeg_finish_compress(&e->cinfo);
    return true;
}

int32_t jpeg_close_encoder(PictureEncoder* encoder, bool complete) {
    JpegEncoder* e = encoder_of(encoder);
    bool done = !complete || (!e->failed && e->next_row == e->height && finish(e));
    encoder_free(e);
    return done ? rt::ERR_NONE : rt::ERR_BAD_FILE;
}

}  // namespace

extern const PictureCodec jpeg_codec;
const PictureCodec jpeg_codec = {
    "libjpeg-turbo", jpeg_open,         jpeg_read_rows,  jpeg_close_decoder,
    jpeg_writes,     jpeg_open_encoder, jpeg_write_rows, jpeg_close_encoder,
};

}  // namespace gfx
