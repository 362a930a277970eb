// The row converter family: one template over a file-row source and a
// native-pixel target, instantiated for every supported pair.
#include "gfx/files/bmp_row_converters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gfx/files/little_endian.h"
#include "gfx/files/bmp_row_vectors.h"
#include "gfx/pixel_format.h"
#include "gfx/simd_level.h"

namespace gfx {
namespace {

// ---- Sources: one pixel of a file row as a value the target packs ---------

// A palette index: the lookup table gives the native pixel (1-byte targets)
// or the colour 0x00RRGGBB.
struct IndexSource {
    // One byte per pixel: rows of 1, 2 or 4 bits must already be unpacked to one index per byte
    // (see unpack_row) before this source reads them.
    static constexpr size_t bytes = 1;
    static uint32_t load(const uint8_t* p, const RowTables* t) { return t->palette[p[0]]; }
};

// Blue, green, red: 0x00RRGGBB.
struct Bgr24Source {
    static constexpr size_t bytes = 3;
    // Bytes 0x10, 0x20, 0x30 (blue, green, red) give 0x00302010: the 16-bit read puts blue low and
    // green next, and red goes in bits 16 to 23.
    static uint32_t load(const uint8_t* p, const RowTables*) { return le16_get(p) | (static_cast<uint32_t>(p[2]) << 16); }
};

// Blue, green, red, fourth byte: 0xTTRRGGBB with the fourth byte on top.
struct Bgra32Source {
    static constexpr size_t bytes = 4;
    // The fourth byte stays on top; Xrgb32Target passes it on unchanged, while Rgb565Target drops
    // it.
    static uint32_t load(const uint8_t* p, const RowTables*) { return le32_get(p); }
};

// Blue, green, red and an unused byte: 0x00RRGGBB.
struct Bgrx32Source {
    static constexpr size_t bytes = 4;
    // Reuses the 24-bit load, so the unused fourth byte never reaches the pixel.
    static uint32_t load(const uint8_t* p, const RowTables* t) { return Bgr24Source::load(p, t); }
};

// A 16-bit bit-field pixel: one lookup of the whole value.
struct Masked16Source {
    static constexpr size_t bytes = 2;
    // pixels16 has 65536 entries (see MaskTables::build), so any 16-bit value is a valid index.
    static uint32_t load(const uint8_t* p, const RowTables* t) { return t->pixels16[le16_get(p)]; }
};

// A channel of `bits` bits scaled to 8 bits, rounded to nearest.
uint32_t scale_channel(uint32_t v, uint32_t bits) {
    // Computes round(v * 255 / top) in integers: for 5 bits, top is 31, v = 16 gives (8160 + 31) /
    // 62 = 132 and v = 31 gives 255. The 64-bit arithmetic keeps 32-bit channels from overflowing.
    uint64_t top = (uint64_t{1} << bits) - 1;
    return static_cast<uint32_t>((uint64_t{v} * 510 + top) / (2 * top));
}

uint32_t channel_value(uint32_t pixel, const MaskChannel& c) {
    // A channel without a mask gives 0, so a file with no alpha mask loads with a top byte of 0.
    if (c.bits == 0) return 0;
    uint32_t v = (pixel & c.mask) >> c.shift;
    // Only channels of up to 16 bits get a table; wider ones are scaled per pixel.
    return c.scale != nullptr ? c.scale[v] : scale_channel(v, c.bits);
}

// A 32-bit bit-field pixel: each channel extracted and scaled.
struct Masked32Source {
    static constexpr size_t bytes = 4;
    static uint32_t load(const uint8_t* p, const RowTables* t) {
        uint32_t v = le32_get(p);
        // channels are blue, green, red, alpha, the order of BmpInfo::masks, so the result is
        // 0xAARRGGBB.
        return channel_value(v, t->channels[0]) | (channel_value(v, t->channels[1]) << 8) |
               (channel_value(v, t->channels[2]) << 16) | (channel_value(v, t->channels[3]) << 24);
    }
};

// ---- Targets: native pixels -------------------------------------------------

struct Index8Target {
    using Pixel = PixelOf<1>;
    static Pixel pack(uint32_t v) { return static_cast<Pixel>(v); }
};

struct Rgb565Target {
    using Pixel = PixelOf<2>;
    static Pixel pack(uint32_t v) {
        uint32_t red = (v >> 16) & 0xFF, green = (v >> 8) & 0xFF, blue = v & 0xFF;
        // Keeps the top 5, 6 and 5 bits of red, green and blue: 0x00FFFFFF packs to 0xFFFF.
        return static_cast<Pixel>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
    }
};

struct Xrgb32Target {
    using Pixel = PixelOf<4>;
    static Pixel pack(uint32_t v) { return v; }
};

template <class Source, class Target>
void convert_row(const uint8_t* row, uint8_t* destination, size_t count, const RowTables* tables) {
    using Pixel = typename Target::Pixel;
    // Stores through memcpy so a destination row need not be aligned for Pixel.
    for (size_t i = 0; i < count; ++i) {
        Pixel pixel = Target::pack(Source::load(row + i * Source::bytes, tables));
        std::memcpy(destination + i * sizeof(Pixel), &pixel, sizeof(Pixel));
    }
}

// ---- Unpacking 1- and 4-bit rows ------------------------------------------

template <unsigned Bits>
void unpack_row(const uint8_t* packed, uint8_t* indices, size_t count) {
    // Pixels are taken from the high bits first: with Bits 4, byte 0xAB gives indices 0xA then
    // 0xB.
    constexpr unsigned per_byte = 8 / Bits;
    constexpr unsigned mask = (1u << Bits) - 1;
    size_t whole = count / per_byte;
    for (size_t b = 0; b < whole; ++b) {
        unsigned byte = packed[b];
        for (unsigned k = 0; k < per_byte; ++k) indices[b * per_byte + k] = static_cast<uint8_t>((byte >> (8 - Bits * (k + 1))) & mask);
    }
    // A last, partly filled byte is read only when count leaves a remainder, so no byte past the
    // row's pixels is touched.
    size_t rest = count - whole * per_byte;
    if (rest != 0) {
        unsigned byte = packed[whole];
        for (unsigned k = 0; k < rest; ++k) indices[whole * per_byte + k] = static_cast<uint8_t>((byte >> (8 - Bits * (k + 1))) & mask);
    }
}

// ---- Encoding native pixels into file rows -----------------------------

struct Rgb565Pixels {
    static constexpr size_t bytes = 2;
    static uint32_t colour(const uint8_t* p) { return pixel_to_rgb(le16_get(p)); }
};

struct Xrgb32Pixels {
    static constexpr size_t bytes = 4;
    // Drops the top byte, which 24-bit rows cannot hold.
    static uint32_t colour(const uint8_t* p) { return le32_get(p) & 0x00FFFFFF; }
};

template <class Pixels>
void encode_bgr24(const uint8_t* pixels, uint8_t* row, size_t count) {
    size_t i = 0;
    // Four 4-byte pixels become 12 bytes: word one is a's three colour bytes and b's blue, word
    // two b's green and red then c's blue and green, word three c's red then d's three bytes.
    if constexpr (Pixels::bytes == 4) {
        // Four pixels at a time: their low three bytes make three words.
        for (; i + 4 <= count; i += 4) {
            const uint8_t* p = pixels + i * 4;
            uint32_t a = le32_get(p), b = le32_get(p + 4), c = le32_get(p + 8), d = le32_get(p + 12);
            uint8_t* out = row + 3 * i;
            le32_put(out, (a & 0x00FFFFFF) | (b << 24));
            le32_put(out + 4, ((b >> 8) & 0xFFFF) | (c << 16));
            le32_put(out + 8, ((c >> 16) & 0xFF) | (d << 8));
        }
    }
    // Finishes the last one to three 4-byte pixels, and every pixel of 2-byte rows.
    for (; i < count; ++i) {
        uint32_t c = Pixels::colour(pixels + i * Pixels::bytes);
        row[3 * i] = static_cast<uint8_t>(c);
        row[3 * i + 1] = static_cast<uint8_t>(c >> 8);
        row[3 * i + 2] = static_cast<uint8_t>(c >> 16);
    }
}

// One-byte native pixels are already palette indices, which an 8-bit file stores as they are.
void encode_index8(const uint8_t* pixels, uint8_t* row, size_t count) { std::memcpy(row, pixels, count); }

void encode_bgra32(const uint8_t* pixels, uint8_t* row, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        PixelOf<4> p;
        std::memcpy(&p, pixels + i * 4, 4);
        // le32_put writes blue, green, red, alpha in file order whatever the host's byte order.
        le32_put(row + i * 4, p);
    }
}

// Rows: by BmpRowFormat. Columns: 1, 2, 4 bytes per pixel.
constexpr int kFormats = 6;
// bmp_row_converter indexes the rows by static_cast<int>(format), so their order must follow
// BmpRowFormat's numbering. A null entry means no conversion to 1-byte pixels; bmp_load then
// returns rt::ERR_ILLEGAL.
constexpr RowConverter kConverters[kFormats][3] = {
    {convert_row<IndexSource, Index8Target>, convert_row<IndexSource, Rgb565Target>,
     convert_row<IndexSource, Xrgb32Target>},
    {nullptr, convert_row<Bgr24Source, Rgb565Target>, convert_row<Bgr24Source, Xrgb32Target>},
    {nullptr, convert_row<Bgra32Source, Rgb565Target>, convert_row<Bgra32Source, Xrgb32Target>},
    {nullptr, convert_row<Bgrx32Source, Rgb565Target>, convert_row<Bgrx32Source, Xrgb32Target>},
    {nullptr, convert_row<Masked16Source, Rgb565Target>, convert_row<Masked16Source, Xrgb32Target>},
    {nullptr, convert_row<Masked32Source, Rgb565Target>, convert_row<Masked32Source, Xrgb32Target>},
};

// The vector twins of the level, null below SSE2.
const BmpRowVectors* vectors_for(SimdLevel level) {
    // AVX2 is preferred when available, then SSE2.
    return level >= SimdLevel::avx2 ? &bmp_rows_avx2 : level >= SimdLevel::sse2 ? &bmp_rows_sse2 : nullptr;
}

}  // namespace

RowConverter bmp_row_converter(BmpRowFormat format, int bytes_per_pixel, SimdLevel level) {
    int column = format_index(bytes_per_pixel);
    int row = static_cast<int>(format);
    if (row < 0 || row >= kFormats || column < 0) return nullptr;
    const BmpRowVectors* vectors = vectors_for(level);
    // Only 24-bit rows into 4-byte pixels have a vector version; every other pair uses the table.
    if (vectors != nullptr && format == BmpRowFormat::bgr24 && bytes_per_pixel == 4) return vectors->bgr24_to_xrgb32;
    return kConverters[row][column];
}

RowConverter bmp_row_converter(BmpRowFormat format, int bytes_per_pixel) {
    return bmp_row_converter(format, bytes_per_pixel, simd_level());
}

RowUnpacker bmp_row_unpacker(int bits) {
    switch (bits) {
        case 1: return unpack_row<1>;
        case 2: return unpack_row<2>;
        case 4: return unpack_row<4>;
        default: return nullptr;
    }
}

// The RowTables filled by build point into these buffers, so its converters must not run after
// this destructor.
MaskTables::~MaskTables() {
    std::free(scales_);
    std::free(pixels16_);
}

bool MaskTables::build(BmpRowFormat format, const uint32_t masks[4], RowTables* tables) {
    // Other formats read no mask tables, so there is nothing to build.
    if (format != BmpRowFormat::masked16 && format != BmpRowFormat::masked32) return true;
    // The scale tables of the channels of up to 16 bits, one after another.
    MaskChannel channels[4];
    size_t entries = 0;
    for (int c = 0; c < 4; ++c) {
        uint32_t m = masks[c];
        uint32_t shift = 0, bits = 0;
        if (m != 0) {
            while (((m >> shift) & 1) == 0) ++shift;
            while (shift + bits < 32 && ((m >> (shift + bits)) & 1) != 0) ++bits;
        }
        channels[c] = {m, shift, bits, nullptr};
        // A 5:6:5 layout needs 32 + 64 + 32 = 128 entries; channels wider than 16 bits get none.
        if (bits != 0 && bits <= 16) entries += size_t{1} << bits;
    }
    // The extra byte keeps the request above zero when no channel has a table.
    scales_ = static_cast<uint8_t*>(std::malloc(entries + 1));
    if (scales_ == nullptr) return false;
    uint8_t* next = scales_;
    for (MaskChannel& c : channels) {
        if (c.bits == 0 || c.bits > 16) continue;
        for (uint32_t v = 0; v < (1u << c.bits); ++v) next[v] = static_cast<uint8_t>(scale_channel(v, c.bits));
        c.scale = next;
        next += size_t{1} << c.bits;
    }
    // Copied before the 16-bit table is filled, because Masked32Source::load reads
    // tables->channels.
    std::copy(channels, channels + 4, tables->channels);
    if (format == BmpRowFormat::masked16) {
        pixels16_ = static_cast<uint32_t*>(std::malloc(65536 * sizeof(uint32_t)));
        if (pixels16_ == nullptr) return false;
        // Each 16-bit value goes through the 32-bit path once; masks of 16-bit files lie within
        // 0xFFFF, so the zero upper bytes lose nothing.
        for (uint32_t v = 0; v < 65536; ++v) {
            uint8_t p[4];
            le32_put(p, v);
            pixels16_[v] = Masked32Source::load(p, tables);
        }
        tables->pixels16 = pixels16_;
    }
    return true;
}

RowEncoder bmp_row_encoder(int bytes_per_pixel, SimdLevel level) {
    const BmpRowVectors* vectors = vectors_for(level);
    switch (bytes_per_pixel) {
        case 1: return encode_index8;
        // Two-byte pixels are turned into colours through pixel_to_rgb, one at a time.
        case 2: return encode_bgr24<Rgb565Pixels>;
        case 4: return vectors != nullptr ? vectors->xrgb32_to_bgr24 : encode_bgr24<Xrgb32Pixels>;
        default: return nullptr;
    }
}

RowEncoder bmp_row_encoder(int bytes_per_pixel) { return bmp_row_encoder(bytes_per_pixel, simd_level()); }

// Has no vector version; it copies each 4-byte pixel in little-endian order.
RowEncoder bmp_alpha_row_encoder() { return encode_bgra32; }

}  // namespace gfx
