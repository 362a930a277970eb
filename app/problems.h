// What keeps the tool from blurring a picture, each with the short text its
// window shows.
#pragma once

#include "gfx/files/image_load.h"

namespace softglaze {

enum class Problem {
    none,
    missing,
    not_picture,           // no reader knows the file
    unsupported,           // a BMP variant not read
    unsupported_format,    // a picture of another format the system's codec does not read
    damaged,
    too_large,
    cannot_write,
    no_memory,     // the work needs memory the system does not give
    no_thread,     // the system gives no thread for the work
    bad_argument,  // a blur asked for what it does not do (a radius out of range, images of the wrong kind)
};

// "No such file", "Not a picture", ... ("" for none): at most 18
// characters, the width of the window.
const char* problem_message(Problem problem);

// The problem a file's headers show; `format` is the picture's format as
// far as it was recognised.
Problem problem_of(gfx::ImageFileProblem problem, gfx::PictureFormat format = gfx::PictureFormat::bmp);

}  // namespace softglaze
