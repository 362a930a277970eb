// The tool's problems and their messages.
#include "app/problems.h"

namespace softglaze {

const char* problem_message(Problem problem) {
    switch (problem) {
        case Problem::missing: return "No such file";
        case Problem::not_bmp: return "Not a BMP file";
        case Problem::unsupported: return "Unsupported BMP";
        case Problem::damaged: return "Damaged file";
        case Problem::too_large: return "Too large";
        case Problem::cannot_write: return "Cannot write file";
        case Problem::no_memory: return "Not enough memory";
        case Problem::no_thread: return "Out of threads";
        case Problem::bad_argument: return "Bad blur request";
        default: return "";
    }
}

Problem problem_of(gfx::ImageFileProblem problem) {
    switch (problem) {
        case gfx::ImageFileProblem::none: return Problem::none;
        case gfx::ImageFileProblem::missing: return Problem::missing;
        case gfx::ImageFileProblem::not_bmp: return Problem::not_bmp;
        case gfx::ImageFileProblem::unsupported: return Problem::unsupported;
        case gfx::ImageFileProblem::too_large: return Problem::too_large;
        default: return Problem::damaged;
    }
}

}  // namespace softglaze
