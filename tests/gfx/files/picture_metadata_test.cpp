// The metadata reader, the EXIF orientation and thumbnail, and the filter
// that writes the blocks into a result: on the fixtures of other programs
// (tests/gfx/files/fixtures/pictures/) and on EXIF blocks put together here
// byte by byte, cut and bent so that every bounds check shows. Nothing here
// needs a codec: it runs the same in every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gfx/files/byte_sink.h"
#include "gfx/files/picture_metadata.h"
#include "gfx/files/png_crc.h"

namespace {

using gfx::MetadataKind;
using gfx::PictureFormat;
using Bytes = std::vector<uint8_t>;

std::string picture_path(const std::string& name) {
    return std::string(SG_SOURCE_DIR) + "/tests/gfx/files/fixtures/pictures/" + name;
}

Bytes read_file(const std::string& name) {
    Bytes out;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) return out;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return out;
}

// ---- EXIF blocks put together by hand ----------------------------------------

// TIFF bytes in either byte order, fields appended as they come.
struct Tiff {
    bool little;
    Bytes b;

    explicit Tiff(bool little_endian) : little(little_endian) {
        b = little ? Bytes{'I', 'I', 42, 0} : Bytes{'M', 'M', 0, 42};
        u32(8);  // IFD0 right after the header
    }
    void u16(uint32_t v) {
        uint8_t lo = static_cast<uint8_t>(v), hi = static_cast<uint8_t>(v >> 8);
        if (little) {
            b.push_back(lo);
            b.push_back(hi);
        } else {
            b.push_back(hi);
            b.push_back(lo);
        }
    }
    void u32(uint32_t v) {
        if (little) {
            u16(v & 0xFFFF);
            u16(v >> 16);
        } else {
            u16(v >> 16);
            u16(v & 0xFFFF);
        }
    }
    // An entry with one value in its value field.
    void entry(uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
        u16(tag);
        u16(type);
        u32(count);
        if (type == 3 && count == 1) {
            u16(value);
            u16(0);
        } else {
            u32(value);
        }
    }
};

constexpr uint32_t SHORT = 3, LONG = 4, ASCII = 2;

// IFD0 of `entries` entries (orientation `orientation` among them), a link
// to IFD1 holding a 16-byte JPEG thumbnail, and the thumbnail's bytes (0xAB).
Bytes exif_with_thumbnail(bool little, uint32_t orientation, size_t* thumbnail_at, size_t* link_at) {
    Tiff t(little);
    t.u16(3);
    t.entry(0x010F, ASCII, 4, 0x41424300);  // Make
    t.entry(0x0112, SHORT, 1, orientation);
    t.entry(0x0132, ASCII, 4, 0x31323300);
    *link_at = t.b.size();
    const uint32_t ifd1 = static_cast<uint32_t>(t.b.size() + 4);
    t.u32(ifd1);
    t.u16(2);
    const uint32_t thumbnail = ifd1 + 2 + 2 * 12 + 4;
    t.entry(0x0201, LONG, 1, thumbnail);
    t.entry(0x0202, LONG, 1, 16);
    t.u32(0);
    *thumbnail_at = t.b.size();
    EXPECT_EQ(*thumbnail_at, thumbnail);
    t.b.insert(t.b.end(), 16, 0xAB);
    return t.b;
}

TEST(ExifOrientation, ReadInEitherByteOrderAndOnlyWhenItIsWhole) {
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "II" : "MM");
        size_t thumbnail, link;
        for (uint32_t v = 0; v <= 10; ++v) {
            Bytes b = exif_with_thumbnail(little, v, &thumbnail, &link);
            EXPECT_EQ(gfx::exif_orientation(b.data(), b.size()), v >= 1 && v <= 8 ? static_cast<int>(v) : 0) << v;
        }
        // Cut at every length: the tag is read only when its value is in
        // the block (ASan sees any read past it).
        Bytes whole = exif_with_thumbnail(little, 6, &thumbnail, &link);
        const size_t value_end = 8 + 2 + 12 + 10;  // the orientation is the second entry
        for (size_t n = 0; n < whole.size(); ++n) {
            Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
            EXPECT_EQ(gfx::exif_orientation(cut.data(), cut.size()), n >= value_end ? 6 : 0) << n;
        }
    }
    struct Bent {
        const char* what;
        void (*bend)(Bytes*);
    } bent[] = {
        {"not TIFF", [](Bytes* b) { (*b)[0] = 'X'; }},
        {"IFD0 past the block", [](Bytes* b) { (*b)[4] = 0xF0; }},
        {"orientation as a LONG", [](Bytes* b) { (*b)[8 + 2 + 12 + 2] = LONG; }},
        {"no value", [](Bytes* b) { (*b)[8 + 2 + 12 + 4] = 0; }},
        {"entry count beyond the block", [](Bytes* b) { (*b)[8] = 0xFF; (*b)[9] = 0xFF; }},
    };
    for (const Bent& c : bent) {
        size_t thumbnail, link;
        Bytes b = exif_with_thumbnail(true, 6, &thumbnail, &link);
        c.bend(&b);
        int got = gfx::exif_orientation(b.data(), b.size());
        if (std::strcmp(c.what, "entry count beyond the block") == 0) {
            EXPECT_EQ(got, 6) << c.what << ": the entries that are there are read";
        } else {
            EXPECT_EQ(got, 0) << c.what;
        }
    }
}

TEST(ExifThumbnail, DroppedByItsLinkAndItsBytes) {
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "II" : "MM");
        size_t thumbnail, link;
        Bytes b = exif_with_thumbnail(little, 6, &thumbnail, &link);
        const Bytes before = b;
        ASSERT_TRUE(gfx::exif_drop_thumbnail(b.data(), b.size()));
        EXPECT_EQ(Bytes(b.begin() + static_cast<long>(link), b.begin() + static_cast<long>(link) + 4), Bytes(4, 0));
        EXPECT_EQ(Bytes(b.begin() + static_cast<long>(thumbnail), b.end()), Bytes(16, 0));
        // Everything else stays, the orientation too.
        for (size_t i = 0; i < b.size(); ++i) {
            if ((i < link || i >= link + 4) && i < thumbnail) {
                ASSERT_EQ(b[i], before[i]) << i;
            }
        }
        EXPECT_EQ(gfx::exif_orientation(b.data(), b.size()), 6);
        EXPECT_FALSE(gfx::exif_drop_thumbnail(b.data(), b.size())) << "no link left";
    }
    // An uncompressed thumbnail: its strips are zeroed. IFD0 at 8 (one
    // entry), IFD1 at 26 (two entries), the strip offsets at 56, the two
    // strips of 8 bytes at 64 and 72.
    Tiff t(true);
    t.u16(1);
    t.entry(0x0112, SHORT, 1, 1);
    t.u32(26);
    t.u16(2);
    t.entry(0x0111, LONG, 2, 56);              // two offsets: too many for the value field
    t.entry(0x0117, SHORT, 2, (8u << 16) | 8);  // two counts of 8 in the value field
    t.u32(0);
    ASSERT_EQ(t.b.size(), 56u);
    t.u32(64);
    t.u32(72);
    t.b.insert(t.b.end(), 16, 0xCD);
    Bytes b = t.b;
    ASSERT_TRUE(gfx::exif_drop_thumbnail(b.data(), b.size()));
    EXPECT_EQ(Bytes(b.begin() + 64, b.end()), Bytes(16, 0));
    // Strips said to reach past the block are zeroed up to its end, and no
    // further (ASan sees any write past it).
    Bytes cut(t.b.begin(), t.b.begin() + 68);
    ASSERT_TRUE(gfx::exif_drop_thumbnail(cut.data(), cut.size()));
    EXPECT_EQ(Bytes(cut.begin() + 64, cut.end()), Bytes(4, 0));
}

// ---- Reading from pictures ---------------------------------------------------

std::vector<MetadataKind> kinds_of(const gfx::PictureMetadata& m) {
    std::vector<MetadataKind> out;
    for (const auto& b : m.blocks) out.push_back(b.kind);
    return out;
}

TEST(PictureMetadataRead, BlocksOfOtherProgramsFiles) {
    using K = MetadataKind;
    struct Case {
        const char* file;
        PictureFormat format;
        int orientation;
        std::vector<K> kinds;
    } cases[] = {
        {"jpeg_exif6_icc_thumb_40x30.jpg", PictureFormat::jpeg, 6, {K::exif, K::icc}},
        {"jpeg_exif8_ii_24x16.jpg", PictureFormat::jpeg, 8, {K::exif}},
        {"jpeg_baseline_40x30.jpg", PictureFormat::jpeg, 0, {}},
        {"png_exif_icc_9x7.png", PictureFormat::png, 3, {K::icc, K::exif}},
        {"png_interlaced_13x9.png", PictureFormat::png, 0, {K::gamma, K::primaries}},
        {"bad_png_gama_crc.png", PictureFormat::png, 0, {K::primaries}},  // gAMA's CRC is wrong: not carried
        {"gif_static_11x7.gif", PictureFormat::unknown, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        gfx::PictureMetadata m;
        ASSERT_TRUE(gfx::picture_metadata_read(picture_path(c.file), &m));
        EXPECT_EQ(m.format, c.format);
        EXPECT_EQ(m.orientation, c.orientation);
        EXPECT_EQ(kinds_of(m), c.kinds);
        // The same from memory.
        const Bytes bytes = read_file(picture_path(c.file));
        gfx::PictureMetadata from_memory;
        ASSERT_TRUE(gfx::picture_metadata_read_memory(bytes.data(), bytes.size(), &from_memory));
        EXPECT_EQ(kinds_of(from_memory), c.kinds);
        for (size_t i = 0; i < m.blocks.size() && i < from_memory.blocks.size(); ++i) {
            EXPECT_EQ(m.blocks[i].data, from_memory.blocks[i].data);
        }
    }
    gfx::PictureMetadata m;
    EXPECT_FALSE(gfx::picture_metadata_read(picture_path("no_such_file.jpg"), &m));
    EXPECT_FALSE(gfx::picture_metadata_read_memory(nullptr, 10, &m));
}

TEST(PictureMetadataRead, TheThumbnailIsDroppedAsTheBlockIsRead) {
    gfx::PictureMetadata m;
    ASSERT_TRUE(gfx::picture_metadata_read(picture_path("jpeg_exif6_icc_thumb_40x30.jpg"), &m));
    ASSERT_FALSE(m.blocks.empty());
    Bytes exif = m.blocks[0].data;
    EXPECT_FALSE(gfx::exif_drop_thumbnail(exif.data(), exif.size())) << "IFD0 links nothing any more";
    // exiftool put a JPEG thumbnail in: its start of image is gone from the block.
    const Bytes file = read_file(picture_path("jpeg_exif6_icc_thumb_40x30.jpg"));
    const uint8_t soi[] = {0xFF, 0xD8, 0xFF};
    auto in_file = std::search(file.begin() + 2, file.end(), std::begin(soi), std::end(soi));
    EXPECT_NE(in_file, file.end()) << "the file holds a thumbnail";
    EXPECT_EQ(std::search(exif.begin(), exif.end(), std::begin(soi), std::end(soi)), exif.end());
}

TEST(PictureMetadataRead, CutFilesCarryOnlyWholeBlocks) {
    for (const char* name : {"jpeg_exif6_icc_thumb_40x30.jpg", "png_exif_icc_9x7.png"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = read_file(picture_path(name));
        gfx::PictureMetadata whole;
        ASSERT_TRUE(gfx::picture_metadata_read_memory(bytes.data(), bytes.size(), &whole));
        for (size_t n = 0; n < bytes.size(); ++n) {
            std::unique_ptr<uint8_t[]> block(new uint8_t[n + 1]);  // exactly n bytes to read
            std::memcpy(block.get(), bytes.data(), n);
            gfx::PictureMetadata m;
            ASSERT_TRUE(gfx::picture_metadata_read_memory(block.get(), n, &m));
            for (const gfx::MetadataBlock& b : m.blocks) {
                bool found = std::any_of(whole.blocks.begin(), whole.blocks.end(),
                                         [&](const gfx::MetadataBlock& w) { return w.kind == b.kind && w.data == b.data; });
                ASSERT_TRUE(found) << "cut at " << n;
            }
        }
    }
}

// ---- Writing into results ------------------------------------------------------

// Passes `stream` through a splicer in pieces of `piece` bytes.
Bytes spliced(const Bytes& stream, const gfx::PictureMetadata& m, PictureFormat format, size_t piece) {
    Bytes out;
    gfx::ByteSink into = gfx::ByteSink::of_function(
        [](void* context, const void* data, size_t bytes) {
            auto* o = static_cast<Bytes*>(context);
            o->insert(o->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
            return true;
        },
        &out);
    gfx::MetadataSplicer splicer(&into, m, format);
    gfx::ByteSink sink = splicer.sink();
    for (size_t at = 0; at < stream.size(); at += piece) {
        EXPECT_TRUE(sink.write(stream.data() + at, std::min(piece, stream.size() - at)));
    }
    EXPECT_TRUE(splicer.finish());
    return out;
}

uint32_t be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

TEST(MetadataSplicer, JpegBlocksGoAfterTheStartAndTheJfifSegment) {
    gfx::PictureMetadata m;
    ASSERT_TRUE(gfx::picture_metadata_read(picture_path("jpeg_exif6_icc_thumb_40x30.jpg"), &m));
    const Bytes plain = read_file(picture_path("jpeg_baseline_40x30.jpg"));  // Pillow's: SOI, JFIF APP0, ...
    ASSERT_EQ(plain[3], 0xE0);
    const size_t after_app0 = 4 + (static_cast<size_t>(plain[4]) << 8 | plain[5]);
    const Bytes out = spliced(plain, m, PictureFormat::jpeg, plain.size());
    for (size_t piece : {1, 3, 7, 100}) EXPECT_EQ(spliced(plain, m, PictureFormat::jpeg, piece), out) << piece;

    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + static_cast<long>(after_app0), out.begin()));
    // APP1 "Exif\0\0" + the block, then the ICC APP2 as it was.
    const Bytes& exif = m.blocks[0].data;
    const Bytes& icc = m.blocks[1].data;
    size_t at = after_app0;
    ASSERT_EQ(out[at + 1], 0xE1);
    EXPECT_EQ(static_cast<size_t>(out[at + 2] << 8 | out[at + 3]), 2 + 6 + exif.size());
    EXPECT_EQ(std::memcmp(&out[at + 4], "Exif\0\0", 6), 0);
    EXPECT_TRUE(std::equal(exif.begin(), exif.end(), out.begin() + static_cast<long>(at + 10)));
    at += 10 + exif.size();
    ASSERT_EQ(out[at + 1], 0xE2);
    EXPECT_TRUE(std::equal(icc.begin(), icc.end(), out.begin() + static_cast<long>(at + 4)));
    at += 4 + icc.size();
    EXPECT_EQ(Bytes(out.begin() + static_cast<long>(at), out.end()),
              Bytes(plain.begin() + static_cast<long>(after_app0), plain.end()));
    // And it reads back.
    gfx::PictureMetadata back;
    ASSERT_TRUE(gfx::picture_metadata_read_memory(out.data(), out.size(), &back));
    EXPECT_EQ(back.orientation, 6);
    EXPECT_EQ(kinds_of(back), kinds_of(m));

    // A stream with no JFIF segment gets the blocks right after its start.
    Bytes bare = {0xFF, 0xD8, 0xFF, 0xDB, 0, 2, 0xFF, 0xD9};
    Bytes out2 = spliced(bare, m, PictureFormat::jpeg, 1);
    EXPECT_EQ(out2[3], 0xE1);
    EXPECT_EQ(Bytes(out2.end() - 6, out2.end()), Bytes(bare.begin() + 2, bare.end()));
}

TEST(MetadataSplicer, PngChunksGoAfterIhdrWithTheirCrc) {
    gfx::PictureMetadata from_png;
    ASSERT_TRUE(gfx::picture_metadata_read(picture_path("png_exif_icc_9x7.png"), &from_png));
    gfx::PictureMetadata from_jpeg;
    ASSERT_TRUE(gfx::picture_metadata_read(picture_path("jpeg_exif6_icc_thumb_40x30.jpg"), &from_jpeg));
    const Bytes plain = read_file(picture_path("png_rgb_9x7.png"));
    struct Case {
        const gfx::PictureMetadata* m;
        std::vector<std::string> chunks;  // inserted after IHDR
    } cases[] = {
        {&from_png, {"iCCP", "eXIf"}},
        {&from_jpeg, {"eXIf"}},  // EXIF crosses over; a JPEG's profile does not
    };
    for (const Case& c : cases) {
        const Bytes out = spliced(plain, *c.m, PictureFormat::png, 5);
        EXPECT_EQ(spliced(plain, *c.m, PictureFormat::png, 1), out);
        size_t at = 8 + 25;  // signature and IHDR
        EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + static_cast<long>(at), out.begin()));
        for (const std::string& type : c.chunks) {
            ASSERT_LE(at + 12, out.size());
            uint32_t length = be32(&out[at]);
            EXPECT_EQ(std::string(out.begin() + static_cast<long>(at + 4), out.begin() + static_cast<long>(at + 8)), type);
            uint32_t crc = gfx::png_crc(0, &out[at + 4], 4 + length);
            EXPECT_EQ(be32(&out[at + 8 + length]), crc) << type;
            at += 12 + length;
        }
        EXPECT_EQ(Bytes(out.begin() + static_cast<long>(at), out.end()), Bytes(plain.begin() + 33, plain.end()));
        gfx::PictureMetadata back;
        ASSERT_TRUE(gfx::picture_metadata_read_memory(out.data(), out.size(), &back));
        EXPECT_EQ(back.orientation, c.m->orientation);
    }
}

TEST(MetadataSplicer, OtherBytesPassUnchanged) {
    gfx::PictureMetadata m;
    ASSERT_TRUE(gfx::picture_metadata_read(picture_path("png_exif_icc_9x7.png"), &m));
    const Bytes jpeg = read_file(picture_path("jpeg_baseline_40x30.jpg"));
    const Bytes png = read_file(picture_path("png_rgb_9x7.png"));
    EXPECT_EQ(spliced(jpeg, m, PictureFormat::png, 4), jpeg) << "a JPEG through a PNG splicer";
    EXPECT_EQ(spliced(png, m, PictureFormat::tiff, 4), png) << "a format that carries nothing";
    const Bytes few = {0x89, 'P', 'N'};
    EXPECT_EQ(spliced(few, m, PictureFormat::png, 1), few) << "a stream that ends before IHDR";
    gfx::PictureMetadata none;
    EXPECT_EQ(spliced(png, none, PictureFormat::png, 3), png) << "no blocks";
    // The CRC of ISO 3309 (PNG): "IEND" with no data.
    EXPECT_EQ(gfx::png_crc(0, reinterpret_cast<const uint8_t*>("IEND"), 4), 0xAE426082u);
}

}  // namespace
