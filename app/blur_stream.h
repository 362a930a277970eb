// The box blur of a picture that no image can hold: the BMP file is read
// once, row by row in file order, and each output row is written to the
// result file as soon as its window is complete. Memory stays a few rows of
// the picture's width, whatever its height. The result is the file the
// in-memory blur and image_save write for the same picture, byte for byte.
#pragma once

#include <string>

#include "app/box_blur.h"
#include "app/problems.h"
#include "app/progress.h"

namespace softglaze {

// Blurs the BMP file `input` with `radius` (MIN_BLUR_RADIUS to
// MAX_BLUR_RADIUS, else bad_argument) into a new 24-bit BMP file `output`;
// a picture whose headers declare an alpha mask (gfx::bmp_has_alpha) by the
// alpha rule of box_blur.h into a 32-bit BMP file with an alpha mask. With
// the row kernels of the library's vector level. Escape (held down) is
// tested before every output row. The result is written beside `output`
// under a name of its own and takes the name `output` only when it is
// complete: on `escaped` and `failed` no file is left and a file already
// named `output` is kept as it was. `problem` says why it failed: the
// input's problems; too_large for a result larger than a BMP can state (4
// GiB) or rows too wide for memory; no_thread or no_memory when the reader
// or the writer cannot be started; damaged for a file whose
// rows are not all there (known before anything is written when the rows
// are stored plain, and before the result is complete otherwise);
// cannot_write; bad_argument. `progress` (may be null) hears of the rows
// done.
BlurEnd blur_stream(const std::string& input, const std::string& output, int radius, Problem* problem,
                    const ProgressReport* progress);

}  // namespace softglaze
