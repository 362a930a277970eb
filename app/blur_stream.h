// The box blur of a picture that no image can hold: the BMP file is read
// once, row by row in file order, and each output row is written to the
// result file as soon as its window is complete. Memory stays a few rows of
// the picture's width, whatever its height. The result is the file the
// in-memory blur and image_save write for the same picture, byte for byte.
#pragma once

#include <string>

#include "app/problems.h"
#include "app/progress.h"

namespace softglaze {

enum class StreamEnd { finished, escaped, failed };

// Blurs the BMP file `input` with `radius` into a new 24-bit BMP file
// `output`, with the row kernels of the library's vector level. Escape (held
// down) is tested before every output row. On `escaped` and `failed` no
// output file is left; `problem` says why it failed: the input's problems,
// too_large for a result larger than a BMP can state (4 GiB) or rows too
// wide for memory, damaged for a file whose rows are not all there (known
// before anything is written when the rows are stored plain),
// cannot_write. `progress` (may be null) hears of the rows done.
StreamEnd blur_stream(const std::string& input, const std::string& output, int radius, Problem* problem,
                      const ProgressReport* progress);

}  // namespace softglaze
