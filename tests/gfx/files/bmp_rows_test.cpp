// The vector twins of the BMP row converters against the plain ones: every
// level the processor runs, every row length up to past two vector steps,
// rows ending at the end of their buffer (so a read past the row shows
// under AddressSanitizer).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "gfx/files/bmp_row_converters.h"
#include "gfx/simd_level.h"
#include "tests/support/screen_fixture.h"

namespace {

using gfx::SimdLevel;

TEST(BmpRowVectors, EveryLevelConvertsAsThePlainRows) {
    std::mt19937 rng(17);
    const gfx::RowConverter plain_load = gfx::bmp_row_converter(gfx::BmpRowFormat::bgr24, 4, SimdLevel::plain);
    const gfx::RowEncoder plain_save = gfx::bmp_row_encoder(4, SimdLevel::plain);
    for (SimdLevel level : test_support::runnable_levels({SimdLevel::sse2, SimdLevel::avx2})) {
        SCOPED_TRACE(gfx::simd_level_name(level));
        const gfx::RowConverter load = gfx::bmp_row_converter(gfx::BmpRowFormat::bgr24, 4, level);
        const gfx::RowEncoder save = gfx::bmp_row_encoder(4, level);
        ASSERT_NE(load, plain_load) << "the level has a converter of its own";
        ASSERT_NE(save, plain_save);
        for (size_t count = 0; count <= 40; ++count) {
            SCOPED_TRACE(count);
            // Exactly the row's bytes, so that reading past them is an error.
            std::vector<uint8_t> row(3 * count), pixels(4 * count);
            for (auto& b : row) b = static_cast<uint8_t>(rng());
            for (auto& b : pixels) b = static_cast<uint8_t>(rng());
            std::vector<uint8_t> want(4 * count, 0xEE), got(4 * count, 0xEE);
            plain_load(row.data(), want.data(), count, nullptr);
            load(row.data(), got.data(), count, nullptr);
            EXPECT_EQ(got, want) << "24-bit rows into 32-bit pixels";
            std::vector<uint8_t> want_row(3 * count, 0xEE), got_row(3 * count, 0xEE);
            plain_save(pixels.data(), want_row.data(), count);
            save(pixels.data(), got_row.data(), count);
            EXPECT_EQ(got_row, want_row) << "32-bit pixels into 24-bit rows";
        }
    }
}

}  // namespace
