// The Windows build's timing of the picture pipeline, run under Wine by
// scripts/bench: what the tool does with a picture file once the radius is
// chosen, on a 32-bit screen of the null driver, timed with the
// performance counter. For each file:
//
//   pipeline      the tool's whole work at radius 3, in its order:
//                 picture_probe, the result's format and name,
//                 picture_metadata_read, image_create twice, image_load,
//                 box_blur (by the alpha rule when the picture has
//                 transparency and the result keeps it), image_save with
//                 SaveOptions (format, alpha, metadata), image_destroy twice
//   probe, metadata, create, decode, blur, encode
//                 each of those steps on its own (create: both images made
//                 and released; decode: image_load; encode: image_save),
//                 on images kept between runs
//   wic_decode    the system's codec alone through our codec layer: the
//                 file's bytes, already in memory, decoded to BGRA rows in
//                 one buffer of the whole picture
//   wic_encode    the same for writing: the blurred picture's rows encoded
//                 in the result's format into memory
//
// The operations take turns, once each per run, so that a disturbance of
// the machine falls on all alike.
//
//     picture_timing_win32 [--runs N] [--com] FILE...     (default 5 runs)
//
// --com initialises COM on the program's thread first, as a host program
// may (the tool does not): every decoder and encoder then finds it there.
// Prints one line per operation, times in milliseconds:
//     picture/<format>/<operation> best median
// with <format> the picture's (jpeg, png, ...), then comment lines with the
// size of each result ("# size win32_<format> N bytes"). The results are written
// beside the files under the tool's names (photo.jpg: photo_sg_3.jpg) and
// removed at the end. Exits non-zero when anything fails.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/box_blur.h"
#include "app/softglaze.h"
#include "gfx/drivers/driver.h"
#include "gfx/files/byte_sink.h"
#include "gfx/files/byte_source.h"
#include "gfx/files/codec_win32.h"
#include "gfx/files/image_load.h"
#include "gfx/files/image_save.h"
#include "gfx/files/picture_metadata.h"
#include "gfx/image.h"
#include "gfx/modes.h"
#include "gfx/pixel_format.h"
#include "gfx/screen.h"

namespace {

constexpr int kRadius = 3;

using Bytes = std::vector<uint8_t>;

// One picture file, what the tool learns of it, and what the steps on
// their own work on.
struct Picture {
    std::string name;
    std::string format_name;
    std::string saved;  // the result's name, as the tool chooses it
    gfx::PictureInfo info;
    gfx::PictureMetadata metadata;
    gfx::SaveOptions options;
    gfx::ImageHeader* input = nullptr;   // the picture as loaded
    gfx::ImageHeader* output = nullptr;  // blurred
    Bytes file;     // the file's bytes, for the codec alone
    Bytes rows;     // the codec's decoded rows
    Bytes encoded;  // the codec's encoded bytes
};

enum class Kind { pipeline, probe, metadata, create, decode, blur, encode, wic_decode, wic_encode };

const struct {
    const char* name;
    Kind kind;
} kOperations[] = {
    {"pipeline", Kind::pipeline}, {"probe", Kind::probe},           {"metadata", Kind::metadata},
    {"create", Kind::create},     {"decode", Kind::decode},         {"blur", Kind::blur},
    {"encode", Kind::encode},     {"wic_decode", Kind::wic_decode}, {"wic_encode", Kind::wic_encode},
};

struct Operation {
    std::string name;
    Kind kind;
    Picture* picture;
    std::vector<double> ms;
};

const char* format_name(gfx::PictureFormat format) {
    switch (format) {
        case gfx::PictureFormat::bmp: return "bmp";
        case gfx::PictureFormat::png: return "png";
        case gfx::PictureFormat::jpeg: return "jpeg";
        case gfx::PictureFormat::gif: return "gif";
        case gfx::PictureFormat::tiff: return "tiff";
        default: return "picture";
    }
}

// The tool's facts of a picture, as softglaze::run takes them: its probe,
// the result's format, alpha and name.
bool facts(const std::string& name, gfx::PictureInfo* info, gfx::SaveOptions* options, std::string* saved) {
    if (gfx::picture_probe(name, info) != gfx::ImageFileProblem::none) return false;
    options->format = softglaze::result_format(info->format);
    if (options->format == gfx::PictureFormat::unknown) return false;
    options->alpha = info->alpha && options->format != gfx::PictureFormat::jpeg;
    *saved = softglaze::output_name(name, kRadius, options->format, options->format == info->format);
    return true;
}

int32_t width_of(const gfx::PictureInfo& info) { return static_cast<int32_t>(info.width); }
int32_t height_of(const gfx::PictureInfo& info) { return static_cast<int32_t>(info.height); }

bool blurred(gfx::ImageHeader* input, gfx::ImageHeader* output, const gfx::PictureInfo& info, bool alpha) {
    return softglaze::box_blur(input, output, width_of(info), height_of(info), kRadius, nullptr, nullptr, alpha) ==
           softglaze::BlurEnd::finished;
}

// What the tool does with the picture `name` once the radius is chosen
// (softglaze::run without its window: no progress bar, no message).
bool pipeline(const std::string& name) {
    gfx::PictureInfo info;
    gfx::SaveOptions options;
    std::string saved;
    if (!facts(name, &info, &options, &saved)) return false;
    gfx::PictureMetadata metadata;
    if (gfx::picture_metadata_read(name, &metadata)) options.metadata = &metadata;
    gfx::ImageHeader* input = gfx::image_create(width_of(info), height_of(info), gfx::DEFAULT_COLOUR);
    gfx::ImageHeader* output = gfx::image_create(width_of(info), height_of(info), gfx::DEFAULT_COLOUR);
    const bool done = input != nullptr && output != nullptr && gfx::image_load(name, input) == 0 &&
                      blurred(input, output, info, options.alpha) && gfx::image_save(saved, output, 0, options) == 0;
    gfx::image_destroy(input);
    gfx::image_destroy(output);
    return done;
}

bool memory_write(void* context, const void* data, size_t bytes) {
    auto* out = static_cast<Bytes*>(context);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + bytes);
    return true;
}

bool wic_decode(Picture& p) {
    gfx::ByteSource source = gfx::ByteSource::of_memory(p.file.data(), p.file.size());
    gfx::PictureDecoder* decoder = nullptr;
    gfx::PictureInfo info;
    if (gfx::wic_codec.open(&source, UINT64_MAX, &decoder, &info) != gfx::ImageFileProblem::none) return false;
    const size_t pitch = static_cast<size_t>(info.width) * 4;
    const bool decoded = !info.indexed && info.width == p.info.width && info.height == p.info.height &&
                         gfx::wic_codec.read_rows(decoder, p.rows.data(), pitch, info.height) == 0;
    gfx::wic_codec.close_decoder(decoder);
    return decoded;
}

bool wic_encode(Picture& p) {
    p.encoded.clear();
    gfx::ByteSink sink = gfx::ByteSink::of_function(memory_write, &p.encoded);
    gfx::PictureEncoder* encoder = nullptr;
    if (gfx::wic_codec.open_encoder(&sink, p.options.format, p.info.width, p.info.height, p.options.alpha,
                                    &encoder) != 0)
        return false;
    const int32_t written = gfx::wic_codec.write_rows(encoder, gfx::image_pixels(p.output),
                                                      static_cast<size_t>(p.info.width) * 4, p.info.height);
    return gfx::wic_codec.close_encoder(encoder, written == 0) == 0 && written == 0;
}

bool perform(const Operation& op) {
    Picture& p = *op.picture;
    switch (op.kind) {
        case Kind::pipeline: return pipeline(p.name);
        case Kind::probe: {
            gfx::PictureInfo info;
            return gfx::picture_probe(p.name, &info) == gfx::ImageFileProblem::none;
        }
        case Kind::metadata: {
            gfx::PictureMetadata metadata;
            return gfx::picture_metadata_read(p.name, &metadata);
        }
        case Kind::create: {
            gfx::ImageHeader* a = gfx::image_create(width_of(p.info), height_of(p.info), gfx::DEFAULT_COLOUR);
            gfx::ImageHeader* b = gfx::image_create(width_of(p.info), height_of(p.info), gfx::DEFAULT_COLOUR);
            const bool made = a != nullptr && b != nullptr;
            gfx::image_destroy(a);
            gfx::image_destroy(b);
            return made;
        }
        case Kind::decode: return gfx::image_load(p.name, p.input) == 0;
        case Kind::blur: return blurred(p.input, p.output, p.info, p.options.alpha);
        case Kind::encode: return gfx::image_save(p.saved, p.output, 0, p.options) == 0;
        case Kind::wic_decode: return wic_decode(p);
        case Kind::wic_encode: return wic_encode(p);
    }
    return false;
}

// Everything the steps on their own need, made once: the facts, the
// metadata, both images with the picture loaded and blurred, the file's
// bytes and the codec's buffers.
bool prepare(Picture& p) {
    if (!facts(p.name, &p.info, &p.options, &p.saved)) return false;
    p.format_name = format_name(p.info.format);
    if (gfx::picture_metadata_read(p.name, &p.metadata)) p.options.metadata = &p.metadata;
    p.input = gfx::image_create(width_of(p.info), height_of(p.info), gfx::DEFAULT_COLOUR);
    p.output = gfx::image_create(width_of(p.info), height_of(p.info), gfx::DEFAULT_COLOUR);
    if (p.input == nullptr || p.output == nullptr || gfx::image_load(p.name, p.input) != 0 ||
        !blurred(p.input, p.output, p.info, p.options.alpha))
        return false;
    std::FILE* f = std::fopen(p.name.c_str(), "rb");
    if (f == nullptr) return false;
    uint8_t buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) p.file.insert(p.file.end(), buffer, buffer + n);
    std::fclose(f);
    p.rows.resize(static_cast<size_t>(p.info.width) * p.info.height * 4);
    p.encoded.reserve(p.file.size() * 2);
    return true;
}

int64_t counter() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

double counter_ms() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return 1000.0 / static_cast<double>(f.QuadPart);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// The size of the file `name`; -1 when it cannot be told.
long file_size(const std::string& name) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) return -1;
    long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    std::fclose(f);
    return size;
}

void clean_up(std::vector<Picture>& pictures) {
    for (Picture& p : pictures) {
        if (!p.saved.empty()) std::remove(p.saved.c_str());
        gfx::image_destroy(p.input);
        gfx::image_destroy(p.output);
        p.input = p.output = nullptr;
    }
}

int fail(std::vector<Picture>& pictures, const std::string& what) {
    std::fprintf(stderr, "picture_timing_win32: %s failed\n", what.c_str());
    clean_up(pictures);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    bool com = false;
    std::vector<Picture> pictures;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--com") == 0) {
            if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
            com = true;
        } else {
            pictures.push_back(Picture{});
            pictures.back().name = argv[i];
        }
    }
    if (runs < 1 || pictures.empty()) {
        std::fprintf(stderr, "usage: picture_timing_win32 [--runs N] [--com] FILE...   (N >= 1)\n");
        return 2;
    }

    // The tool's screen: 32-bit pixels, here with no window.
    gfx::screen_res(softglaze::SCREEN_WIDTH, softglaze::SCREEN_HEIGHT, 32, 1, gfx::ScreenFlags::no_display, 0);
    if (gfx::screen == nullptr) return fail(pictures, "opening the screen");
    std::vector<Operation> ops;
    for (Picture& p : pictures) {
        if (!prepare(p)) return fail(pictures, "reading " + p.name);
        for (const auto& o : kOperations) {
            ops.push_back({"picture/" + p.format_name + "/" + o.name, o.kind, &p, {}});
        }
    }
    const double tick = counter_ms();
    for (int run = 0; run < runs; ++run) {
        for (Operation& op : ops) {
            int64_t start = counter();
            if (!perform(op)) return fail(pictures, op.name);
            op.ms.push_back(static_cast<double>(counter() - start) * tick);
        }
    }

    std::printf("# name best_ms median_ms (%d runs, QueryPerformanceCounter%s)\n", runs,
                com ? ", COM initialised by the program" : "");
    for (const Operation& op : ops) {
        std::printf("%-28s %10.2f %10.2f\n", op.name.c_str(), *std::min_element(op.ms.begin(), op.ms.end()),
                    median(op.ms));
    }
    for (const Picture& p : pictures) {
        std::printf("# size win32_%s %ld bytes\n", p.format_name.c_str(), file_size(p.saved));
        std::printf("# %s: %u x %u, %zu bytes; the codec alone wrote %zu bytes\n", p.name.c_str(), p.info.width,
                    p.info.height, p.file.size(), p.encoded.size());
    }
    std::fflush(stdout);
    clean_up(pictures);
    gfx::screen_close();
    return 0;
}
