// The put_image dispatcher: position mapping, source rectangle clamping,
// clipping, kernel choice, locking and dirty marking.
#include "gfx/blit/blit.h"

#include <cstdlib>
#include <cstring>

#include "gfx/blit/blit_kernels.h"
#include "gfx/image.h"
#include "gfx/pixel_access.h"
#include "gfx/screen.h"
#include "runtime/runtime.h"

namespace gfx {
namespace {

// The kernels of the depth and vector level last built for: the set of the
// library's vector level when the screen has has_mmx, the plain set
// otherwise. A screen opened at the same depth with another level needs a
// new table too, so the level is part of the key.
struct KernelTable {
    bool built = false;
    int depth = 0;
    SimdLevel level = SimdLevel::plain;
    const blit::KernelSet* set = nullptr;
};
KernelTable g_table;

const blit::KernelSet* kernel_table() {
    const ScreenState* s = screen;
    const SimdLevel level = (s->flags & ScreenState::has_mmx) != 0 ? simd_level() : SimdLevel::plain;
    if (!g_table.built || g_table.depth != s->depth || g_table.level != level) {
        g_table.set = blit::kernels_for(level, s->bytes_per_pixel);
        g_table.depth = s->depth;
        g_table.level = level;
        g_table.built = true;
    }
    return g_table.set;
}

int32_t refuse() {
    rt::error_set(rt::ERR_ILLEGAL);
    return rt::ERR_ILLEGAL;
}

int64_t clamp(int64_t v, int64_t low, int64_t high) { return v < low ? low : v > high ? high : v; }

bool ranges_overlap(const uint8_t* a, size_t a_size, const uint8_t* b, size_t b_size) {
    const auto a0 = reinterpret_cast<uintptr_t>(a), b0 = reinterpret_cast<uintptr_t>(b);
    return a0 < b0 + b_size && b0 < a0 + a_size;
}

// One blit whose source shares memory with its destination (an image drawn
// onto itself). Every source pixel is read before the destination pixels
// that cover it are written, so the result is that of a blit from an
// untouched copy of the source.
//
// With equal pitches (the same image) each source row is staged in a row
// buffer and the rows run bottom-up when the destination lies after the
// source, top-down otherwise: a destination row then never covers a source
// row that is still to be read. Otherwise the whole rectangle is staged.
// Returns false when the staging memory is missing (nothing drawn).
bool blit_overlapping(BlitKernel kernel, const uint8_t* src, uint8_t* dst, int32_t w, int32_t h,
                      int32_t src_pitch, int32_t dst_pitch, int32_t bpp, int32_t alpha) {
    const size_t row_bytes = static_cast<size_t>(w) * static_cast<size_t>(bpp);
    if (src_pitch == dst_pitch) {
        uint8_t row[IMAGE_MAX_WIDTH * 4];
        const bool bottom_up = dst > src;
        for (int32_t i = 0; i < h; ++i) {
            const int32_t r = bottom_up ? h - 1 - i : i;
            std::memcpy(row, src + static_cast<ptrdiff_t>(r) * src_pitch, row_bytes);
            kernel(row, dst + static_cast<ptrdiff_t>(r) * dst_pitch, w, 1, static_cast<int32_t>(row_bytes),
                   dst_pitch, alpha);
        }
        return true;
    }
    auto* staged = static_cast<uint8_t*>(std::malloc(row_bytes * static_cast<size_t>(h)));
    if (staged == nullptr) return false;
    for (int32_t r = 0; r < h; ++r)
        std::memcpy(staged + row_bytes * static_cast<size_t>(r), src + static_cast<ptrdiff_t>(r) * src_pitch,
                    row_bytes);
    kernel(staged, dst, w, h, static_cast<int32_t>(row_bytes), dst_pitch, alpha);
    std::free(staged);
    return true;
}

}  // namespace

void order_rect(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2) {
    if (*x2 < *x1) {
        const int32_t t = *x1;
        *x1 = *x2;
        *x2 = t;
    }
    if (*y2 < *y1) {
        const int32_t t = *y1;
        *y1 = *y2;
        *y2 = t;
    }
}

BlitKernel blit_kernel_select(int32_t mode, int32_t alpha, BlendFunction blend) {
    if (screen == nullptr) return nullptr;
    const blit::KernelSet* set = kernel_table();
    if (set == nullptr) return nullptr;
    switch (mode) {
        case BLIT_TRANSPARENT: return set->transparent;
        case BLIT_INVERT: return set->invert;
        case BLIT_AND: return set->bit_and;
        case BLIT_OR: return set->bit_or;
        case BLIT_XOR: return set->bit_xor;
        case BLIT_ALPHA:
            if (alpha < 0) return set->alpha_pixel;
            if (alpha == 0) return nullptr;
            // Full opacity: 255, anything above, and any value ending in 0xFF.
            if ((alpha & 0xFF) == 0xFF || alpha > 255) return set->transparent;
            return set->alpha_constant;
        case BLIT_CUSTOM:
            blit::blend_current = blend;
            return blend != nullptr ? set->custom : nullptr;
        default: return set->copy;
    }
}

namespace {

// The part of a source image to draw and where its top left pixel lands.
struct BlitArea {
    const uint8_t* source;  // first pixel drawn
    int64_t source_pitch;
    int64_t width, height;
    int64_t x, y;  // destination of the first pixel
};

// The whole image, or the rectangle (x1, y1)-(x2, y2) clamped corner by
// corner into it.
BlitArea source_area(const ImageHeader* source, int64_t bpp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const int64_t image_w = image_width(source), image_h = image_height(source);
    BlitArea area{image_pixels(source), image_w * bpp, image_w, image_h, 0, 0};
    if (x1 != SOURCE_WHOLE) {
        order_rect(&x1, &y1, &x2, &y2);
        const int64_t left = clamp(x1, 0, image_w - 1), right = clamp(x2, 0, image_w - 1);
        const int64_t top = clamp(y1, 0, image_h - 1), bottom = clamp(y2, 0, image_h - 1);
        area.width = right - left + 1;
        area.height = bottom - top + 1;
        area.source += top * area.source_pitch + left * bpp;
    }
    return area;
}

// Cuts the area to the target's clip rectangle: top, bottom, left, right.
// False when nothing of it is left.
bool clip_area(const ScreenState* s, int64_t bpp, BlitArea* a) {
    const int64_t view_left = s->view_x, view_top = s->view_y;
    const int64_t view_right = view_left + s->view_w, view_bottom = view_top + s->view_h;
    if (a->x + a->width <= view_left || a->x >= view_right || a->y + a->height <= view_top || a->y >= view_bottom) {
        return false;
    }
    if (a->y < view_top) {
        a->source += (view_top - a->y) * a->source_pitch;
        a->height -= view_top - a->y;
        a->y = view_top;
    }
    if (a->y + a->height > view_bottom) a->height = view_bottom - a->y;
    if (a->x < view_left) {
        a->source += (view_left - a->x) * bpp;
        a->width -= view_left - a->x;
        a->x = view_left;
    }
    if (a->x + a->width > view_right) a->width = view_right - a->x;
    return true;
}

// Runs the kernel over the clipped area of the drawing target under the
// lock, staging the source first when it shares memory with the target.
int32_t draw_area(const ScreenState* s, const BlitArea& a, int64_t bpp, BlitKernel kernel, int32_t alpha) {
    const int32_t cw = static_cast<int32_t>(a.width), ch = static_cast<int32_t>(a.height);
    const int32_t sp = static_cast<int32_t>(a.source_pitch), dp = s->target_pitch, pixel = static_cast<int32_t>(bpp);
    ScreenLock lock;
    uint8_t* dst = s->line_ptrs[a.y] + a.x * bpp;
    const size_t span = static_cast<size_t>(ch - 1) * static_cast<size_t>(dp) + static_cast<size_t>(cw * pixel);
    const size_t src_span = static_cast<size_t>(ch - 1) * static_cast<size_t>(sp) + static_cast<size_t>(cw * pixel);
    if (ranges_overlap(a.source, src_span, dst, span)) {
        if (!blit_overlapping(kernel, a.source, dst, cw, ch, sp, dp, pixel, alpha)) return refuse();
    } else {
        kernel(a.source, dst, cw, ch, sp, dp, alpha);
    }
    dirty_mark_drawn(a.y, ch);
    return rt::ERR_NONE;
}

}  // namespace

int32_t put_image(ImageHeader* target, float x, float y, const ImageHeader* source, int32_t x1, int32_t y1,
                  int32_t x2, int32_t y2, int32_t relative_mode, int32_t mode, int32_t alpha,
                  BlendFunction blend) {
    ScreenState* s = screen;
    if (s == nullptr) return refuse();
    if (target_select(target) != target) return refuse();  // no memory for the target's line table
    resolve_relative(relative_mode, &x, &y, nullptr, nullptr);
    int32_t px, py;
    map_coords(x, y, &px, &py);

    // A missing picture (the tool's logo file may be absent) draws nothing.
    if (source == nullptr) return rt::ERR_NONE;
    const int64_t bpp = s->bytes_per_pixel;
    const uint32_t header_bpp = image_bpp(source);
    if (header_bpp != 0 && static_cast<int64_t>(header_bpp) != bpp) return refuse();
    if (image_width(source) == 0 || image_height(source) == 0) return rt::ERR_NONE;

    BlitArea area = source_area(source, bpp, x1, y1, x2, y2);
    area.x = px;
    area.y = py;
    if (!clip_area(s, bpp, &area)) return rt::ERR_NONE;
    const BlitKernel kernel = blit_kernel_select(mode, alpha, blend);
    if (kernel == nullptr) return rt::ERR_NONE;
    return draw_area(s, area, bpp, kernel, alpha);
}

}  // namespace gfx
