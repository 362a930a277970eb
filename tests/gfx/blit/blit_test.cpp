// put_image and the blit kernels. Every kernel of every variant (plain, MMX,
// and SSE2 where the build has it) is checked against a per-pixel reference
// written here; the dispatcher against the positioning, clamping, clipping,
// refusal, overlap and dirty-line cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gfx/blit/blit.h"
#include "gfx/blit/blit_kernels.h"
#include "gfx/image.h"
#include "gfx/modes.h"
#include "gfx/pixel_access.h"
#include "gfx/pixel_format.h"
#include "gfx/screen.h"
#include "gfx/seams.h"
#include "gfx/simd_level.h"
#include "runtime/runtime.h"
#include "tests/support/fake_driver.h"
#include "tests/support/screen_fixture.h"

namespace {

using gfx::BLIT_ALPHA;
using gfx::BLIT_AND;
using gfx::BLIT_COPY;
using gfx::BLIT_CUSTOM;
using gfx::BLIT_INVERT;
using gfx::BLIT_OR;
using gfx::BLIT_TRANSPARENT;
using gfx::BLIT_XOR;
using gfx::ImageHeader;
using gfx::REL_ABSOLUTE;
using gfx::SOURCE_WHOLE;
using gfx::screen;
using gfx::blit::KernelSet;
using test_support::ScreenTest;

// The PutImage and BlitDispatch tests skip their vector runs when this is false.
bool have_mmx() { return (gfx::cpu_features() & gfx::CPU_FEATURE_MMX) != 0; }

// ---- Reference ----------------------------------------------------------------

int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// d + floor((s - d) * f / unit) for one channel.
uint32_t mix(uint32_t s, uint32_t d, int f, int unit) {
    // The product is signed, so floor_div rounds toward minus infinity. For s 0, d 255, f 128 and
    // unit 256 the result is 255 + floor(-32640 / 256) = 255 - 128 = 127, which is the "half of
    // black over white rounds down" value 0x7F.
    return static_cast<uint32_t>(static_cast<int>(d) + floor_div((static_cast<int>(s) - static_cast<int>(d)) * f, unit));
}

// bits must stay below 32, because 1u << 32 is undefined.
uint32_t channel(uint32_t p, int shift, uint32_t bits) { return (p >> shift) & ((1u << bits) - 1); }

// Blends blue, green and red on a 0..256 scale and never computes the top byte. For s 0x80FF0000
// with factor 129, red is floor(255 * 129 / 256) = 128 and blue is 255 + floor(-255 * 129 / 256) =
// 126, giving 0x0080007E.
uint32_t ref_blend32(uint32_t s, uint32_t d, int a) {
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) out |= mix(channel(s, shift, 8), channel(d, shift, 8), a, 256) << shift;
    return out;  // top byte 0
}

// Uses the same rule on the 5-6-5 channels with a 0..32 scale. 0xFFFF over 0 at c 16 gives red 15,
// green 31 and blue 15, which pack to 0x7BEF.
uint32_t ref_blend16(uint32_t s, uint32_t d, int c) {
    return (mix(channel(s, 11, 5), channel(d, 11, 5), c, 32) << 11) |
           (mix(channel(s, 5, 6), channel(d, 5, 6), c, 32) << 5) | mix(channel(s, 0, 5), channel(d, 0, 5), c, 32);
}

// The mask colour is index 0 at 8 bits and 0xF81F at 16 bits. At 32 bits it is 0xFF00FF in the low
// three bytes, whatever the top byte holds.
bool ref_is_mask(uint32_t p, int bpp) {
    if (bpp == 1) return p == 0;
    if (bpp == 2) return p == 0xF81F;
    return (p & 0xFFFFFF) == 0xFF00FF;
}

// Mixes its arguments so that swapped or dropped arguments show.
uint32_t test_blend(uint32_t s, uint32_t d) { return (s * 3u + (d >> 1)) ^ 0x00A5C3E1u; }

// Takes the top 5, 6 and 5 bits of the red, green and blue bytes of a 0xRRGGBB value, that is bits
// 19..23, 10..15 and 3..7.
uint32_t rgb_to_565(uint32_t r) {
    return (channel(r, 19, 5) << 11) | (channel(r, 10, 6) << 5) | channel(r, 3, 5);
}

// The order matches the KernelSet fields in slot_kernel, and kSlotNames follows the same order for
// failure messages.
enum Slot { COPY, INVERT, AND, OR, XOR, TRANSPARENT, ALPHA_PIXEL, ALPHA_CONSTANT, CUSTOM };
const char* const kSlotNames[] = {"copy", "invert", "and", "or", "xor", "transparent", "alpha_pixel",
                                  "alpha_constant", "custom"};

gfx::BlitKernel slot_kernel(const KernelSet& set, Slot slot) {
    // The array is built from the set's fields on each call, so a Slot indexes it directly and a
    // null field comes back as null.
    const gfx::BlitKernel kernels[] = {set.copy,        set.invert,      set.bit_and,        set.bit_or, set.bit_xor,
                                       set.transparent, set.alpha_pixel, set.alpha_constant, set.custom};
    return kernels[slot];
}

// New destination pixel by the kernel of `slot` at `bpp` bytes per pixel.
uint32_t reference(Slot slot, int bpp, uint32_t s, uint32_t d, int alpha) {
    // This is a mask of the pixel's bytes. The 4-byte case is written out because 1u << 32 would
    // be undefined.
    const uint32_t all = bpp == 4 ? 0xFFFFFFFFu : (1u << (8 * bpp)) - 1;
    switch (slot) {
        case COPY: return s;
        case INVERT: return ~s & all;
        case AND: return s & d;
        case OR: return s | d;
        case XOR: return s ^ d;
        // A 32-bit source that is not the mask colour loses its top byte, while narrower pixels
        // are copied unchanged.
        case TRANSPARENT: return ref_is_mask(s, bpp) ? d : (bpp == 4 ? s & 0xFFFFFF : s);
        // The factor is the top byte plus one, in the range 1..256, so top byte 0 still moves the
        // colour one step and 255 copies it. At 8 and 16 bits the source is copied, the mask
        // colour included.
        case ALPHA_PIXEL: return bpp == 4 ? ref_blend32(s, d, static_cast<int>(s >> 24) + 1) : s;
        case ALPHA_CONSTANT:
            // At 8 bits, constant alpha behaves exactly as transparent.
            if (bpp == 1) return reference(TRANSPARENT, bpp, s, d, alpha);
            if (ref_is_mask(s, bpp)) return d;
            // On 32 bits the factor is alpha + 1. On 16 bits it is (alpha + 7) >> 3, so 1 and 8
            // both give 1, 128 gives 16 and 254 gives 32.
            return bpp == 4 ? ref_blend32(s, d, alpha + 1) : ref_blend16(s, d, (alpha + 7) >> 3);
        case CUSTOM:
            // At 8 bits the result is the blend's low byte, and at 16 bits both pixels go through
            // RGB and back to 5-6-5.
            if (bpp == 1) return test_blend(s, d) & 0xFF;
            if (bpp == 2)
                return rgb_to_565(test_blend(gfx::pixel_to_rgb(static_cast<uint16_t>(s)),
                                             gfx::pixel_to_rgb(static_cast<uint16_t>(d))));
            return test_blend(s, d);
    }
    return 0;
}

// Copies only bpp bytes into a zeroed value, so the odd addresses used in check need no alignment.
uint32_t get_pixel(const uint8_t* p, int bpp) {
    uint32_t v = 0;
    std::memcpy(&v, p, static_cast<size_t>(bpp));
    return v;
}
void put_pixel(uint8_t* p, int bpp, uint32_t v) { std::memcpy(p, &v, static_cast<size_t>(bpp)); }

// A random pixel; about one in four is a mask colour (32-bit ones with a
// random top byte), and 32-bit top bytes favour 0 and 255.
uint32_t random_pixel(std::mt19937& rng, int bpp) {
    const uint32_t r = static_cast<uint32_t>(rng());
    // One draw in four gives the depth's mask colour, which TRANSPARENT and ALPHA_CONSTANT must
    // skip.
    if (r % 4 == 0) return bpp == 1 ? 0 : bpp == 2 ? 0xF81F : (rng() & 0xFF000000u) | 0xFF00FF;
    if (bpp == 1) return r & 0xFF;
    if (bpp == 2) return r & 0xFFFF;
    // At 32 bits, top bytes 0, 255 and random each take a third, which reaches the per-pixel
    // factors 1 and 256.
    const uint32_t top[] = {0x00000000u, 0xFF000000u, static_cast<uint32_t>(rng()) & 0xFF000000u};
    return (rng() & 0xFFFFFF) | top[r % 3];
}

// ---- Kernels against the reference ---------------------------------------------

struct KernelCase {
    // Bytes per pixel: 1, 2 or 4.
    int bpp;
    // The kernel variant under test. SetUp skips the case when the processor is below it.
    gfx::SimdLevel level;
};

class Kernels : public testing::TestWithParam<KernelCase> {
protected:
    void SetUp() override {
        const gfx::SimdLevel level = GetParam().level;
        // A variant the processor lacks cannot run, so the case is skipped rather than failed.
        if (gfx::cpu_simd_level() < level) GTEST_SKIP() << "no " << gfx::simd_level_name(level) << " here";
        set_ = gfx::blit::kernels_for(level, GetParam().bpp);
        ASSERT_NE(set_, nullptr);
        // The custom kernels blend through this global, and TearDown clears it so later tests see
        // no function.
        gfx::blit::blend_current = test_blend;
    }
    void TearDown() override { gfx::blit::blend_current = nullptr; }

    // Runs one kernel on random rows of every width from 1 to 40 and a few
    // longer ones, with pitches wider than the rows, odd start addresses and
    // random bytes between the destination rows that must stay untouched.
    void check(Slot slot, int alpha) {
        const int bpp = GetParam().bpp;
        const gfx::BlitKernel kernel = slot_kernel(*set_, slot);
        ASSERT_NE(kernel, nullptr);
        // The seed comes from the depth, slot and alpha, so each combination gets its own
        // repeatable data.
        std::mt19937 rng(static_cast<unsigned>(bpp * 1000 + slot * 10 + alpha));
        std::vector<int> widths;
        for (int w = 1; w <= 40; ++w) widths.push_back(w);
        // Widths around 64, plus 641, give whole vectors as well as leftover pixels before and
        // after them.
        for (int w : {63, 64, 65, 127, 641}) widths.push_back(w);
        const int height = 3;
        for (int width : widths) {
            const int row = width * bpp;
            // Pitches 3 and 5 bytes wider than the row leave gap bytes the kernel must not touch.
            // The offset of 1 makes the start addresses odd.
            const int src_pitch = row + 3, dst_pitch = row + 5, offset = 1;
            std::vector<uint8_t> src(static_cast<size_t>(offset + src_pitch * height));
            std::vector<uint8_t> dst(static_cast<size_t>(offset + dst_pitch * height));
            for (auto& b : src) b = static_cast<uint8_t>(rng());
            for (auto& b : dst) b = static_cast<uint8_t>(rng());
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    put_pixel(&src[offset + y * src_pitch + x * bpp], bpp, random_pixel(rng, bpp));
                    put_pixel(&dst[offset + y * dst_pitch + x * bpp], bpp, random_pixel(rng, bpp));
                }
            }
            // expected starts as a copy of dst, so the gap bytes are compared too and must come
            // out unchanged.
            std::vector<uint8_t> expected = dst;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    uint8_t* d = &expected[offset + y * dst_pitch + x * bpp];
                    const uint32_t s = get_pixel(&src[offset + y * src_pitch + x * bpp], bpp);
                    put_pixel(d, bpp, reference(slot, bpp, s, get_pixel(d, bpp), alpha));
                }
            }
            // The kernel gets the pointers past the offset, the pitches in bytes and the same
            // alpha the reference used.
            kernel(&src[offset], &dst[offset], width, height, src_pitch, dst_pitch, alpha);
            // In the message, at is the byte's position from the offset, split into a row and a
            // byte within that row.
            for (size_t i = 0; i < dst.size(); ++i) {
                if (dst[i] != expected[i]) {
                    const int at = static_cast<int>(i) - offset;
                    ADD_FAILURE() << kSlotNames[slot] << " alpha " << alpha << " width " << width << ": byte "
                                  << at % dst_pitch << " of row " << at / dst_pitch << " is " << int{dst[i]}
                                  << ", expected " << int{expected[i]};
                    // The first wrong byte ends the whole check, so the widths after it are not
                    // run.
                    return;
                }
            }
        }
    }

    // The kernel set for the case's level and depth, as returned by kernels_for.
    const KernelSet* set_ = nullptr;
};

TEST_P(Kernels, BytewiseModes) {
    // The references of these slots ignore alpha, so -1 is only a placeholder.
    for (Slot slot : {COPY, INVERT, AND, OR, XOR}) check(slot, -1);
}

// The TRANSPARENT reference ignores alpha. 255 is the value the dispatcher maps to this kernel.
TEST_P(Kernels, Transparent) { check(TRANSPARENT, 255); }

// The factor comes from each source pixel's top byte, so no constant alpha is passed.
TEST_P(Kernels, PerPixelAlpha) { check(ALPHA_PIXEL, -1); }

TEST_P(Kernels, ConstantAlpha) {
    // On 16 bits, 1, 7 and 8 all give factor 1, 127 and 128 both give 16, and 247 and 254 give 31
    // and 32. On 32 bits the factors run from 2 to 255.
    for (int alpha : {1, 7, 8, 100, 127, 128, 200, 247, 254}) check(ALPHA_CONSTANT, alpha);
}

TEST_P(Kernels, Custom) { check(CUSTOM, -1); }

TEST_P(Kernels, CustomWithoutAFunctionDrawsNothing) {
    // The custom kernel must leave dst untouched when no blend function is set.
    gfx::blit::blend_current = nullptr;
    uint8_t src[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    uint8_t dst[16] = {};
    // 16 / bpp pixels fill the 16-byte row at every depth, so every destination byte is covered.
    set_->custom(src, dst, 16 / GetParam().bpp, 1, 16, 16, 0);
    for (uint8_t b : dst) EXPECT_EQ(b, 0);
}

TEST_P(Kernels, EmptyRectanglesTouchNothing) {
    uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t dst[8] = {};
    for (Slot slot : {COPY, INVERT, AND, OR, XOR, TRANSPARENT, ALPHA_PIXEL, ALPHA_CONSTANT, CUSTOM}) {
        // Width 0, height 0 and a negative width are all empty, so dst must keep its zeros for
        // every slot.
        slot_kernel(*set_, slot)(src, dst, 0, 1, 8, 8, 100);
        slot_kernel(*set_, slot)(src, dst, 2, 0, 8, 8, 100);
        slot_kernel(*set_, slot)(src, dst, -1, 1, 8, 8, 100);
    }
    for (uint8_t b : dst) EXPECT_EQ(b, 0);
}

std::string kernel_case_name(const testing::TestParamInfo<KernelCase>& info) {
    // Names such as 16bit_mmx come from the depth in bits and the level.
    static const char* const kLevels[] = {"plain", "mmx", "sse2", "avx2"};  // indexed by gfx::SimdLevel
    return std::to_string(info.param.bpp * 8) + "bit_" + kLevels[static_cast<int>(info.param.level)];
}

std::vector<KernelCase> kernel_cases() {
    std::vector<KernelCase> cases;
    // This gives nine cases: three depths times the plain, MMX and SSE2 levels.
    for (int bpp : {1, 2, 4}) {
        for (gfx::SimdLevel level : {gfx::SimdLevel::plain, gfx::SimdLevel::mmx, gfx::SimdLevel::sse2})
            cases.push_back({bpp, level});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, Kernels, testing::ValuesIn(kernel_cases()), kernel_case_name);

// The vector set follows the library's level: SSE2 from SSE2 on, MMX on a
// processor with MMX only; the vector sets share the plain copy and custom
// kernels.
TEST(KernelSets, VectorSetFollowsTheLevel) {
    using gfx::SimdLevel;
    // limit is the cap passed to simd_limit, and chosen is the set kernels_vector must then
    // return. An AVX2 cap still gives the SSE2 set.
    const struct {
        SimdLevel limit, chosen;
    } cases[] = {{SimdLevel::avx2, SimdLevel::sse2}, {SimdLevel::sse2, SimdLevel::sse2},
                 {SimdLevel::mmx, SimdLevel::mmx}, {SimdLevel::plain, SimdLevel::plain}};
    for (const auto& c : cases) {
        // Caps above what the processor supports are skipped, not tested.
        if (gfx::cpu_simd_level() < c.limit) continue;
        gfx::simd_limit(c.limit);
        for (int bpp : {1, 2, 4}) {
            const KernelSet* set = gfx::blit::kernels_vector(bpp);
            EXPECT_EQ(set, gfx::blit::kernels_for(c.chosen, bpp)) << gfx::simd_level_name(c.limit);
            EXPECT_EQ(set->copy, gfx::blit::kernels_plain(bpp)->copy);
            EXPECT_EQ(set->custom, gfx::blit::kernels_plain(bpp)->custom);
            // Only the plain level returns the plain set itself; the vector sets are separate
            // objects.
            EXPECT_EQ(set == gfx::blit::kernels_plain(bpp), c.chosen == SimdLevel::plain);
        }
        // Depth 3 and 8 bytes per pixel have no kernel set at all.
        EXPECT_EQ(gfx::blit::kernels_vector(3), nullptr);
        EXPECT_EQ(gfx::blit::kernels_plain(8), nullptr);
    }
    // Restores the widest cap, so later tests are not held to the last limit tried.
    gfx::simd_limit(SimdLevel::avx2);
}

// ---- put_image through the screen, plain and vector ----------------------------------

// Screens opened with the plain or (where the processor has MMX) the vector
// kernels.
class PutImage : public ScreenTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The skip comes after the base SetUp, so TearDown, which gtest still calls, has the base
        // state to release.
        if (GetParam() && !have_mmx()) GTEST_SKIP() << "no MMX on this processor";
    }
    void TearDown() override {
        // Releases every image made through image() and any pushed by hand, before the fixture
        // closes the screen.
        for (ImageHeader* image : images_) gfx::image_destroy(image);
        ScreenTest::TearDown();
    }

    void open(int width, int height, int depth, int pages = 1) {
        // The cap is set before each open. true allows up to AVX2, so the vector set then follows
        // the processor.
        gfx::simd_limit(GetParam() ? gfx::SimdLevel::avx2 : gfx::SimdLevel::plain);
        open_null(width, height, depth, pages);
    }

    // An image of raw pixel values, released at the end of the test.
    ImageHeader* image(int width, int height, uint32_t pixel = 0) {
        ImageHeader* made = gfx::image_create(width, height, 0);
        EXPECT_NE(made, nullptr);
        images_.push_back(made);
        // set reads bytes_per_pixel from the open screen, so an image must be filled under the
        // screen it is used with.
        for (int i = 0; i < width * height; ++i) set(made, i % width, i / width, pixel);
        return made;
    }
    static int bpp() { return screen->bytes_per_pixel; }
    static uint8_t* at(ImageHeader* img, int x, int y) {
        // Pixels are read row by row: rows of image_width pixels with no padding, at the open
        // screen's bytes per pixel.
        return gfx::image_pixels(img) + (static_cast<size_t>(y) * gfx::image_width(img) + x) * bpp();
    }
    static uint32_t get(ImageHeader* img, int x, int y) { return get_pixel(at(img, x, y), bpp()); }
    static void set(ImageHeader* img, int x, int y, uint32_t v) { put_pixel(at(img, x, y), bpp(), v); }

    int32_t put(ImageHeader* target, float x, float y, const ImageHeader* source, int32_t mode, int32_t alpha = -1,
                gfx::BlendFunction blend = nullptr) {
        // Draws the whole source at an absolute position, with a blend function only when one is
        // passed.
        return gfx::put_image(target, x, y, source, SOURCE_WHOLE, 0, 0, 0, REL_ABSOLUTE, mode, alpha, blend);
    }

    std::vector<ImageHeader*> images_;
};

// One source pixel over one destination pixel. The rows are 21 pixels wide,
// so the vector kernels of every width meet the value both in the pixels
// before their first whole vector and in whole vectors.
TEST_P(PutImage, BlendAndModeValues) {
    // Each case fills both images with one source and one destination pixel. White over black at
    // alpha 127 uses factor 128, and floor(255 * 128 / 256) = 127 per channel gives 0x7F7F7F.
    struct Case {
        int depth;
        int32_t mode, alpha;
        uint32_t source, destination, expected;
        const char* what;
    } cases[] = {
        {32, BLIT_ALPHA, 127, 0xFFFFFF, 0x000000, 0x7F7F7F, "half of white over black"},
        {32, BLIT_ALPHA, 127, 0x000000, 0xFFFFFF, 0x7F7F7F, "half of black over white rounds down"},
        {32, BLIT_ALPHA, 127, 0xAAFF00FF, 0x55123456, 0x55123456, "mask colour with any top byte is skipped"},
        {32, BLIT_ALPHA, 127, 0xAA102030, 0x55000000, 0x00081018, "the top byte is cleared"},
        {32, BLIT_ALPHA, -1, 0x80FF0000, 0x000000FF, 0x0080007E, "per-pixel factor 129"},
        {32, BLIT_ALPHA, -1, 0x00000000, 0x000000FF, 0x000000FE, "per-pixel factor 1 still moves"},
        {32, BLIT_ALPHA, -1, 0xFF123456, 0xAB654321, 0x00123456, "per-pixel factor 256 copies the colour"},
        {16, BLIT_ALPHA, 128, 0xFFFF, 0x0000, 0x7BEF, "16-bit half of white"},
        {16, BLIT_ALPHA, 128, 0xF81F, 0x1234, 0x1234, "16-bit mask colour is skipped"},
        {16, BLIT_ALPHA, -1, 0x1234, 0xFFFF, 0x1234, "16-bit per-pixel alpha copies"},
        {8, BLIT_ALPHA, -1, 0x00, 0x42, 0x00, "8-bit per-pixel alpha copies, index 0 too"},
        {8, BLIT_ALPHA, 100, 0x00, 0x42, 0x42, "8-bit constant alpha is transparent"},
        {8, BLIT_ALPHA, 100, 0x07, 0x42, 0x07, "8-bit constant alpha copies other indices"},
        {32, BLIT_ALPHA, 255, 0xAB123456, 0x00FFFFFF, 0x00123456, "alpha 255 is transparent"},
        {32, BLIT_ALPHA, 511, 0xAB123456, 0x00FFFFFF, 0x00123456, "alpha 511 is transparent"},
        {32, BLIT_ALPHA, 511, 0x01FF00FF, 0x00ABCDEF, 0x00ABCDEF, "alpha 511 skips the mask colour"},
        {16, BLIT_ALPHA, 255, 0xF81F, 0x1234, 0x1234, "16-bit alpha 255 skips the mask colour"},
        {16, BLIT_ALPHA, 255, 0x4321, 0x1234, 0x4321, "16-bit alpha 255 copies"},
        {32, BLIT_ALPHA, 300, 0xAB123456, 0x00FFFFFF, 0x00123456, "alpha above 255 is fully opaque"},
        {16, BLIT_ALPHA, 1000, 0x4321, 0x1234, 0x4321, "16-bit alpha above 255 is fully opaque"},
        {32, BLIT_ALPHA, 0, 0xFFFFFF, 0x00123456, 0x00123456, "alpha 0 draws nothing"},
        {16, BLIT_ALPHA, 0, 0xFFFF, 0x1234, 0x1234, "16-bit alpha 0 draws nothing"},
        {8, BLIT_ALPHA, 0, 0x07, 0x42, 0x42, "8-bit alpha 0 draws nothing"},
        {32, BLIT_TRANSPARENT, 0, 0xAB123456, 0xFFFFFFFF, 0x00123456, "transparent clears the top byte"},
        {32, BLIT_TRANSPARENT, 0, 0x00FF00FF, 0xFFFFFFFF, 0xFFFFFFFF, "transparent skips the mask colour"},
        {16, BLIT_TRANSPARENT, 0, 0xF81F, 0x1234, 0x1234, "16-bit mask colour"},
        {8, BLIT_TRANSPARENT, 0, 0x00, 0x42, 0x42, "8-bit index 0"},
        {32, BLIT_COPY, 0, 0xAB123456, 0x00FFFFFF, 0xAB123456, "copy keeps the top byte"},
        {32, 9, 0, 0xAB123456, 0x00FFFFFF, 0xAB123456, "mode 9 copies"},
        {32, -3, 0, 0xAB123456, 0x00FFFFFF, 0xAB123456, "a negative mode copies"},
        {8, BLIT_INVERT, 0, 0x05, 0x42, 0xFA, "invert is not masked to the palette"},
        {32, BLIT_INVERT, 0, 0x00123456, 0, 0xFFEDCBA9, "invert changes the top byte"},
        {16, BLIT_AND, 0, 0xF0F0, 0x3C3C, 0x3030, "and"},
        {16, BLIT_OR, 0, 0xF0F0, 0x3C3C, 0xFCFC, "or"},
        {32, BLIT_XOR, 0, 0xF0F0F0F0, 0x3C3C3C3C, 0xCCCCCCCC, "xor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh screen, so its depth can change. Earlier images stay in images_
        // until TearDown.
        open(16, 16, c.depth);
        ImageHeader* src = image(21, 2, c.source);
        ImageHeader* dst = image(21, 2, c.destination);
        // Two rows also check the step from one row to the next.
        EXPECT_EQ(put(dst, 0, 0, src, c.mode, c.alpha), 0);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 21; ++x) EXPECT_EQ(get(dst, x, y), c.expected) << "pixel " << x << "," << y;
    }
}

TEST_P(PutImage, CustomBlendAndItsAbsence) {
    open(16, 16, 32);
    ImageHeader* src = image(5, 1, 0x00010203);
    ImageHeader* dst = image(5, 1, 0x00102030);
    EXPECT_EQ(put(dst, 0, 0, src, BLIT_CUSTOM, 0, test_blend), 0);
    // The last of the five pixels is checked, so more than the first pixel goes through the blend.
    EXPECT_EQ(get(dst, 4, 0), test_blend(0x00010203, 0x00102030));
    // Without a function nothing is drawn, not even with the one given before.
    const uint32_t before = get(dst, 0, 0);
    // With a null function no error is set and the test_blend passed before is not reused.
    EXPECT_EQ(put(dst, 0, 0, src, BLIT_CUSTOM, 0, nullptr), 0);
    EXPECT_EQ(rt::error_get(), 0);
    EXPECT_EQ(get(dst, 0, 0), before);
}

TEST_P(PutImage, SourceRectanglesAndClipping) {
    struct Case {
        float x, y;
        int32_t x1, y1, x2, y2;
        int src_x, src_y, w, h, dst_x, dst_y;  // what lands where; w 0: nothing
        const char* what;
    } cases[] = {
        {0, 0, SOURCE_WHOLE, 99, -99, 7, 0, 0, 10, 10, 0, 0, "whole image, other corners ignored"},
        {20, 30, -5, -5, 3, 2, 0, 0, 4, 3, 20, 30, "corners clamped into the image"},
        {20, 30, 3, 2, -5, -5, 0, 0, 4, 3, 20, 30, "corners in either order"},
        {20, 30, 20, 0, 30, 0, 9, 0, 1, 1, 20, 30, "a rectangle right of the image is its last column"},
        {20, 30, 2, 3, 4, 7, 2, 3, 3, 5, 20, 30, "an inner rectangle"},
        {-3, 95, SOURCE_WHOLE, 0, 0, 0, 3, 0, 7, 5, 0, 95, "clipped left and bottom"},
        {95, -4, SOURCE_WHOLE, 0, 0, 0, 0, 4, 5, 6, 95, 0, "clipped top and right"},
        {-2.5f, 0.49f, SOURCE_WHOLE, 0, 0, 0, 3, 0, 7, 10, 0, 0, "position rounded halves away from zero"},
        {100, 0, SOURCE_WHOLE, 0, 0, 0, 0, 0, 0, 0, 0, 0, "right of the target"},
        {-10, 0, SOURCE_WHOLE, 0, 0, 0, 0, 0, 0, 0, 0, 0, "left of the target"},
        {0, 100, SOURCE_WHOLE, 0, 0, 0, 0, 0, 0, 0, 0, 0, "below the target"},
        {0, -10, SOURCE_WHOLE, 0, 0, 0, 0, 0, 0, 0, 0, 0, "above the target"},
        {-3e9f, 3e9f, SOURCE_WHOLE, 0, 0, 0, 0, 0, 0, 0, 0, 0, "far outside the int range"},
    };
    open(16, 16, 32);
    ImageHeader* src = image(10, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) set(src, x, y, 0x01000000u * (y + 1) + x + 1);
    ImageHeader* dst = image(100, 100);
    // The corners (-5,-5)-(3,2) clamp to (0,0)-(3,2), inclusive, which is 4 by 3. A position of
    // -2.5 rounds to -3, so columns 3..9 land at 0..6, a width of 7.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The target is cleared for each case, and any pixel outside the expected rectangle must
        // stay 0.
        std::memset(gfx::image_pixels(dst), 0, 100 * 100 * 4);
        EXPECT_EQ(gfx::put_image(dst, c.x, c.y, src, c.x1, c.y1, c.x2, c.y2, REL_ABSOLUTE, BLIT_COPY, -1, nullptr),
                  0);
        // At most three wrong pixels are reported per case.
        int wrong = 0;
        for (int y = 0; y < 100 && wrong < 3; ++y) {
            for (int x = 0; x < 100 && wrong < 3; ++x) {
                const bool inside = x >= c.dst_x && x < c.dst_x + c.w && y >= c.dst_y && y < c.dst_y + c.h;
                const uint32_t want = inside ? get(src, c.src_x + x - c.dst_x, c.src_y + y - c.dst_y) : 0;
                if (get(dst, x, y) != want) {
                    ++wrong;
                    ADD_FAILURE() << "at " << x << "," << y << ": " << get(dst, x, y) << ", expected " << want;
                }
            }
        }
    }
}

TEST_P(PutImage, RefusalsAndNothingToDraw) {
    open(16, 16, 16);
    ImageHeader* foreign = gfx::image_create(4, 4, 0);  // bpp 2, made on a 16-bit screen
    ASSERT_NE(foreign, nullptr);
    images_.push_back(foreign);
    // Reopening at 32 bits changes bytes_per_pixel, while the image made before keeps its 2-byte
    // header.
    open(16, 16, 32);
    ImageHeader* dst = image(8, 8, 0x11111111);

    // A foreign bpp: refused after the target and the last point moved.
    screen->last_x = 1;
    screen->last_y = 2;
    // REL_FROM_LAST adds (3, 4) to the last point (1, 2). The result (4, 6) is stored even though
    // the draw is refused.
    EXPECT_EQ(gfx::put_image(dst, 3, 4, foreign, SOURCE_WHOLE, 0, 0, 0, gfx::REL_FROM_LAST, BLIT_COPY, -1, nullptr),
              1);
    EXPECT_EQ(rt::error_get(), rt::ERR_ILLEGAL);
    EXPECT_EQ(screen->target, dst);
    EXPECT_EQ(screen->last_x, 4.0f);
    EXPECT_EQ(screen->last_y, 6.0f);
    // ASSERT is used because the steps below rely on dst being unchanged.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(get(dst, i % 8, i / 8), 0x11111111u);

    // A null source (a missing logo): nothing drawn, no error, last point kept.
    rt::error_set(0);
    // A null target is recorded as the target, and the position (5, 6) becomes the last point.
    EXPECT_EQ(put(nullptr, 5, 6, nullptr, BLIT_COPY), 0);
    EXPECT_EQ(rt::error_get(), 0);
    EXPECT_EQ(screen->target, nullptr);
    EXPECT_EQ(screen->last_x, 5.0f);

    // The older header form (bpp 0) is taken in the current format.
    ImageHeader* older = image(2, 1, 0x00ABCDEF);
    // The arguments after the image are bpp, width and height. A bpp of 0 is the older header
    // form.
    gfx::image_header_set(older, 0, 2, 1);
    EXPECT_EQ(put(dst, 6, 0, older, BLIT_COPY), 0);
    // Drawn at column 6, the image's second pixel lands at column 7.
    EXPECT_EQ(get(dst, 7, 0), 0x00ABCDEFu);

    // A header of width or height 0 has nothing to draw.
    ImageHeader* empty = image(1, 1, 0x22);
    gfx::image_header_set(empty, 4, 0, 1);
    EXPECT_EQ(put(dst, 0, 0, empty, BLIT_COPY), 0);
    gfx::image_header_set(empty, 4, 1, 0);
    // This call also gives a source rectangle, which an image of height 0 has nothing to clip
    // against.
    EXPECT_EQ(gfx::put_image(dst, 0, 0, empty, 0, 0, 5, 5, REL_ABSOLUTE, BLIT_COPY, -1, nullptr), 0);
    EXPECT_EQ(get(dst, 0, 0), 0x11111111u);
    EXPECT_EQ(rt::error_get(), 0);

    // No screen at all.
    gfx::screen_close();
    EXPECT_EQ(put(nullptr, 0, 0, foreign, BLIT_COPY), 1);
    EXPECT_EQ(rt::error_get(), rt::ERR_ILLEGAL);
}

// An image drawn onto itself reads the source as it was before the call,
// whatever the direction of the shift.
TEST_P(PutImage, ImageOntoItself) {
    struct Mode {
        int32_t mode, alpha;
    } modes[] = {{BLIT_COPY, -1}, {BLIT_XOR, -1}, {BLIT_TRANSPARENT, -1}, {BLIT_ALPHA, 100}, {BLIT_ALPHA, -1}};
    // Shifts in every direction, and none, are needed for both the forward and the backward copy
    // orders.
    const int shifts[][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {3, 2}, {-2, -3}, {5, -1}, {-4, 4}};
    open(16, 16, 32);
    std::mt19937 rng(7);
    for (const auto& m : modes) {
        for (const auto& shift : shifts) {
            SCOPED_TRACE(testing::Message() << "mode " << m.mode << " alpha " << m.alpha << " shift " << shift[0]
                                            << "," << shift[1]);
            ImageHeader* img = image(13, 11);
            for (int i = 0; i < 13 * 11; ++i) set(img, i % 13, i / 13, random_pixel(rng, 4));
            std::vector<uint32_t> before(13 * 11), expected(13 * 11);
            // Every expected value is computed from before, so the reference sees the source as it
            // was before the call.
            for (int i = 0; i < 13 * 11; ++i) before[i] = expected[i] = get(img, i % 13, i / 13);
            // Source rectangle (2, 1)-(10, 8) drawn at (2 + dx, 1 + dy).
            const Slot slot = m.mode == BLIT_COPY  ? COPY
                              : m.mode == BLIT_XOR ? XOR
                              : m.mode == BLIT_TRANSPARENT ? TRANSPARENT
                              : m.alpha < 0 ? ALPHA_PIXEL
                                            : ALPHA_CONSTANT;
            // The source rectangle is inclusive: columns 2..10 and rows 1..8, which is 9 by 8.
            for (int y = 1; y <= 8; ++y) {
                for (int x = 2; x <= 10; ++x) {
                    const int tx = x + shift[0], ty = y + shift[1];
                    // Targets outside the 13 by 11 image are clipped and keep their old values.
                    if (tx < 0 || ty < 0 || tx >= 13 || ty >= 11) continue;
                    expected[ty * 13 + tx] = reference(slot, 4, before[y * 13 + x], before[ty * 13 + tx], m.alpha);
                }
            }
            EXPECT_EQ(gfx::put_image(img, 2.0f + shift[0], 1.0f + shift[1], img, 2, 1, 10, 8, REL_ABSOLUTE, m.mode,
                                     m.alpha, nullptr),
                      0);
            for (int i = 0; i < 13 * 11; ++i)
                ASSERT_EQ(get(img, i % 13, i / 13), expected[i]) << "pixel " << i % 13 << "," << i / 13;
        }
    }
}

// A source whose header was placed inside the target's pixels: the two
// overlap with different pitches.
TEST_P(PutImage, OverlappingImagesOfDifferentWidths) {
    open(16, 16, 32);
    ImageHeader* big = image(20, 20);
    std::mt19937 rng(11);
    for (int i = 0; i < 400; ++i) set(big, i % 20, i / 20, rng());
    auto* inner = reinterpret_cast<ImageHeader*>(at(big, 0, 2));  // pixels from (1, 2) on, 6 per row
    // The header overwrites big's pixel (0, 2), which is why before is read only after this line.
    // It makes an image 6 wide and 9 high at 4 bytes per pixel.
    gfx::image_header_set(inner, 4, 6, 9);
    std::vector<uint32_t> before(400), source(6 * 9);
    for (int i = 0; i < 400; ++i) before[i] = get(big, i % 20, i / 20);
    // Index 2 * 20 + 1 is big's pixel (1, 2). The 54 values from there span rows 2 to 4 of big.
    for (int i = 0; i < 6 * 9; ++i) source[i] = before[2 * 20 + 1 + i];  // row-less run of pixels
    // The target (3,1)-(8,9) overlaps the source's pixels in rows 2 to 4, so each source pixel
    // must be read before it is overwritten.
    EXPECT_EQ(put(big, 3, 1, inner, BLIT_COPY), 0);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 3 && x < 9 && y >= 1 && y < 10;
            const uint32_t want = inside ? source[(y - 1) * 6 + (x - 3)] : before[y * 20 + x];
            ASSERT_EQ(get(big, x, y), want) << "pixel " << x << "," << y;
        }
    }
}

TEST_P(PutImage, MarksExactlyTheClippedRowsOfTheVisiblePage) {
    open(32, 40, 16);
    ImageHeader* src = image(10, 10, 0x1234);
    std::memset(screen->dirty, 0, 40);
    EXPECT_EQ(put(nullptr, 5, -3, src, BLIT_COPY), 0);
    for (int y = 0; y < 40; ++y) EXPECT_EQ(screen->dirty[y] != 0, y < 7) << "line " << y;
    EXPECT_EQ(get_pixel(screen->pages[0] + 6 * screen->pitch + 5 * 2, 2), 0x1234u);
    EXPECT_EQ(get_pixel(screen->pages[0] + 7 * screen->pitch + 5 * 2, 2), 0u);

    std::memset(screen->dirty, 0, 40);
    EXPECT_EQ(put(nullptr, 0, 35, src, BLIT_COPY), 0);
    for (int y = 0; y < 40; ++y) EXPECT_EQ(screen->dirty[y] != 0, y >= 35) << "line " << y;

    // Drawing on an image, or missing the screen, marks nothing.
    std::memset(screen->dirty, 0, 40);
    EXPECT_EQ(put(image(20, 20), 0, 0, src, BLIT_COPY), 0);
    // x 40 is past the 32-wide screen, so nothing lands on it.
    EXPECT_EQ(put(nullptr, 40, 0, src, BLIT_COPY), 0);
    for (int y = 0; y < 40; ++y) EXPECT_EQ(screen->dirty[y], 0) << "line " << y;
}

INSTANTIATE_TEST_SUITE_P(Variants, PutImage, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "vector" : "plain"; });

// ---- Kernel choice and locking --------------------------------------------------------

class BlitDispatch : public ScreenTest {};

TEST_F(BlitDispatch, KernelChoiceByModeAlphaDepthAndVariant) {
    struct Case {
        int32_t mode, alpha;
        Slot slot;  // COPY with `none` set: no kernel
        bool none;
    } cases[] = {{BLIT_TRANSPARENT, 0, TRANSPARENT, false}, {BLIT_COPY, 0, COPY, false},
                 {BLIT_INVERT, 0, INVERT, false},           {BLIT_AND, 0, AND, false},
                 {BLIT_OR, 0, OR, false},                   {BLIT_XOR, 0, XOR, false},
                 {BLIT_ALPHA, -1, ALPHA_PIXEL, false},      {BLIT_ALPHA, -256, ALPHA_PIXEL, false},
                 {BLIT_ALPHA, 0, COPY, true},               {BLIT_ALPHA, 1, ALPHA_CONSTANT, false},
                 {BLIT_ALPHA, 254, ALPHA_CONSTANT, false},  {BLIT_ALPHA, 255, TRANSPARENT, false},
                 {BLIT_ALPHA, 0x1FF, TRANSPARENT, false},   {BLIT_ALPHA, 256, TRANSPARENT, false},
                 {BLIT_CUSTOM, 0, CUSTOM, false},           {8, 0, COPY, false},
                 {9, 0, COPY, false},                       {-1, 0, COPY, false}};
    // The variant changes between screens of one depth, too.
    for (int depth : {8, 16, 32}) {
        // Plain, vector, then plain again checks the switch back to plain after a vector screen.
        for (bool mmx : {false, true, false}) {
            if (mmx && !have_mmx()) continue;
            gfx::simd_limit(mmx ? gfx::SimdLevel::avx2 : gfx::SimdLevel::plain);
            open_null(8, 8, depth);
            const KernelSet* set = mmx ? gfx::blit::kernels_vector(screen->bytes_per_pixel)
                                       : gfx::blit::kernels_plain(screen->bytes_per_pixel);
            for (const auto& c : cases) {
                // Alpha 0 gives no kernel, 1..254 constant alpha, 255 and above transparent, and
                // negative values per-pixel. The modes 8, 9 and -1 give copy.
                const gfx::BlitKernel chosen = gfx::blit_kernel_select(c.mode, c.alpha, test_blend);
                EXPECT_EQ(chosen, c.none ? nullptr : slot_kernel(*set, c.slot))
                    << "mode " << c.mode << " alpha " << c.alpha << " depth " << depth << (mmx ? " mmx" : " plain");
            }
            // Custom mode without a blend function gives no kernel.
            EXPECT_EQ(gfx::blit_kernel_select(BLIT_CUSTOM, 0, nullptr), nullptr);
        }
    }
    gfx::screen_close();
    // With no screen open, not even copy has a kernel.
    EXPECT_EQ(gfx::blit_kernel_select(BLIT_COPY, 0, nullptr), nullptr);
}

TEST_F(BlitDispatch, OrderRect) {
    struct Case {
        int32_t in[4], out[4];
    } cases[] = {{{1, 2, 3, 4}, {1, 2, 3, 4}}, {{3, 4, 1, 2}, {1, 2, 3, 4}}, {{3, 2, 1, 4}, {1, 2, 3, 4}},
                 {{1, 4, 3, 2}, {1, 2, 3, 4}}, {{-5, 7, -5, 7}, {-5, 7, -5, 7}}};
    for (const auto& c : cases) {
        int32_t v[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        // Orders v[0] with v[2] and v[1] with v[3] independently: (3,2,1,4) becomes (1,2,3,4), and
        // equal corners stay.
        gfx::order_rect(&v[0], &v[1], &v[2], &v[3]);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], c.out[i]) << c.in[0] << "," << c.in[1] << "," << c.in[2] << "," << c.in[3];
    }
}

TEST_F(BlitDispatch, DrawsUnderTheLockAndReleasesIt) {
    open_fake(16, 16, 32);
    ImageHeader* src = gfx::image_create(4, 4, 0x123456);
    auto& state = test_support::fake_state(0);
    // Only the change from these counts is checked, so earlier lock calls do not matter.
    const int locks = state.lock_calls, unlocks = state.unlock_calls;
    EXPECT_EQ(gfx::put_image(nullptr, 2, 2, src, SOURCE_WHOLE, 0, 0, 0, REL_ABSOLUTE, BLIT_COPY, -1, nullptr), 0);
    EXPECT_EQ(state.lock_calls - locks, 1);
    EXPECT_EQ(state.unlock_calls - unlocks, 1);
    // Both flags are clear afterwards, so the draw released the lock it took.
    EXPECT_EQ(screen->flags & (gfx::ScreenState::locked | gfx::ScreenState::lock_owned), 0u);
    // Inside an operation that holds the lock, no second lock is taken.
    screen->flags |= gfx::ScreenState::locked | gfx::ScreenState::lock_owned;
    // XOR over the pixels the copy just drew leaves them 0.
    EXPECT_EQ(gfx::put_image(nullptr, 2, 2, src, SOURCE_WHOLE, 0, 0, 0, REL_ABSOLUTE, BLIT_XOR, -1, nullptr), 0);
    EXPECT_EQ(state.lock_calls - locks, 1);
    EXPECT_EQ(gfx::pixel_get(nullptr, 2, 2), 0);  // xor of the same pixels
    // The unlock count is unchanged: a lock already held is left to its holder.
    EXPECT_EQ(state.unlock_calls - unlocks, 1);
    // The flags are cleared by hand because this lock was never taken through the driver.
    screen->flags &= ~static_cast<uint32_t>(gfx::ScreenState::locked | gfx::ScreenState::lock_owned);
    gfx::image_destroy(src);
}

}  // namespace
