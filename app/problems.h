// What keeps the tool from blurring a picture, each with the short text its
// window shows.
#pragma once

#include "gfx/files/image_load.h"

namespace softglaze {

enum class Problem { none, missing, not_bmp, unsupported, damaged, too_large, cannot_write };

// "No such file", "Not a BMP file", ... ("" for none).
const char* problem_message(Problem problem);

// The problem a file's headers show.
Problem problem_of(gfx::ImageFileProblem problem);

}  // namespace softglaze
