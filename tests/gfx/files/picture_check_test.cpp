// The check that PNG and JPEG bytes make a whole picture (picture_check.h)
// and the PNG CRC it takes: other programs' pictures whole in blocks of any
// size, every cut damaged, a flipped byte in each chunk, the rules of JPEG
// markers on small hand-made streams, bytes followed out of order and the
// rest read from a source. Where a flipped byte is loaded too, the load
// must agree: bytes the check calls damaged never load (natively that holds
// the check to libpng's verdict; on Windows the codec makes the check).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/files/image_load.h"
#include "gfx/files/picture_check.h"
#include "gfx/files/png_crc.h"
#include "gfx/image.h"
#include "tests/support/screen_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using gfx::PictureCheck;
using gfx::PictureFormat;
using gfx::PictureVerdict;

constexpr PictureFormat PNG = PictureFormat::png, JPEG = PictureFormat::jpeg;
constexpr PictureVerdict WHOLE = PictureVerdict::whole, DAMAGED = PictureVerdict::damaged;

Bytes read_file(const std::string& name) {
    Bytes out;
    std::FILE* f = std::fopen((std::string(SG_SOURCE_DIR) + "/tests/gfx/files/" + name).c_str(), "rb");
    if (f == nullptr) return out;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return out;
}

PictureFormat format_of(const std::string& name) { return name.back() == 'g' && name[name.size() - 2] == 'n' ? PNG : JPEG; }

// The verdict on `bytes` followed in blocks of `block` bytes, then ended;
// `next` gets where the check stood.
PictureVerdict check_in_blocks(const Bytes& bytes, PictureFormat format, size_t block, uint64_t* next = nullptr) {
    PictureCheck check(format);
    for (size_t at = 0; at < bytes.size(); at += block) {
        check.follow(at, bytes.data() + at, std::min(block, bytes.size() - at));
    }
    check.end();
    if (next != nullptr) *next = check.next();
    return check.verdict();
}

PictureVerdict check_of(const Bytes& bytes, PictureFormat format, uint64_t* next = nullptr) {
    return check_in_blocks(bytes, format, bytes.empty() ? 1 : bytes.size(), next);
}

// ---- The CRC ---------------------------------------------------------------------

uint32_t crc_bit_by_bit(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

// Eight bytes a step, at every alignment and length around the step, and
// continued from any split: the CRC of the definition.
TEST(PngCrc, AgreesWithTheDefinitionAtEveryAlignmentLengthAndSplit) {
    Bytes data(80);
    uint32_t state = 7;
    for (uint8_t& b : data) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 23);
    }
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t length = 0; offset + length <= data.size(); ++length) {
            const uint8_t* p = data.data() + offset;
            const uint32_t want = crc_bit_by_bit(p, length);
            ASSERT_EQ(gfx::png_crc(0, p, length), want) << offset << "+" << length;
            for (size_t split = 0; split <= length; split += 3) {
                ASSERT_EQ(gfx::png_crc(gfx::png_crc(0, p, split), p + split, length - split), want)
                    << offset << "+" << length << " split at " << split;
            }
        }
    }
    EXPECT_EQ(gfx::png_crc(0, reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
}

// ---- Pictures of other programs -----------------------------------------------------

const char* const kWholePictures[] = {
    "fixtures/pictures/png_rgb_9x7.png", "fixtures/pictures/png_rgba_9x7.png",
    "fixtures/pictures/png_palette_trns_11x5.png", "fixtures/pictures/png_gray_8x6.png",
    "fixtures/pictures/png_gray1_10x3.png", "fixtures/pictures/png_gray_alpha_7x5.png",
    "fixtures/pictures/png_rgba16_7x5.png", "fixtures/pictures/png_interlaced_13x9.png",
    "fixtures/pictures/png_exif_icc_9x7.png", "fixtures_win32/png_palette_1bit.png",
    "fixtures/pictures/jpeg_baseline_40x30.jpg", "fixtures/pictures/jpeg_progressive_40x30.jpg",
    "fixtures/pictures/jpeg_gray_24x16.jpg", "fixtures/pictures/jpeg_cmyk_adobe_24x16.jpg",
    "fixtures/pictures/jpeg_cmyk_plain_24x16.jpg", "fixtures/pictures/jpeg_exif6_icc_thumb_40x30.jpg",
    "fixtures/pictures/jpeg_exif8_ii_24x16.jpg", "fixtures_win32/jpeg_444_edges.jpg",
    // Damaged elsewhere than the check looks: a wrong CRC on an ancillary
    // chunk (dropped by decoders), sizes too large to decode.
    "fixtures/pictures/bad_png_gama_crc.png", "fixtures/pictures/bad_png_huge_ihdr.png",
    "fixtures/pictures/bad_jpeg_huge_sof.jpg",
};

// Whole, however the bytes come: the check ends on their last byte (IEND's
// CRC, the end of image).
TEST(PictureCheck, PicturesOfOtherProgramsAreWholeInBlocksOfAnySize) {
    for (const char* name : kWholePictures) {
        SCOPED_TRACE(name);
        const Bytes bytes = read_file(name);
        ASSERT_FALSE(bytes.empty());
        for (size_t block : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{8}, size_t{13}, size_t{64}, bytes.size()}) {
            uint64_t next = 0;
            EXPECT_EQ(check_in_blocks(bytes, format_of(name), block, &next), WHOLE) << "blocks of " << block;
            EXPECT_EQ(next, bytes.size()) << "blocks of " << block;
        }
        EXPECT_EQ(gfx::picture_check_bytes(bytes.data(), bytes.size()), WHOLE);
    }
}

TEST(PictureCheck, DamagedPicturesOfOtherProgramsAreDamaged) {
    const struct {
        const char* file;
        const char* what;
    } cases[] = {
        {"fixtures/pictures/bad_png_idat_crc.png", "a wrong CRC on pixel data"},
        {"fixtures/pictures/bad_jpeg_no_image.jpg", "tables, then the end of image: no scan"},
    };
    for (const auto& c : cases) {
        const Bytes bytes = read_file(c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        EXPECT_EQ(gfx::picture_check_bytes(bytes.data(), bytes.size()), DAMAGED) << c.file << ": " << c.what;
    }
}

// Every length short of the whole picture, whatever the cut leaves: an
// EXIF thumbnail's own end of image inside APP1 ends nothing, a progressive
// picture ends after its last scan.
TEST(PictureCheck, EveryCutIsDamaged) {
    for (const char* name :
         {"fixtures/pictures/png_rgb_9x7.png", "fixtures/pictures/png_exif_icc_9x7.png",
          "fixtures/pictures/png_interlaced_13x9.png", "fixtures/pictures/jpeg_baseline_40x30.jpg",
          "fixtures/pictures/jpeg_progressive_40x30.jpg", "fixtures/pictures/jpeg_cmyk_adobe_24x16.jpg",
          "fixtures/pictures/jpeg_exif6_icc_thumb_40x30.jpg"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = read_file(name);
        ASSERT_FALSE(bytes.empty());
        const size_t signature = format_of(name) == PNG ? 8 : 3;
        for (size_t length = 0; length < bytes.size(); ++length) {
            const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
            ASSERT_EQ(check_of(cut, format_of(name)), DAMAGED) << "cut at " << length;
            if (length >= signature) {
                ASSERT_EQ(gfx::picture_check_bytes(cut.data(), cut.size()), DAMAGED) << "cut at " << length;
            }
        }
    }
}

// ---- A flipped byte in each chunk ---------------------------------------------------

struct Chunk {
    size_t at;  // of its length field
    uint32_t length;
    std::string type;
};

std::vector<Chunk> chunks_of(const Bytes& png) {
    std::vector<Chunk> out;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = static_cast<uint32_t>(png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]);
        out.push_back({at, length, std::string(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                               png.begin() + static_cast<std::ptrdiff_t>(at + 8))});
        at += 12 + length;
    }
    return out;
}

class PictureCheckLoads : public test_support::ScreenTest {};

// A byte of a chunk's data or of its CRC flipped: damaged in a critical
// chunk (upper-case first letter), whole in an ancillary one, and loaded
// accordingly.
TEST_F(PictureCheckLoads, AFlippedByteInACriticalChunkIsDamagedAndInAnAncillaryOneLeavesThePictureWhole) {
    open_null(64, 48, 32);
    for (const char* name : {"fixtures/pictures/png_exif_icc_9x7.png", "fixtures/pictures/png_palette_trns_11x5.png",
                             "fixtures/pictures/png_interlaced_13x9.png"}) {
        const Bytes bytes = read_file(name);
        const std::vector<Chunk> chunks = chunks_of(bytes);
        ASSERT_GE(chunks.size(), 4u) << name;
        ASSERT_EQ(chunks.back().type, "IEND") << name;
        for (const Chunk& chunk : chunks) {
            const bool critical = chunk.type[0] >= 'A' && chunk.type[0] <= 'Z';
            std::vector<size_t> flips = {chunk.at + 8 + chunk.length + 3};  // the CRC's last byte
            if (chunk.length > 0) flips.push_back(chunk.at + 8 + chunk.length / 2);
            for (size_t flip : flips) {
                SCOPED_TRACE(std::string(name) + ", " + chunk.type + ", byte " + std::to_string(flip));
                Bytes damaged = bytes;
                damaged[flip] ^= 0x10;
                EXPECT_EQ(check_of(damaged, PNG), critical ? DAMAGED : WHOLE);
                gfx::ImageHeader* image = gfx::image_create(13, 9, 0);
                EXPECT_EQ(gfx::image_load_memory(damaged.data(), damaged.size(), image), critical ? 3 : 0);
                gfx::image_destroy(image);
            }
        }
    }
}

// ---- Small streams, one rule each ------------------------------------------------------

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes png_chunk(const char* type, const Bytes& data) {
    Bytes out = {static_cast<uint8_t>(data.size() >> 24), static_cast<uint8_t>(data.size() >> 16),
                 static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())};
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(type[i]));
    out.insert(out.end(), data.begin(), data.end());
    const uint32_t crc = gfx::png_crc(0, out.data() + 4, out.size() - 4);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(crc >> shift));
    return out;
}

Bytes crc_broken(Bytes chunk) {
    chunk.back() ^= 1;
    return chunk;
}

struct StreamCase {
    const char* what;
    PictureFormat format;
    Bytes bytes;
    PictureVerdict verdict;
    size_t ends_at = 0;  // whole: where the check ends, past the picture's last byte (0: all the bytes)
};

void expect_stream_cases(const std::vector<StreamCase>& cases) {
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t block : {size_t{1}, c.bytes.size()}) {
            uint64_t next = 0;
            EXPECT_EQ(check_in_blocks(c.bytes, c.format, block, &next), c.verdict) << "blocks of " << block;
            if (c.verdict == WHOLE) {
                EXPECT_EQ(next, c.ends_at != 0 ? c.ends_at : c.bytes.size()) << "blocks of " << block;
            }
        }
    }
}

TEST(PictureCheck, PngRules) {
    const Bytes sig = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const Bytes ihdr = png_chunk("IHDR", Bytes(13, 1)), idat = png_chunk("IDAT", {1, 2, 3});
    const Bytes iend = png_chunk("IEND", {});
    const Bytes whole = cat({sig, ihdr, idat, iend});
    std::vector<StreamCase> cases = {
        {"chunks to IEND", PNG, whole, WHOLE},
        {"bytes after IEND are not looked at", PNG, cat({whole, {0xFF, 0, 0, 0}, crc_broken(idat)}), WHOLE, whole.size()},
        {"IEND with data of its own, CRC right", PNG, cat({sig, ihdr, idat, png_chunk("IEND", {7})}), WHOLE},
        {"a wrong CRC on an unknown ancillary chunk", PNG,
         cat({sig, ihdr, crc_broken(png_chunk("prVt", {9, 9})), idat, iend}), WHOLE},
        {"a wrong CRC on an unknown critical chunk", PNG,
         cat({sig, ihdr, crc_broken(png_chunk("PRVT", {9, 9})), idat, iend}), DAMAGED},
        {"a wrong CRC on IEND", PNG, cat({sig, ihdr, idat, crc_broken(iend)}), DAMAGED},
        {"a length past 2^31 - 1", PNG, cat({sig, ihdr, {0x80, 0, 0, 0, 'p', 'r', 'V', 't'}, Bytes(16, 0), iend}),
         DAMAGED},
        {"no IEND", PNG, cat({sig, ihdr, idat}), DAMAGED},
        {"another signature", PNG, cat({{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x00}, ihdr, idat, iend}), DAMAGED},
    };
    expect_stream_cases(cases);
}

TEST(PictureCheck, JpegRules) {
    const Bytes soi = {0xFF, 0xD8}, eoi = {0xFF, 0xD9}, sos = {0xFF, 0xDA, 0x00, 0x04, 0x01, 0x00};
    const Bytes app1 = {0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 0xFF, 0xD9, 0xFF, 0xD9};  // an end of image inside
    const Bytes data = {0x12, 0x34, 0x56};
    const Bytes whole = cat({soi, app1, sos, data, eoi});
    std::vector<StreamCase> cases = {
        {"segments, a scan, the end", JPEG, whole, WHOLE},
        {"bytes after the end (a camera's)", JPEG, cat({whole, soi, {0xFF, 0xE1, 0x00, 0x10}, eoi}), WHOLE, whole.size()},
        {"stuffed 0xFF and restart markers in the data", JPEG,
         cat({soi, sos, {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD3, 0x56, 0xFF, 0xFF, 0x00, 0x78}, eoi}), WHOLE},
        {"fill bytes before the end", JPEG, cat({soi, sos, data, {0xFF, 0xFF, 0xFF}, eoi}), WHOLE},
        {"progressive: segments between scans", JPEG,
         cat({soi, sos, data, {0xFF, 0xC4, 0x00, 0x03, 0xD9}, sos, data, eoi}), WHOLE},
        {"stray bytes between segments, as libjpeg passes over them", JPEG,
         cat({soi, {0x00, 0x11, 0xD9}, app1, {0x22, 0xFF, 0x00}, sos, data, eoi}), WHOLE},
        {"a length below 2 passes nothing more", JPEG, cat({soi, {0xFF, 0xE5, 0x00, 0x01}, sos, data, eoi}), WHOLE},
        {"a code below C0 has no length", JPEG, cat({soi, sos, {0x11, 0xFF, 0x05, 0x00, 0x10}, eoi}), WHOLE},
        {"the end of image inside a segment ends nothing", JPEG, cat({soi, app1, sos, data}), DAMAGED},
        {"no scan before the end of image", JPEG, cat({soi, app1, {0xFF, 0xDB, 0x00, 0x02}, eoi, sos, data, eoi}),
         DAMAGED},
        {"cut inside the end marker", JPEG, cat({soi, sos, data, {0xFF}}), DAMAGED},
        {"cut inside a length", JPEG, cat({soi, {0xFF, 0xE1, 0x00}}), DAMAGED},
        {"a segment longer than the bytes left", JPEG, cat({soi, sos, data, {0xFF, 0xFE, 0x00, 0x09}, eoi}), DAMAGED},
        {"no start of image", JPEG, cat({{0xFF, 0xD7}, sos, data, eoi}), DAMAGED},
    };
    expect_stream_cases(cases);
}

// ---- Following reads out of order, and finishing from a source ------------------------------

// Each block in a buffer of its own, as a decoder's reads come.
void follow_block(PictureCheck* check, const Bytes& bytes, size_t from, size_t size) {
    const Bytes block(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                      bytes.begin() + static_cast<std::ptrdiff_t>(from + size));
    check->follow(from, block.data(), block.size());
}

TEST(PictureCheck, BlocksReadAgainAreTakenOnceAndBlocksPastAGapNotAtAll) {
    const Bytes png = read_file("fixtures/pictures/png_rgb_9x7.png");
    ASSERT_EQ(png.size(), 145u);
    PictureCheck check(PNG);
    follow_block(&check, png, 0, 20);
    follow_block(&check, png, 0, 8);  // read again
    EXPECT_EQ(check.next(), 20u);
    follow_block(&check, png, 10, 30);  // partly again
    EXPECT_EQ(check.next(), 40u);
    follow_block(&check, png, 100, 45);  // past a gap
    EXPECT_EQ(check.next(), 40u);
    EXPECT_EQ(check.verdict(), PictureVerdict::pending);
    follow_block(&check, png, 40, 105);
    EXPECT_EQ(check.verdict(), WHOLE);
}

// The rest read from the source, from the picture's own first byte (after
// other bytes here), and the source put back where it stood.
TEST(PictureCheck, FinishingReadsWhatWasNotFollowedAndPutsTheSourceBack) {
    const Bytes png = read_file("fixtures/pictures/png_rgb_9x7.png");
    const Bytes bad = read_file("fixtures/pictures/bad_png_idat_crc.png");  // the same but IDAT's CRC
    ASSERT_EQ(bad.size(), png.size());
    const Bytes before(50, 'B');
    const struct {
        const char* what;
        Bytes picture;
        size_t followed;  // bytes followed before finishing
        size_t cut;       // bytes missing at the end
        PictureVerdict verdict;
    } cases[] = {
        {"nothing followed", png, 0, 0, WHOLE},
        {"followed to the middle of IDAT", png, 60, 0, WHOLE},
        {"a wrong CRC in what was not followed", bad, 60, 0, DAMAGED},
        {"the bytes end early", png, 60, 5, DAMAGED},
        {"followed to the end but IEND's CRC", png, 141, 0, WHOLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = cat({before, c.picture});
        bytes.resize(bytes.size() - c.cut);
        gfx::ByteSource source = gfx::ByteSource::of_memory(bytes.data(), bytes.size());
        ASSERT_TRUE(source.seek(77));
        PictureCheck check(PNG);
        check.follow(0, c.picture.data(), c.followed);
        EXPECT_EQ(gfx::picture_check_finish(&check, &source, before.size()), c.verdict);
        EXPECT_EQ(check.verdict(), c.verdict);
        EXPECT_EQ(source.position(), 77);
        uint8_t byte = 0;
        ASSERT_EQ(source.read(&byte, 1), 1u);
        EXPECT_EQ(byte, bytes[77]) << "reads on from where it stood";
    }
    // A check of no format reads nothing.
    PictureCheck none(PictureFormat::gif);
    gfx::ByteSource source = gfx::ByteSource::of_memory(png.data(), png.size());
    EXPECT_EQ(gfx::picture_check_finish(&none, &source, 0), PictureVerdict::unchecked);
    EXPECT_EQ(source.position(), 0);
}

TEST(PictureCheckBytes, TheFormatComesFromTheSignature) {
    const Bytes gif = read_file("fixtures/pictures/gif_static_11x7.gif");
    const Bytes tiff = read_file("fixtures/pictures/tiff_rgb_9x7.tif");
    const std::string text = "not a picture at all";
    EXPECT_EQ(gfx::picture_check_bytes(gif.data(), gif.size()), PictureVerdict::unchecked);
    EXPECT_EQ(gfx::picture_check_bytes(tiff.data(), tiff.size()), PictureVerdict::unchecked);
    EXPECT_EQ(gfx::picture_check_bytes(text.data(), text.size()), PictureVerdict::unchecked);
    EXPECT_EQ(gfx::picture_check_bytes("", 0), PictureVerdict::unchecked);
    const Bytes signature_only = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_EQ(gfx::picture_check_bytes(signature_only.data(), signature_only.size()), DAMAGED);
}

}  // namespace
