// The tool's problems and their messages.
#include "app/problems.h"

namespace softglaze {

// Each enumerator but none has its own literal; none, and any value outside the listed
// enumerators, falls to the default and gets the empty string. The literals live for the whole
// program.
const char* problem_message(Problem problem) {
    switch (problem) {
        case Problem::missing: return "No such file";
        case Problem::not_picture: return "Not a picture";
        case Problem::unsupported: return "Unsupported BMP";
        case Problem::unsupported_format: return "Unsupported format";
        case Problem::damaged: return "Damaged file";
        case Problem::too_large: return "Too large";
        case Problem::cannot_write: return "Cannot write file";
        case Problem::no_memory: return "Not enough memory";
        case Problem::no_thread: return "Out of threads";
        case Problem::bad_argument: return "Bad blur request";
        default: return "";
    }
}

Problem problem_of(gfx::ImageFileProblem problem, gfx::PictureFormat format) {
    switch (problem) {
        case gfx::ImageFileProblem::none: return Problem::none;
        case gfx::ImageFileProblem::missing: return Problem::missing;
        case gfx::ImageFileProblem::not_picture: return Problem::not_picture;
        case gfx::ImageFileProblem::unsupported:
            // Only this case depends on the format: with the default format, bmp, the result is
            // unsupported ("Unsupported BMP"); with png, for example, it is unsupported_format.
            return format == gfx::PictureFormat::bmp ? Problem::unsupported : Problem::unsupported_format;
        case gfx::ImageFileProblem::too_large: return Problem::too_large;
        // Any other file problem, listed or not, is reported as damaged.
        default: return Problem::damaged;
    }
}

}  // namespace softglaze
