// The picture header reader: formats by signature, the sizes PNG and JPEG
// headers state, JPEG segments skipped by their lengths, and damaged or cut
// headers giving no size; the source always moved back to where it stood.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/files/byte_source.h"
#include "gfx/files/picture_header.h"

namespace {

using Bytes = std::vector<uint8_t>;
using gfx::PictureFormat;

// Writes the high byte first, as PNG and JPEG headers store their numbers, and keeps only the low
// 16 bits of v; for example, 0x1234 becomes 0x12, 0x34.
void put_be16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
// Splits v into halves and writes the high half first, so 321 becomes 00 00 01 41.
void put_be32(Bytes& b, uint32_t v) {
    put_be16(b, v >> 16);
    put_be16(b, v & 0xFFFF);
}
// The left operand is taken by value, so each + works on a copy and leaves the caller's vector
// unchanged; this lets the tests chain pieces such as kSoi + kApp0 + frame_header(...).
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Width lands at bytes 16 to 19 and height at bytes 20 to 23 (8 signature, 4 length, 4 type), so
// the stated size is whole once 24 bytes are present. first_chunk must point at four characters
// and replaces the IHDR type, while the length stays 13.
Bytes png(uint32_t width, uint32_t height, const char* first_chunk = "IHDR") {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put_be32(b, 13);
    b.insert(b.end(), first_chunk, first_chunk + 4);
    put_be32(b, width);
    put_be32(b, height);
    b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});  // depth, colour type, methods, CRC (not checked here)
    return b;
}

// A segment: marker code, length (2 + payload), payload.
Bytes segment(uint8_t code, const Bytes& payload) {
    // The stated length counts its own two bytes but not the two marker bytes, so a 14-byte
    // payload gives 16.
    Bytes b = {0xFF, code};
    put_be16(b, static_cast<uint32_t>(payload.size() + 2));
    return b + payload;
}
// The payload puts height before width, after a precision byte of 8, then three component entries.
// Counted from the segment's first byte, the width ends at offset 9 (marker 2, length 2, precision
// 1, height 2, width 2).
Bytes frame_header(uint8_t code, uint32_t width, uint32_t height) {
    Bytes payload = {8};
    put_be16(payload, height);
    put_be16(payload, width);
    payload.insert(payload.end(), {3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
    return segment(code, payload);
}
// The start-of-image marker carries no length field.
const Bytes kSoi = {0xFF, 0xD8};
// A 14-byte payload, so the whole segment is 18 bytes long.
const Bytes kApp0 = segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});

// Reads from a memory source at position 0 and checks, for every input including empty and damaged
// ones, that the reader returns true and leaves the position at 0. A true return therefore says
// nothing about a size; that is told only by header.sized.
gfx::PictureHeader read_header(const Bytes& bytes, bool* moved_back = nullptr) {
    gfx::ByteSource source = gfx::ByteSource::of_memory(bytes.data(), bytes.size());
    gfx::PictureHeader header;
    bool back = gfx::picture_header_read(&source, &header);
    EXPECT_TRUE(back);
    EXPECT_EQ(source.position(), 0);
    if (moved_back != nullptr) *moved_back = back;
    return header;
}

// One row of the table; the expected format and size go with the bytes under the name in what.
struct Case {
    const char* what;
    Bytes bytes;
    PictureFormat format;
    uint32_t width, height;  // 0 x 0: no size
};

TEST(PictureHeader, FormatsAndStatedSizes) {
    // A 60000-byte payload gives a stated length of 60002, which still fits the 16-bit field. The
    // reader has to pass over it before the tables and the frame header.
    const Bytes big_app1 = segment(0xE1, Bytes(60000, 0xAB));
    Bytes fill = kSoi + kApp0;
    fill.insert(fill.end(), {0xFF, 0xFF, 0xFF});  // fill bytes before the next marker
    fill = fill + frame_header(0xC0, 33, 17);
    // PNG sizes above 65535 come back whole. A first chunk other than IHDR, a width of 0, a JPEG
    // height of 0, a scan before the frame, a length below 2, a segment past the end, or stray
    // bytes between segments all keep the format but give no size. GIF and TIFF are recognised
    // without a size, and BMP is not recognised.
    const Case cases[] = {
        {"PNG", png(100000, 70000), PictureFormat::png, 100000, 70000},
        {"PNG whose first chunk is not IHDR", png(5, 5, "tEXt"), PictureFormat::png, 0, 0},
        {"PNG of width 0", png(0, 5), PictureFormat::png, 0, 0},
        {"baseline JPEG", kSoi + kApp0 + frame_header(0xC0, 4000, 3000), PictureFormat::jpeg, 4000, 3000},
        {"progressive JPEG", kSoi + frame_header(0xC2, 65535, 1), PictureFormat::jpeg, 65535, 1},
        {"JPEG with a large EXIF block and a table first",
         kSoi + big_app1 + segment(0xDB, Bytes(65, 1)) + segment(0xC4, Bytes(30, 2)) + frame_header(0xC1, 640, 480),
         PictureFormat::jpeg, 640, 480},
        {"JPEG with fill bytes", fill, PictureFormat::jpeg, 33, 17},
        {"JPEG whose height comes later (DNL)", kSoi + frame_header(0xC0, 20, 0), PictureFormat::jpeg, 0, 0},
        {"JPEG whose scan comes first", kSoi + segment(0xDA, Bytes(10, 0)) + frame_header(0xC0, 9, 9),
         PictureFormat::jpeg, 0, 0},
        {"JPEG with a segment length below 2", kSoi + Bytes{0xFF, 0xE0, 0, 1} + frame_header(0xC0, 9, 9),
         PictureFormat::jpeg, 0, 0},
        {"JPEG with a segment running past the end", kSoi + Bytes{0xFF, 0xE1, 0xFF, 0xF0, 1, 2, 3},
         PictureFormat::jpeg, 0, 0},
        {"JPEG with bytes that are no marker", kSoi + kApp0 + Bytes{0x12, 0x34} + frame_header(0xC0, 9, 9),
         PictureFormat::jpeg, 0, 0},
        {"GIF87a", {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0}, PictureFormat::gif, 0, 0},
        {"GIF89a", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, PictureFormat::gif, 0, 0},
        {"TIFF, little-endian", {'I', 'I', 42, 0, 8, 0, 0, 0}, PictureFormat::tiff, 0, 0},
        {"TIFF, big-endian", {'M', 'M', 0, 42, 0, 0, 0, 8}, PictureFormat::tiff, 0, 0},
        {"BMP", {'B', 'M', 0, 0, 0, 0}, PictureFormat::unknown, 0, 0},
        {"text", {'h', 'e', 'l', 'l', 'o'}, PictureFormat::unknown, 0, 0},
        {"nothing", {}, PictureFormat::unknown, 0, 0},
    };
    // SCOPED_TRACE adds the row's name to any failure inside the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gfx::PictureHeader header = read_header(c.bytes);
        EXPECT_EQ(header.format, c.format);
        // sized must be true exactly when a size is expected, because every row without a size
        // expects 0 x 0.
        EXPECT_EQ(header.sized, c.width != 0);
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
    }
}

// Every cut of a header either still holds the size whole or gives none:
// never a size of bytes that are not there.
TEST(PictureHeader, CutHeadersGiveASizeOnlyWhenItIsWhole) {
    // For PNG, size_end is 24: 8 signature bytes, 4 length bytes, 4 type bytes and 8 bytes of
    // size. For JPEG it is 2 (SOI) + 18 (APP0) + 9 (up to the width's end) = 29.
    const struct {
        const char* what;
        Bytes bytes;
        size_t size_end;  // the size's last byte ends here
    } pictures[] = {
        {"PNG", png(321, 123), 24},
        {"JPEG", kSoi + kApp0 + frame_header(0xC0, 321, 123), kSoi.size() + kApp0.size() + 9},
    };
    for (const auto& p : pictures) {
        // The length runs up to and including the full size, so both the empty input and the uncut
        // picture are tried.
        for (size_t length = 0; length <= p.bytes.size(); ++length) {
            SCOPED_TRACE(std::string(p.what) + " cut to " + std::to_string(length));
            Bytes cut(p.bytes.begin(), p.bytes.begin() + static_cast<std::ptrdiff_t>(length));
            gfx::PictureHeader header = read_header(cut);
            // At exactly size_end the size is whole; one byte fewer must give no size at all.
            if (length >= p.size_end) {
                EXPECT_TRUE(header.sized);
                EXPECT_EQ(header.width, 321u);
                EXPECT_EQ(header.height, 123u);
            } else {
                EXPECT_FALSE(header.sized);
            }
        }
    }
}

// A PNG chunk (its CRC is not checked here).
Bytes chunk(const char* type, const Bytes& data) {
    // The length counts only the data, not the type or the CRC, and the CRC is written as four
    // zero bytes.
    Bytes b;
    put_be32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), type, type + 4);
    return b + data + Bytes{0, 0, 0, 0};
}
// A PNG of 9 x 4 of the colour type, then `chunks`.
Bytes png_of(uint8_t colour_type, const Bytes& chunks) {
    // The 13 IHDR bytes are width 9, height 4, depth 8, the colour type and three zero method
    // bytes. The length comes from chunk(), unlike in png().
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put_be32(ihdr, 9);
    put_be32(ihdr, 4);
    ihdr.insert(ihdr.end(), {8, colour_type, 0, 0, 0});
    return b + chunk("IHDR", ihdr) + chunks;
}

TEST(PictureHeader, HowThePixelsComeWithoutDecoding) {
    const Bytes idat = chunk("IDAT", {1, 2, 3});
    // Two entries (10,20,30 and 40,50,60). The expected palettes pack each entry as alpha in the
    // top byte, then red, green and blue, so the first becomes 0xFF0A141E.
    const Bytes plte = chunk("PLTE", {10, 20, 30, 40, 50, 60});
    // A JPEG counts as described here only when a scan segment follows its frame header; ending at
    // 0xFF 0xD9 instead leaves it undescribed.
    const Bytes scan = segment(0xDA, Bytes(8, 0));
    // A one-byte tRNS sets only the first palette entry's alpha (0x07), and the second stays 0xFF.
    // These cases leave every field false and the palette empty: a tRNS of 3 bytes against 2
    // entries, a PLTE of 5 bytes, colour type 5, a stream without IDAT, and a chunk stating 0x1000
    // bytes.
    const struct {
        const char* what;
        Bytes bytes;
        bool described, indexed, alpha;
        std::vector<uint32_t> palette;
    } cases[] = {
        {"PNG RGB", png_of(2, idat), true, false, false, {}},
        {"PNG RGBA", png_of(6, chunk("tEXt", {'a', 0, 'b'}) + idat), true, false, true, {}},
        {"PNG gray with alpha", png_of(4, idat), true, false, true, {}},
        {"PNG RGB with tRNS", png_of(2, chunk("tRNS", {0, 1, 0, 2, 0, 3}) + idat), true, false, true, {}},
        {"PNG palette", png_of(3, plte + idat), true, true, false, {0xFF0A141E, 0xFF28323C}},
        {"PNG palette with tRNS", png_of(3, plte + chunk("tRNS", {7}) + idat), true, true, true,
         {0x070A141E, 0xFF28323C}},
        {"PNG palette without PLTE", png_of(3, idat), false, false, false, {}},
        {"PNG palette, tRNS longer than it", png_of(3, plte + chunk("tRNS", {1, 2, 3}) + idat), false, false, false, {}},
        {"PNG palette of 5 bytes", png_of(3, chunk("PLTE", {1, 2, 3, 4, 5}) + idat), false, false, false, {}},
        {"PNG of an unknown colour type", png_of(5, idat), false, false, false, {}},
        {"PNG cut before its pixel data", png_of(6, chunk("tEXt", {'a', 0, 'b'})), false, false, false, {}},
        {"PNG with a chunk running past the end", png_of(6, Bytes{0, 0, 0x10, 0, 't', 'E', 'X', 't'}), false, false,
         false, {}},
        {"JPEG with a scan", kSoi + kApp0 + frame_header(0xC0, 9, 9) + segment(0xC4, Bytes(30, 2)) + scan, true, false,
         false, {}},
        {"JPEG without a scan", kSoi + kApp0 + frame_header(0xC0, 9, 9) + Bytes{0xFF, 0xD9}, false, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const gfx::PictureHeader header = read_header(c.bytes);
        // Every row holds a whole IHDR or frame header, so the size is found even where the pixel
        // description is not.
        EXPECT_TRUE(header.sized);
        EXPECT_EQ(header.described, c.described);
        EXPECT_EQ(header.indexed, c.indexed);
        EXPECT_EQ(header.alpha, c.alpha);
        // The palette is given as a pointer and a count; copying it into a vector makes an empty
        // palette compare equal to {}.
        EXPECT_EQ(std::vector<uint32_t>(header.palette, header.palette + header.palette_size), c.palette);
    }
}

// The picture's first byte need not be the source's: offsets count from
// where the source stood, and it is moved back there.
TEST(PictureHeader, ReadsFromWhereTheSourceStands) {
    const Bytes picture = kSoi + segment(0xE1, Bytes(300, 0)) + frame_header(0xC0, 77, 55);
    // With 1000 bytes of 0xFF before the picture, offsets must count from position 1000 and not
    // from the start of memory.
    Bytes bytes = Bytes(1000, 0xFF) + picture;
    gfx::ByteSource source = gfx::ByteSource::of_memory(bytes.data(), bytes.size());
    ASSERT_TRUE(source.seek(1000));
    gfx::PictureHeader header;
    ASSERT_TRUE(gfx::picture_header_read(&source, &header));
    // The source goes back to 1000, where it stood, and not to 0.
    EXPECT_EQ(source.position(), 1000);
    EXPECT_EQ(header.format, PictureFormat::jpeg);
    EXPECT_TRUE(header.sized);
    EXPECT_EQ(header.width, 77u);
    EXPECT_EQ(header.height, 55u);
}

}  // namespace
