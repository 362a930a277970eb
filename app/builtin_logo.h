// The logo built into the program: the bytes of app/res/logo.bmp, which the
// build compiles in (cmake/embed_bytes.cmake), drawn when res/logo.bmp
// beside the program is missing or cannot be read.
#pragma once

#include <cstddef>

namespace softglaze {

extern const unsigned char builtin_logo_bmp[];
extern const size_t builtin_logo_bmp_size;

}  // namespace softglaze
