// The tool's box blur. Every output pixel comes from the clipped
// (2R+1) x (2R+1) window W around it, with n its pixel count, and the
// centre c counted twice; every quotient below is rounded to nearest with
// ties to even. Two rules:
//
// The opaque rule (alpha false): each colour channel is
//   colour_out = round_half_even( (sum over W of colour + colour(c)) / (n + 1) ),
// and the output's top byte is 0.
//
// The alpha rule (alpha true), for 32-bit pixels whose top byte is alpha
// (255 opaque): colours are weighted by their alpha while averaging, so that
// a transparent pixel's hidden colour never bleeds into its neighbours.
// With weights w = 2 for the centre and 1 otherwise, sums over W:
//   alpha_out  = round_half_even( sum(w * a) / (n + 1) );
//   colour_out = round_half_even( sum(w * a * colour) / sum(w * a) ) for
//                each colour channel, and 0 when sum(w * a) = 0 (a fully
//                transparent area stays fully transparent: alpha 0,
//                colour 0).
// With every alpha 255 this is the opaque rule's colour, with alpha 255.
// Screens of fewer bytes per pixel have no alpha: on them the opaque rule
// serves whatever was asked.
#pragma once

#include <cstdint>

#include "app/problems.h"
#include "app/progress.h"

namespace gfx {
struct ImageHeader;
}

namespace softglaze {

// The scancode whose key stops the blur at once.
constexpr int ESCAPE_SCANCODE = 1;

// The radii every blur takes. Outside them a blur refuses the call
// (bad_argument) before it reads or writes a pixel.
constexpr int MIN_BLUR_RADIUS = 1;
constexpr int MAX_BLUR_RADIUS = 64;

// How a blur ended: every row written; stopped by Escape held down (the
// output is then partly written); or failed, with the reason in the
// blur's `problem` (when one is given): bad_argument, no_memory, and for
// the stream the file's problems.
enum class BlurEnd { finished, escaped, failed };

// Reads every window position through pixel_get and writes through pixel_set
// (null means the screen), by the alpha rule with `alpha`, testing Escape
// after every in-image neighbour. Serves whenever an image is missing and
// is the reference for blur_fast.
// Only positions inside the output's clip rectangle are visited: the others
// could not be written. Fails (bad_argument) for a radius outside
// MIN_BLUR_RADIUS..MAX_BLUR_RADIUS and when an image cannot be drawn on in
// the screen's format (made for fewer bytes per pixel): nothing is blurred
// then. With no screen there is nothing to read or write: finished.
BlurEnd blur_per_neighbour(gfx::ImageHeader* source, gfx::ImageHeader* output, int32_t width, int32_t height,
                           int radius, Problem* problem = nullptr, bool alpha = false);

// The same result from running sums, O(1) work per pixel, by the alpha rule
// with `alpha`, straight on two 32-bit image buffers of width x height
// (each made at 4 bytes per pixel with that size; otherwise bad_argument),
// with the row kernels of the library's vector level. The rows are shared
// in bands among `threads` threads (0: as many as pay on this processor;
// negative: bad_argument), each starting its own sums, which gives the same
// pixels as one pass. With one thread Escape is tested before every output
// row; with more, the calling thread tests it at least every 10 ms and the
// workers stop at their next row when it is held. A band whose sums cannot have their
// memory fails the whole blur (no_memory), whichever thread runs it. No
// thread outlives the call. `progress` (may be null) hears of the rows
// done, on the calling thread; its last report on a finished blur is
// (height, height).
BlurEnd blur_fast(const gfx::ImageHeader* source, gfx::ImageHeader* output, int32_t width, int32_t height,
                  int radius, int threads = 0, const ProgressReport* progress = nullptr, Problem* problem = nullptr,
                  bool alpha = false);

// blur_fast when both images exist on a 32-bit screen, made at 4 bytes per
// pixel and with the given size; blur_per_neighbour otherwise. By the alpha
// rule with `alpha`.
BlurEnd box_blur(gfx::ImageHeader* source, gfx::ImageHeader* output, int32_t width, int32_t height, int radius,
                 const ProgressReport* progress = nullptr, Problem* problem = nullptr, bool alpha = false);

// s / n rounded to nearest, ties to even.
uint32_t round_half_even(uint32_t s, uint32_t n);

}  // namespace softglaze
