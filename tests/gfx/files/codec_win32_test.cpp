// The Windows Imaging Component codec through its record: pictures written
// by Pillow (tests/gfx/files/fixtures_win32/, made by
// tools/make_win32_codec_fixtures.py) against Pillow's own pixels, memory
// and file sources, row bands, bytes that are no picture, cut pictures,
// sizes refused before anything is allocated, PNG, JPEG and TIFF written
// and read back, and the calling thread's COM state kept.
#include <windows.h>
#define PSAPI_VERSION 2
#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gfx/files/codec_win32.h"
#include "gfx/files/png_crc.h"
#include "runtime/runtime.h"
#include "tests/support/screen_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using gfx::ByteSink;
using gfx::ByteSource;
using gfx::ImageFileProblem;
using gfx::PictureFormat;
using gfx::wic_codec;

constexpr uint64_t kNoLimit = UINT64_MAX;

// ---- Files and pixels -----------------------------------------------------

std::string fixture_path(const std::string& name) {
    return std::string(SG_SOURCE_DIR) + "/tests/gfx/files/fixtures_win32/" + name;
}

Bytes file_bytes(const std::string& path) {
    Bytes out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return out;
}

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<Rgba> pixels;
};

// A fixture's .txt: "width height", then "r g b a" per pixel.
Picture read_text(const std::string& name) {
    Picture p;
    std::ifstream in(fixture_path(name));
    in >> p.width >> p.height;
    for (uint32_t i = 0; i < p.width * p.height; ++i) {
        unsigned r, g, b, a;
        in >> r >> g >> b >> a;
        p.pixels.push_back({static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                            static_cast<uint8_t>(a)});
    }
    EXPECT_TRUE(static_cast<bool>(in)) << name;
    return p;
}

// ---- Decoding through the record --------------------------------------------

struct Decoded {
    ImageFileProblem problem = ImageFileProblem::none;
    gfx::PictureInfo info{};
    int32_t read = rt::ERR_NONE;  // the first read_rows result that was not ERR_NONE, or ERR_NONE
    Bytes rows;                   // as handed out, packed (width x 1 or 4 bytes a row)
    Picture picture;              // the rows as colours (indices through the palette)
};

// Opens `source` and reads every row, `band` rows a call, into rows `pad`
// bytes longer than the pixels; the padding must stay untouched. After a
// failed read, one more call must fail too.
Decoded decode(ByteSource* source, uint64_t max_pixels = kNoLimit, uint32_t band = UINT32_MAX, size_t pad = 0) {
    Decoded out;
    gfx::PictureDecoder* decoder = nullptr;
    out.problem = wic_codec.open(source, max_pixels, &decoder, &out.info);
    if (out.problem != ImageFileProblem::none) return out;
    const gfx::PictureInfo& info = out.info;
    const size_t pixel_bytes = info.indexed ? 1 : 4, row_bytes = info.width * pixel_bytes, pitch = row_bytes + pad;
    Bytes buffer(pitch * info.height, 0xA5);
    for (uint32_t y = 0; y < info.height; y += band) {
        uint32_t count = std::min(band, info.height - y);
        out.read = wic_codec.read_rows(decoder, buffer.data() + pitch * y, pitch, count);
        if (out.read != rt::ERR_NONE) {
            uint8_t row[4096 * 4];
            if (row_bytes <= sizeof row) {
                EXPECT_EQ(wic_codec.read_rows(decoder, row, row_bytes, 1), rt::ERR_BAD_FILE) << "after a failure";
            }
            break;
        }
    }
    wic_codec.close_decoder(decoder);
    if (out.read != rt::ERR_NONE) return out;

    out.picture.width = info.width;
    out.picture.height = info.height;
    for (uint32_t y = 0; y < info.height; ++y) {
        const uint8_t* row = buffer.data() + pitch * y;
        for (size_t i = row_bytes; i < pitch; ++i) EXPECT_EQ(row[i], 0xA5) << "padding of row " << y;
        out.rows.insert(out.rows.end(), row, row + row_bytes);
        for (uint32_t x = 0; x < info.width; ++x) {
            if (info.indexed) {
                EXPECT_LT(row[x], info.palette_size) << "index at " << x << "," << y;
                uint32_t c = info.palette[row[x]];
                out.picture.pixels.push_back({static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                              static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 24)});
            } else {
                const uint8_t* p = row + 4 * x;
                out.picture.pixels.push_back({p[2], p[1], p[0], p[3]});
            }
        }
    }
    return out;
}

Decoded decode_bytes(const Bytes& bytes, uint64_t max_pixels = kNoLimit) {
    ByteSource source = ByteSource::of_memory(bytes.data(), bytes.size());
    return decode(&source, max_pixels);
}

// How far lossy pictures may lie from what they should be: the mean of
// every colour channel's absolute difference, and the largest. Lossless
// pictures are compared exactly.
struct Tolerance {
    double mean;
    int largest;
};

// JPEG decoders differ in their inverse DCT and in how they bring halved
// chroma back to full resolution: this system's decoder and Pillow's
// (libjpeg-turbo) lie within a level or two on photos, and a mean below 1
// with no channel 8 or more apart still shows any wrong colour conversion,
// shifted row or misplaced block (those give errors of tens). At sharp
// colour edges with halved chroma they differ by up to 45 levels, so the
// fixtures keep those at full chroma resolution.
constexpr Tolerance kJpegDecoders = {1.0, 8};

void expect_pixels(const Picture& got, const Picture& want, const Tolerance* tolerance) {
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    ASSERT_EQ(got.pixels.size(), want.pixels.size());
    if (tolerance == nullptr) {
        int shown = 0;
        for (size_t i = 0; i < want.pixels.size(); ++i) {
            const Rgba &g = got.pixels[i], &w = want.pixels[i];
            if (g == w || shown++ >= 5) continue;
            ADD_FAILURE() << "pixel " << i % want.width << "," << i / want.width << ": got " << int(g.r) << " "
                          << int(g.g) << " " << int(g.b) << " " << int(g.a) << ", want " << int(w.r) << " " << int(w.g)
                          << " " << int(w.b) << " " << int(w.a);
        }
        EXPECT_EQ(shown, 0) << "pixels differ";
        return;
    }
    double sum = 0;
    int largest = 0;
    for (size_t i = 0; i < want.pixels.size(); ++i) {
        const Rgba &g = got.pixels[i], &w = want.pixels[i];
        EXPECT_EQ(g.a, 255);
        for (int d : {g.r - w.r, g.g - w.g, g.b - w.b}) {
            sum += std::abs(d);
            largest = std::max(largest, std::abs(d));
        }
    }
    const double mean = sum / (3.0 * want.pixels.size());
    EXPECT_LT(mean, tolerance->mean);
    EXPECT_LT(largest, tolerance->largest);
    std::printf("  lossy pixels: mean absolute error %.3f, largest %d\n", mean, largest);
}

// ---- Reading --------------------------------------------------------------

struct Fixture {
    const char* file;
    PictureFormat format;
    bool indexed;  // handed out as indices with the palette
    bool alpha;
    const Tolerance* tolerance;  // null: exact
};

const Fixture kFixtures[] = {
    {"png_rgba.png", PictureFormat::png, false, true, nullptr},
    {"png_gray.png", PictureFormat::png, false, false, nullptr},
    {"png_palette_trns.png", PictureFormat::png, true, true, nullptr},
    {"png_palette_4bit.png", PictureFormat::png, true, false, nullptr},
    {"png_palette_2bit.png", PictureFormat::png, true, false, nullptr},
    {"png_palette_1bit.png", PictureFormat::png, true, false, nullptr},
    {"jpeg_baseline.jpg", PictureFormat::jpeg, false, false, &kJpegDecoders},
    {"jpeg_444_edges.jpg", PictureFormat::jpeg, false, false, &kJpegDecoders},
    {"jpeg_cmyk.jpg", PictureFormat::jpeg, false, false, &kJpegDecoders},
    {"gif_static.gif", PictureFormat::gif, true, true, nullptr},
    {"gif_animated.gif", PictureFormat::gif, true, false, nullptr},
    {"tiff_rgb.tif", PictureFormat::tiff, false, false, nullptr},
    {"tiff_lzw.tif", PictureFormat::tiff, false, false, nullptr},
    {"tiff_rgba.tif", PictureFormat::tiff, false, true, nullptr},
    {"tiff_multipage.tif", PictureFormat::tiff, false, false, nullptr},
    {"ico_png.ico", PictureFormat::ico, false, true, nullptr},
    {"ico_bmp.ico", PictureFormat::ico, false, true, nullptr},
};

std::string stem(const std::string& file) { return file.substr(0, file.rfind('.')); }

// Each fixture from memory in one call and from its file in bands of two
// padded rows: the writing program's pixels, the same bytes both ways.
TEST(WicCodecRead, PicturesOfOtherProgramsGiveTheirPixels) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        const Bytes bytes = file_bytes(fixture_path(f.file));
        ASSERT_FALSE(bytes.empty());
        const Picture want = read_text(stem(f.file) + ".txt");

        Decoded whole = decode_bytes(bytes);
        ASSERT_EQ(whole.problem, ImageFileProblem::none);
        ASSERT_EQ(whole.read, rt::ERR_NONE);
        EXPECT_EQ(whole.info.format, f.format);
        EXPECT_EQ(whole.info.width, want.width);
        EXPECT_EQ(whole.info.height, want.height);
        EXPECT_EQ(whole.info.indexed, f.indexed);
        EXPECT_EQ(whole.info.alpha, f.alpha);
        if (f.indexed) {
            EXPECT_GT(whole.info.palette_size, 0u);
            EXPECT_LE(whole.info.palette_size, 256u);
        }
        expect_pixels(whole.picture, want, f.tolerance);

        std::FILE* file = std::fopen(fixture_path(f.file).c_str(), "rb");
        ASSERT_NE(file, nullptr);
        ByteSource source = ByteSource::of_file(file);
        Decoded banded = decode(&source, kNoLimit, 2, 3);
        std::fclose(file);
        ASSERT_EQ(banded.problem, ImageFileProblem::none);
        ASSERT_EQ(banded.read, rt::ERR_NONE);
        EXPECT_EQ(banded.rows, whole.rows);
        EXPECT_EQ(banded.info.palette_size, whole.info.palette_size);
        EXPECT_TRUE(std::equal(whole.info.palette, whole.info.palette + 256, banded.info.palette));
    }
}

// A picture need not start the source: the codec reads from where the
// source stands (a TIFF's offsets count from its own first byte).
TEST(WicCodecRead, PicturesAfterOtherBytes) {
    for (const char* name : {"tiff_lzw.tif", "png_rgba.png", "jpeg_baseline.jpg"}) {
        SCOPED_TRACE(name);
        const Bytes picture = file_bytes(fixture_path(name));
        const Decoded alone = decode_bytes(picture);
        ASSERT_EQ(alone.read, rt::ERR_NONE);
        Bytes bytes(333, 'B');
        bytes.insert(bytes.end(), picture.begin(), picture.end());

        ByteSource memory = ByteSource::of_memory(bytes.data(), bytes.size());
        ASSERT_TRUE(memory.seek(333));
        Decoded from_memory = decode(&memory);
        EXPECT_EQ(from_memory.problem, ImageFileProblem::none);
        EXPECT_EQ(from_memory.rows, alone.rows);

        const std::string path = test_support::test_file_name("wic_", ".bin");
        std::FILE* file = std::fopen(path.c_str(), "w+b");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        ByteSource source = ByteSource::of_file(file);
        ASSERT_TRUE(source.seek(333));
        Decoded from_file = decode(&source);
        std::fclose(file);
        std::remove(path.c_str());
        EXPECT_EQ(from_file.problem, ImageFileProblem::none);
        EXPECT_EQ(from_file.rows, alone.rows);
    }
}

TEST(WicCodecRead, BytesThatAreNoPictureAreNotClaimed) {
    Bytes noise(4096);
    uint32_t state = 12345;
    for (uint8_t& b : noise) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 24);
    }
    const std::string text = "Softglaze blurs pictures.\r\nThis is a text file.\r\n";
    Bytes dump = {0xFE, 16, 0, 0, 0};
    dump.resize(21, 0x42);
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"nothing", {}},
        {"one byte", {0x89}},
        {"text", Bytes(text.begin(), text.end())},
        {"a dump", dump},
        {"noise", noise},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode_bytes(c.bytes).problem, ImageFileProblem::not_picture);
    }
}

// Every cut of a picture gives an error from open or from read_rows, or
// (where the cut takes only bytes after the pixels of a format the codec
// does not check) the whole picture: never other pixels reported as read.
// PNG and JPEG are checked to their last byte: no cut of theirs reads. A
// cut that keeps the signature is a damaged picture, not another kind of
// file.
TEST(WicCodecRead, CutPicturesAreReportedNeverHandedOutAsWhole) {
    const struct {
        const char* file;
        size_t signature;  // bytes that tell the format
        bool checked;      // PNG and JPEG: no cut reads whole
    } pictures[] = {
        {"png_rgba.png", 8, true},      {"png_palette_trns.png", 8, true}, {"jpeg_baseline.jpg", 3, true},
        {"jpeg_cmyk.jpg", 3, true},     {"gif_static.gif", 6, false},      {"tiff_lzw.tif", 4, false},
        {"tiff_rgb.tif", 4, false},     {"ico_png.ico", 0, false},
    };
    for (const auto& p : pictures) {
        const Bytes bytes = file_bytes(fixture_path(p.file));
        const Decoded whole = decode_bytes(bytes);
        ASSERT_EQ(whole.read, rt::ERR_NONE) << p.file;
        int open_failed = 0, read_failed = 0, whole_anyway = 0;
        for (size_t length = 1; length < bytes.size(); ++length) {
            SCOPED_TRACE(std::string(p.file) + " cut to " + std::to_string(length));
            const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
            const Decoded d = decode_bytes(cut);
            if (d.problem != ImageFileProblem::none) {
                ++open_failed;
                if (p.signature != 0 && length >= p.signature) {
                    EXPECT_EQ(d.problem, ImageFileProblem::damaged);
                }
            } else if (d.read != rt::ERR_NONE) {
                ++read_failed;
                EXPECT_EQ(d.read, rt::ERR_BAD_FILE);
            } else {
                ++whole_anyway;
                EXPECT_EQ(d.rows, whole.rows);
            }
        }
        std::printf("  %s, %zu cuts: %d refused at open, %d failed reading, %d whole\n", p.file, bytes.size() - 1,
                    open_failed, read_failed, whole_anyway);
        if (p.checked) {
            EXPECT_EQ(whole_anyway, 0) << p.file;
        }
    }
}

// A PNG with a chunk of its own before IEND (ancillary: its CRC is not
// checked), `bytes` long.
Bytes png_with_private_chunk(uint32_t bytes, bool crc_right) {
    const Bytes png = file_bytes(fixture_path("png_rgba.png"));
    Bytes chunk = {static_cast<uint8_t>(bytes >> 24), static_cast<uint8_t>(bytes >> 16),
                   static_cast<uint8_t>(bytes >> 8), static_cast<uint8_t>(bytes), 'p', 'r', 'V', 't'};
    chunk.resize(chunk.size() + bytes, 0x5A);
    const uint32_t crc = gfx::png_crc(0, chunk.data() + 4, chunk.size() - 4) ^ (crc_right ? 0 : 1);
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<uint8_t>(crc >> shift));
    Bytes out(png.begin(), png.end() - 12);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.end() - 12, png.end());
    return out;
}

Bytes cut_by(Bytes bytes, size_t n) {
    bytes.resize(bytes.size() - n);
    return bytes;
}

// PNG and JPEG bytes are checked as the system's decoder reads them: a
// wrong CRC on a critical chunk or a missing end is refused at open where
// little of the picture is left unread then (under Wine, which decodes the
// picture as it opens), and by the read of the last row where much is left
// (here a large chunk after the pixels that Wine's decoder never reads).
// Bytes after a JPEG's end of image, and a wrong CRC on an ancillary chunk,
// are no damage.
TEST(WicCodecRead, PngAndJpegAreCheckedToTheirLastByte) {
    const Bytes png = file_bytes(fixture_path("png_rgba.png"));
    const Bytes jpeg = file_bytes(fixture_path("jpeg_baseline.jpg"));
    const Decoded png_rows = decode_bytes(png), jpeg_rows = decode_bytes(jpeg);
    ASSERT_EQ(png_rows.read, rt::ERR_NONE);
    ASSERT_EQ(jpeg_rows.read, rt::ERR_NONE);
    Bytes idat_crc = png;
    idat_crc[png.size() - 13] ^= 0x01;  // the last byte of IDAT's CRC, before IEND
    Bytes camera = jpeg;
    for (int i = 0; i < 300; ++i) camera.push_back(static_cast<uint8_t>(i * 7 + (i % 5 == 0 ? 0xFF : 0)));
    const uint32_t large = 256 * 1024;  // past what the codec reads itself at open
    const struct {
        const char* what;
        Bytes bytes;
        ImageFileProblem problem;
        int32_t read;
        const Decoded* rows;  // read whole: these rows
    } cases[] = {
        {"a wrong CRC on pixel data", idat_crc, ImageFileProblem::damaged, rt::ERR_NONE, nullptr},
        {"a JPEG without its end of image", cut_by(jpeg, 2), ImageFileProblem::damaged, rt::ERR_NONE, nullptr},
        {"a JPEG with a camera's bytes after its end", camera, ImageFileProblem::none, rt::ERR_NONE, &jpeg_rows},
        {"a small chunk after the pixels, IEND cut", cut_by(png_with_private_chunk(100, true), 1),
         ImageFileProblem::damaged, rt::ERR_NONE, nullptr},
        {"a large chunk after the pixels", png_with_private_chunk(large, true), ImageFileProblem::none, rt::ERR_NONE,
         &png_rows},
        {"a large chunk with a wrong CRC (ancillary)", png_with_private_chunk(large, false), ImageFileProblem::none,
         rt::ERR_NONE, &png_rows},
        {"a large chunk after the pixels, IEND cut", cut_by(png_with_private_chunk(large, true), 1),
         ImageFileProblem::none, rt::ERR_BAD_FILE, nullptr},
        {"a large chunk after the pixels, cut inside it", cut_by(png_with_private_chunk(large, true), 1000),
         ImageFileProblem::none, rt::ERR_BAD_FILE, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // From its first byte, and after other bytes.
        for (size_t before : {size_t{0}, size_t{333}}) {
            Bytes bytes(before, 'B');
            bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
            ByteSource source = ByteSource::of_memory(bytes.data(), bytes.size());
            ASSERT_TRUE(source.seek(before));
            const Decoded d = decode(&source, kNoLimit, 5);
            EXPECT_EQ(d.problem, c.problem) << "after " << before << " bytes";
            EXPECT_EQ(d.read, c.read) << "after " << before << " bytes";
            if (c.rows != nullptr) {
                EXPECT_EQ(d.rows, c.rows->rows) << "after " << before << " bytes";
            }
        }
    }
}

// ---- Sizes ------------------------------------------------------------------

void put_be32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The fixture with the size its header states replaced.
Bytes png_claiming(uint32_t width, uint32_t height) {
    Bytes b = file_bytes(fixture_path("png_rgba.png"));
    put_be32(b, 16, width);
    put_be32(b, 20, height);
    return b;  // IHDR's CRC no longer matches: nothing may read so far
}

Bytes jpeg_claiming(uint32_t width, uint32_t height) {
    Bytes b = file_bytes(fixture_path("jpeg_baseline.jpg"));
    for (size_t i = 2; i + 9 <= b.size(); ++i) {
        if (b[i] == 0xFF && b[i + 1] == 0xC0) {
            b[i + 5] = static_cast<uint8_t>(height >> 8);
            b[i + 6] = static_cast<uint8_t>(height);
            b[i + 7] = static_cast<uint8_t>(width >> 8);
            b[i + 8] = static_cast<uint8_t>(width);
            return b;
        }
    }
    ADD_FAILURE() << "no frame header in the JPEG fixture";
    return b;
}

// A TIFF of 8-bit gray pixels in one strip of a few bytes, stating any size.
Bytes tiff_claiming(uint32_t width, uint32_t height) {
    Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const uint16_t tags[][2] = {{256, 4}, {257, 4}, {258, 3}, {259, 3}, {262, 3}, {273, 4}, {277, 3}, {278, 4}, {279, 4}};
    const uint32_t values[] = {width, height, 8, 1, 1, 8 + 2 + 9 * 12 + 4, 1, height, 16};
    auto le = [&b](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    le(9, 2);
    for (int i = 0; i < 9; ++i) {
        le(tags[i][0], 2);
        le(tags[i][1], 2);
        le(1, 4);
        le(values[i], 4);  // SHORT values sit in the low bytes of the field
    }
    le(0, 4);
    b.resize(b.size() + 16, 0x80);
    return b;
}

size_t peak_working_set() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    EXPECT_TRUE(K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters));
    return counters.PeakWorkingSetSize;
}

// Pictures whose headers state far more pixels than the bound, in files
// of a few hundred bytes: refused as too large before anything is
// allocated for them (the system decodes a JPEG of 12000 x 12000 whole as
// it opens: 432 MB). Each test runs in a process of its own under ctest,
// so its peak working set starts small.
TEST(WicCodecRead, HugeSizesInTinyFilesAreRefusedBeforeAllocating) {
    const uint64_t bound = 4000 * 3000;
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"PNG of 100000 x 100000", png_claiming(100000, 100000)},
        {"PNG of 12000 x 12000", png_claiming(12000, 12000)},
        {"JPEG of 65535 x 65535", jpeg_claiming(65535, 65535)},
        {"JPEG of 12000 x 12000", jpeg_claiming(12000, 12000)},
        {"TIFF of 60000 x 60000", tiff_claiming(60000, 60000)},
    };
    const size_t before = peak_working_set();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode_bytes(c.bytes, bound).problem, ImageFileProblem::too_large);
    }
    EXPECT_LT(peak_working_set() - before, size_t{32} << 20) << "bytes the refused pictures took";
}

// The bound is the number of pixels itself, for sizes told by our header
// reader (PNG, JPEG) and by the system's decoder (the rest).
TEST(WicCodecRead, TheBoundIsExact) {
    for (const char* name : {"png_rgba.png", "jpeg_baseline.jpg", "gif_static.gif", "tiff_rgb.tif", "ico_bmp.ico"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = file_bytes(fixture_path(name));
        const gfx::PictureInfo info = decode_bytes(bytes).info;
        const uint64_t pixels = uint64_t{info.width} * info.height;
        ASSERT_GT(pixels, 0u);
        EXPECT_EQ(decode_bytes(bytes, pixels - 1).problem, ImageFileProblem::too_large);
        EXPECT_EQ(decode_bytes(bytes, pixels).problem, ImageFileProblem::none);
    }
}

// Calls outside the picture never write past the caller's rows.
TEST(WicCodecRead, RowsPastTheEndOrNarrowRowsAreRefused) {
    const Bytes bytes = file_bytes(fixture_path("png_rgba.png"));
    ByteSource source = ByteSource::of_memory(bytes.data(), bytes.size());
    gfx::PictureDecoder* decoder = nullptr;
    gfx::PictureInfo info;
    ASSERT_EQ(wic_codec.open(&source, kNoLimit, &decoder, &info), ImageFileProblem::none);
    Bytes rows(info.width * 4 * (info.height + 1), 0);
    EXPECT_EQ(wic_codec.read_rows(decoder, rows.data(), info.width * 4 - 1, 1), rt::ERR_ILLEGAL);
    EXPECT_EQ(wic_codec.read_rows(decoder, rows.data(), info.width * 4, info.height + 1), rt::ERR_ILLEGAL);
    EXPECT_EQ(wic_codec.read_rows(decoder, rows.data(), info.width * 4, info.height), rt::ERR_NONE);
    EXPECT_EQ(wic_codec.read_rows(decoder, rows.data(), info.width * 4, 1), rt::ERR_ILLEGAL);
    wic_codec.close_decoder(decoder);
}

// ---- Writing ----------------------------------------------------------------

// BGRA rows of a picture with smooth colours (for JPEG) and every alpha.
Bytes bgra_picture(uint32_t width, uint32_t height) {
    static const uint8_t alphas[] = {0, 1, 64, 128, 200, 254, 255};
    Bytes b;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            b.push_back(static_cast<uint8_t>(200 - 150 * (x + y) / (width + height)));
            b.push_back(static_cast<uint8_t>(60 + 150 * y / height));
            b.push_back(static_cast<uint8_t>(40 + 170 * x / width));
            b.push_back(alphas[(x + 3 * y) % sizeof alphas]);
        }
    }
    return b;
}

bool memory_write(void* context, const void* data, size_t bytes) {
    auto* out = static_cast<Bytes*>(context);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + bytes);
    return true;
}

// Writes the rows in bands of five, `pitch` bytes apart; returns the first
// result that is not ERR_NONE, or close's.
int32_t encode(ByteSink* sink, PictureFormat format, bool alpha, uint32_t width, uint32_t height, const Bytes& bgra) {
    const size_t pitch = width * 4 + 8;
    Bytes rows(pitch * height, 0x5A);
    for (uint32_t y = 0; y < height; ++y) std::copy_n(&bgra[width * 4 * y], width * 4, &rows[pitch * y]);
    gfx::PictureEncoder* encoder = nullptr;
    int32_t result = wic_codec.open_encoder(sink, format, width, height, alpha, &encoder);
    if (result != rt::ERR_NONE) return result;
    for (uint32_t y = 0; y < height && result == rt::ERR_NONE; y += 5)
        result = wic_codec.write_rows(encoder, &rows[pitch * y], pitch, std::min(5u, height - y));
    int32_t closed = wic_codec.close_encoder(encoder, result == rt::ERR_NONE);
    return result != rt::ERR_NONE ? result : closed;
}

// The quantisation steps of a JPEG's first table: {DC step, largest step}.
std::pair<int, int> jpeg_first_table(const Bytes& b) {
    for (size_t i = 2; i + 4 + 64 < b.size(); ++i) {
        if (b[i] == 0xFF && b[i + 1] == 0xDB && (b[i + 4] >> 4) == 0) {
            const uint8_t* steps = &b[i + 5];
            return {steps[0], *std::max_element(steps, steps + 64)};
        }
    }
    return {0, 0};
}

// Whether this runs under Wine rather than Windows.
bool under_wine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The quantisation steps of quality 95 in the IJG scale, which Windows
// writes: the standard tables at a tenth, DC step 16 -> 2 and the largest,
// 121 -> 12 (quality 90 gives 3 and 24). Wine's encoder takes the quality
// option and ignores it (the tables too): it writes libjpeg's default, 75
// (8 and 61).
const std::pair<int, int> kJpegQualityTable = under_wine() ? std::make_pair(8, 61) : std::make_pair(2, 12);

// A JPEG written and read back lies from its pixels by the encoder's loss
// (at quality 75 under Wine, 95 on Windows): a few levels on smooth
// colours, far below the tens a misplaced band or a swapped channel gives.
constexpr Tolerance kJpegWritten = {3.0, 20};

// PNG, JPEG and TIFF, with alpha and without, to a file and (but TIFF) to
// a function, read back: lossless pictures exact (alpha 255 without an
// alpha channel), JPEG close to what was written, with the tables of quality 95.
TEST(WicCodecWrite, PicturesReadBackAsWritten) {
    const uint32_t width = 37, height = 23;
    const Bytes bgra = bgra_picture(width, height);
    const struct {
        PictureFormat format;
        bool alpha;
    } cases[] = {
        {PictureFormat::png, true},   {PictureFormat::png, false},  {PictureFormat::jpeg, false},
        {PictureFormat::jpeg, true},  {PictureFormat::tiff, true},  {PictureFormat::tiff, false},
    };
    for (const auto& c : cases) {
        for (bool to_file : {true, false}) {
            if (c.format == PictureFormat::tiff && !to_file) continue;
            SCOPED_TRACE(std::to_string(static_cast<int>(c.format)) + (c.alpha ? " with alpha" : " without alpha") +
                         (to_file ? " to a file" : " to a function"));
            Bytes bytes;
            if (to_file) {
                const std::string path = test_support::test_file_name("wic_", ".out");
                std::FILE* file = std::fopen(path.c_str(), "wb");
                ASSERT_NE(file, nullptr);
                ByteSink sink = ByteSink::of_file(file);
                EXPECT_EQ(encode(&sink, c.format, c.alpha, width, height, bgra), rt::ERR_NONE);
                std::fclose(file);
                bytes = file_bytes(path);
                std::remove(path.c_str());
            } else {
                ByteSink sink = ByteSink::of_function(memory_write, &bytes);
                EXPECT_EQ(encode(&sink, c.format, c.alpha, width, height, bgra), rt::ERR_NONE);
            }
            const Decoded back = decode_bytes(bytes);
            ASSERT_EQ(back.problem, ImageFileProblem::none);
            ASSERT_EQ(back.read, rt::ERR_NONE);
            const bool lossy = c.format == PictureFormat::jpeg, kept_alpha = c.alpha && !lossy;
            EXPECT_EQ(back.info.format, c.format);
            EXPECT_EQ(back.info.alpha, kept_alpha);
            Picture want{width, height, {}};
            for (size_t i = 0; i < bgra.size(); i += 4)
                want.pixels.push_back({bgra[i + 2], bgra[i + 1], bgra[i], kept_alpha ? bgra[i + 3] : uint8_t{255}});
            expect_pixels(back.picture, want, lossy ? &kJpegWritten : nullptr);
            if (lossy) {
                EXPECT_EQ(jpeg_first_table(bytes), kJpegQualityTable);
            }
        }
    }
}

TEST(WicCodecWrite, WhatCannotBeWrittenIsRefusedBeforeAnyByte) {
    EXPECT_TRUE(wic_codec.writes(PictureFormat::png));
    EXPECT_TRUE(wic_codec.writes(PictureFormat::jpeg));
    EXPECT_TRUE(wic_codec.writes(PictureFormat::tiff));
    const Bytes bgra = bgra_picture(4, 4);
    // BMP and dumps have writers of our own; GIF's 256 colours and the
    // other formats are not written.
    for (PictureFormat format : {PictureFormat::bmp, PictureFormat::dump, PictureFormat::gif, PictureFormat::ico,
                                 PictureFormat::jpeg_xr, PictureFormat::unknown}) {
        SCOPED_TRACE(static_cast<int>(format));
        EXPECT_FALSE(wic_codec.writes(format));
        Bytes bytes;
        ByteSink sink = ByteSink::of_function(memory_write, &bytes);
        EXPECT_EQ(encode(&sink, format, false, 4, 4, bgra), rt::ERR_ILLEGAL);
        EXPECT_TRUE(bytes.empty());
    }
    // TIFF goes back to fill in offsets: a sink that cannot seek cannot
    // take it.
    Bytes bytes;
    ByteSink sink = ByteSink::of_function(memory_write, &bytes);
    EXPECT_EQ(encode(&sink, PictureFormat::tiff, true, 4, 4, bgra), rt::ERR_ILLEGAL);
    EXPECT_TRUE(bytes.empty());
    // No picture of no pixels.
    EXPECT_EQ(encode(&sink, PictureFormat::png, false, 0, 4, bgra), rt::ERR_ILLEGAL);
    EXPECT_EQ(encode(&sink, PictureFormat::png, false, 4, 0, bgra), rt::ERR_ILLEGAL);
}

struct FailingSink {
    size_t room;  // bytes taken before the sink fails
    size_t taken = 0;
};

bool failing_write(void* context, const void*, size_t bytes) {
    auto* s = static_cast<FailingSink*>(context);
    if (s->taken + bytes > s->room) return false;
    s->taken += bytes;
    return true;
}

// A sink that stops taking bytes anywhere in the picture: the failure
// comes out of open_encoder, write_rows or close_encoder.
TEST(WicCodecWrite, ASinkThatFailsIsReported) {
    const uint32_t width = 64, height = 48;
    const Bytes bgra = bgra_picture(width, height);
    for (PictureFormat format : {PictureFormat::png, PictureFormat::jpeg}) {
        Bytes full;
        ByteSink whole = ByteSink::of_function(memory_write, &full);
        ASSERT_EQ(encode(&whole, format, true, width, height, bgra), rt::ERR_NONE);
        for (size_t room : {size_t{0}, size_t{1}, size_t{40}, full.size() / 2, full.size() - 1}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(format)) + ", room for " + std::to_string(room));
            FailingSink failing{room};
            ByteSink sink = ByteSink::of_function(failing_write, &failing);
            EXPECT_EQ(encode(&sink, format, true, width, height, bgra), rt::ERR_BAD_FILE);
        }
    }
}

TEST(WicCodecWrite, IncompletePicturesAreNotFinished) {
    const Bytes bgra = bgra_picture(8, 8);
    Bytes bytes;
    ByteSink sink = ByteSink::of_function(memory_write, &bytes);
    gfx::PictureEncoder* encoder = nullptr;
    ASSERT_EQ(wic_codec.open_encoder(&sink, PictureFormat::png, 8, 8, false, &encoder), rt::ERR_NONE);
    ASSERT_EQ(wic_codec.write_rows(encoder, bgra.data(), 32, 7), rt::ERR_NONE);
    EXPECT_EQ(wic_codec.write_rows(encoder, bgra.data(), 32, 2), rt::ERR_ILLEGAL) << "rows past the last";
    EXPECT_EQ(wic_codec.close_encoder(encoder, true), rt::ERR_BAD_FILE) << "a row missing";
    const Decoded written = decode_bytes(bytes);
    EXPECT_TRUE(written.problem != ImageFileProblem::none || written.read != rt::ERR_NONE)
        << "what was written is no whole picture";

    ASSERT_EQ(wic_codec.open_encoder(&sink, PictureFormat::png, 8, 8, false, &encoder), rt::ERR_NONE);
    ASSERT_EQ(wic_codec.write_rows(encoder, bgra.data(), 32, 3), rt::ERR_NONE);
    EXPECT_EQ(wic_codec.close_encoder(encoder, false), rt::ERR_NONE) << "abandoned";
}

// ---- COM on the calling thread ----------------------------------------------

// Reads a picture and writes one, on the calling thread.
void use_codec() {
    const Decoded d = decode_bytes(file_bytes(fixture_path("png_palette_trns.png")));
    EXPECT_EQ(d.problem, ImageFileProblem::none);
    EXPECT_EQ(d.read, rt::ERR_NONE);
    Bytes bytes;
    ByteSink sink = ByteSink::of_function(memory_write, &bytes);
    EXPECT_EQ(encode(&sink, PictureFormat::png, true, 6, 6, bgra_picture(6, 6)), rt::ERR_NONE);
}

// The codec on a thread without COM, in a single-threaded apartment and in
// the multithreaded one: it works in each, and the thread's state after is
// what it was (told by what CoInitializeEx answers).
TEST(WicCodecCom, TheThreadIsLeftAsItWasFound) {
    enum class Host { none, sta, mta };
    for (Host host : {Host::none, Host::sta, Host::mta}) {
        SCOPED_TRACE(static_cast<int>(host));
        std::thread thread([host] {
            if (host == Host::none) {
                use_codec();
                // A multithreaded apartment left behind would answer
                // RPC_E_CHANGED_MODE.
                EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
                CoUninitialize();
                return;
            }
            const DWORD model = host == Host::sta ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
            ASSERT_EQ(CoInitializeEx(nullptr, model), S_OK);
            use_codec();
            // Still in its apartment ...
            EXPECT_EQ(CoInitializeEx(nullptr, model), S_FALSE);
            CoUninitialize();
            // ... and out of it after the program's own CoUninitialize: a
            // use the codec did not undo would keep the apartment.
            CoUninitialize();
            const DWORD other = host == Host::sta ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED;
            EXPECT_EQ(CoInitializeEx(nullptr, other), S_OK);
            CoUninitialize();
        });
        thread.join();
    }
}

// A decoder and an encoder open at once on one thread without COM: each
// counts its own use, and the thread has COM until the last closes.
TEST(WicCodecCom, OverlappingUsesEachEndTheirOwn) {
    std::thread thread([] {
        const Bytes bytes = file_bytes(fixture_path("png_rgba.png"));
        ByteSource source = ByteSource::of_memory(bytes.data(), bytes.size());
        gfx::PictureDecoder* decoder = nullptr;
        gfx::PictureInfo info;
        ASSERT_EQ(wic_codec.open(&source, kNoLimit, &decoder, &info), ImageFileProblem::none);
        Bytes out;
        ByteSink sink = ByteSink::of_function(memory_write, &out);
        gfx::PictureEncoder* encoder = nullptr;
        ASSERT_EQ(wic_codec.open_encoder(&sink, PictureFormat::png, info.width, info.height, true, &encoder),
                  rt::ERR_NONE);
        Bytes rows(info.width * 4 * info.height);
        EXPECT_EQ(wic_codec.read_rows(decoder, rows.data(), info.width * 4, info.height), rt::ERR_NONE);
        wic_codec.close_decoder(decoder);
        // The encoder still works with the decoder's use of COM ended.
        EXPECT_EQ(wic_codec.write_rows(encoder, rows.data(), info.width * 4, info.height), rt::ERR_NONE);
        EXPECT_EQ(wic_codec.close_encoder(encoder, true), rt::ERR_NONE);
        EXPECT_EQ(decode_bytes(out).rows, rows);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK) << "nothing left after both closed";
        CoUninitialize();
    });
    thread.join();
}

}  // namespace
