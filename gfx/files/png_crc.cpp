// Slicing by 8: table k gives the CRC of a byte followed by k zero bytes,
// so eight bytes fold into the CRC with eight lookups and no dependence
// between them. Bytes are gathered into words explicitly (least significant
// first, the order of this reflected CRC), the same on every processor.
#include "gfx/files/png_crc.h"

namespace gfx {
namespace {

constexpr uint32_t POLYNOMIAL = 0xEDB88320u;  // reflected

struct CrcTables {
    uint32_t t[8][256];
};

const CrcTables& crc_tables() {
    static const CrcTables tables = [] {
        CrcTables made{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? POLYNOMIAL ^ (c >> 1) : c >> 1;
            made.t[0][n] = c;
        }
        for (uint32_t n = 0; n < 256; ++n) {
            for (int k = 1; k < 8; ++k) made.t[k][n] = (made.t[k - 1][n] >> 8) ^ made.t[0][made.t[k - 1][n] & 0xFF];
        }
        return made;
    }();
    return tables;
}

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

uint32_t png_crc(uint32_t crc, const uint8_t* data, size_t size) {
    const auto& t = crc_tables().t;
    crc = ~crc;
    for (; size >= 8; size -= 8, data += 8) {
        const uint32_t low = crc ^ le32(data), high = le32(data + 4);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
              t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; size > 0; --size, ++data) crc = t[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

}  // namespace gfx
