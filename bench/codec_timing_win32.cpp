// Times of the Windows picture codec (the Windows Imaging Component) under
// Wine or Windows: pictures decoded to BGRA rows and encoded from them.
//
//     codec_timing_win32 [--runs N] [--com] [FILE...]
//
// Each FILE is read into memory, then decoded N times (rows into one
// buffer of the whole picture, as a load into an image does) and its rows
// encoded N times as PNG and as JPEG into memory; the check the codec makes
// of PNG and JPEG bytes as it decodes them is timed alone too. Without
// files, a 4000 x 3000 picture made here (smooth gradients with fine
// waves, like a photo) is encoded as PNG and JPEG first and those are
// timed. Prints one line per step: the median and the fastest of the
// runs, in milliseconds.
//
// With --com the program initialises COM on its thread first, as a host
// program may: each decoder and encoder then finds it there, and the
// system's codec library stays loaded between them. Without, each one
// initialises COM and ends it, and the library is loaded anew each time.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/files/codec_win32.h"
#include "gfx/files/picture_check.h"
#include "runtime/runtime.h"

namespace {

using Bytes = std::vector<uint8_t>;

double now_ms() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct Picture {
    uint32_t width = 0, height = 0;
    Bytes bgra;
};

bool memory_write(void* context, const void* data, size_t bytes) {
    auto* out = static_cast<Bytes*>(context);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + bytes);
    return true;
}

// Decodes `file` into `picture`; `open_ms` gets the time open took (the
// system's PNG and JPEG decoders decode the whole picture there).
bool decode(const Bytes& file, Picture* picture, double* open_ms) {
    gfx::ByteSource source = gfx::ByteSource::of_memory(file.data(), file.size());
    gfx::PictureDecoder* decoder = nullptr;
    gfx::PictureInfo info;
    const double start = now_ms();
    if (gfx::wic_codec.open(&source, UINT64_MAX, &decoder, &info) != gfx::ImageFileProblem::none) return false;
    *open_ms = now_ms() - start;
    picture->width = info.width;
    picture->height = info.height;
    const size_t pitch = static_cast<size_t>(info.width) * (info.indexed ? 1 : 4);
    picture->bgra.resize(pitch * info.height);
    int32_t result = gfx::wic_codec.read_rows(decoder, picture->bgra.data(), pitch, info.height);
    gfx::wic_codec.close_decoder(decoder);
    return result == rt::ERR_NONE && !info.indexed;
}

bool encode(const Picture& picture, gfx::PictureFormat format, Bytes* out) {
    out->clear();
    out->reserve(picture.bgra.size() / 2);
    gfx::ByteSink sink = gfx::ByteSink::of_function(memory_write, out);
    gfx::PictureEncoder* encoder = nullptr;
    if (gfx::wic_codec.open_encoder(&sink, format, picture.width, picture.height, false, &encoder) != rt::ERR_NONE)
        return false;
    int32_t result =
        gfx::wic_codec.write_rows(encoder, picture.bgra.data(), static_cast<size_t>(picture.width) * 4, picture.height);
    return gfx::wic_codec.close_encoder(encoder, result == rt::ERR_NONE) == rt::ERR_NONE && result == rt::ERR_NONE;
}

Picture made_picture() {
    Picture p;
    p.width = 4000;
    p.height = 3000;
    p.bgra.resize(static_cast<size_t>(p.width) * p.height * 4);
    uint8_t* at = p.bgra.data();
    for (uint32_t y = 0; y < p.height; ++y) {
        for (uint32_t x = 0; x < p.width; ++x, at += 4) {
            int wave = static_cast<int>(20 * std::sin(x / 7.0) * std::cos(y / 11.0));
            at[0] = static_cast<uint8_t>(std::clamp(200 - 120 * static_cast<int>(x + y) / 7000 + wave / 2, 0, 255));
            at[1] = static_cast<uint8_t>(std::clamp(60 + 150 * static_cast<int>(y) / 3000 - wave, 0, 255));
            at[2] = static_cast<uint8_t>(std::clamp(40 + 170 * static_cast<int>(x) / 4000 + wave, 0, 255));
            at[3] = 255;
        }
    }
    return p;
}

// Runs `step` `runs` times and prints the median and the fastest.
template <typename Step>
bool timed(const std::string& what, int runs, Step step) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        double start = now_ms();
        if (!step()) {
            std::printf("%-40s failed\n", what.c_str());
            return false;
        }
        times.push_back(now_ms() - start);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-40s median %8.1f ms  fastest %8.1f ms\n", what.c_str(), times[times.size() / 2], times[0]);
    return true;
}

bool time_file(const std::string& name, const Bytes& file, int runs) {
    Picture picture;
    std::vector<double> opens;
    bool ok = timed("decode " + name, runs, [&] {
        double open_ms = 0;
        bool decoded = decode(file, &picture, &open_ms);
        opens.push_back(open_ms);
        return decoded;
    });
    if (!ok) return false;
    std::sort(opens.begin(), opens.end());
    std::printf("  %u x %u, %zu bytes; open alone: median %.1f ms\n", picture.width, picture.height, file.size(),
                opens[opens.size() / 2]);
    // The codec's own check of the bytes (a part of the decode above, for
    // PNG and JPEG): its cost alone.
    ok = timed("check " + name, runs, [&] {
        return gfx::picture_check_bytes(file.data(), file.size()) != gfx::PictureVerdict::damaged;
    }) && ok;
    Bytes out;
    ok = timed("encode PNG of " + name, runs, [&] { return encode(picture, gfx::PictureFormat::png, &out); }) && ok;
    ok = timed("encode JPEG of " + name, runs, [&] { return encode(picture, gfx::PictureFormat::jpeg, &out); }) && ok;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--com") == 0) {
            if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
        } else {
            files.push_back(argv[i]);
        }
    }
    bool ok = true;
    if (files.empty()) {
        const Picture made = made_picture();
        for (gfx::PictureFormat format : {gfx::PictureFormat::jpeg, gfx::PictureFormat::png}) {
            Bytes file;
            if (!encode(made, format, &file)) return 1;
            ok = time_file(format == gfx::PictureFormat::jpeg ? "JPEG" : "PNG", file, runs) && ok;
        }
    }
    for (const std::string& name : files) {
        std::FILE* f = std::fopen(name.c_str(), "rb");
        if (f == nullptr) {
            std::printf("%s: cannot open\n", name.c_str());
            ok = false;
            continue;
        }
        Bytes file;
        uint8_t buffer[1 << 16];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) file.insert(file.end(), buffer, buffer + n);
        std::fclose(f);
        ok = time_file(name, file, runs) && ok;
    }
    return ok ? 0 : 1;
}
