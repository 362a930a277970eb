// image_save: creates the file and hands it to the BMP or the dump writer by
// the name's extension.
#include "gfx/files/image_save.h"

#include <cstdio>

#include "gfx/files/bmp_file.h"
#include "gfx/files/dump_file.h"

#include "gfx/pixel_access.h"
#include "gfx/screen.h"
#include "runtime/output_file.h"
#include "runtime/runtime.h"

namespace gfx {

bool image_save_is_bmp_name(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 4) return false;
    const char* ext = name.c_str() + dot + 1;
    auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    return lower(ext[0]) == 'b' && lower(ext[1]) == 'm' && lower(ext[2]) == 'p';
}

namespace {

// Creates the file beside `name`, has `write` (result of image_save) fill
// it, and gives it the name only when complete.
template <class Write>
int32_t save_through(const std::string& name, Write write) {
    int32_t result;
    rt::OutputFile output(name);
    if (screen == nullptr) {
        result = rt::ERR_ILLEGAL;
    } else if (std::FILE* file = output.open(); file == nullptr) {
        result = rt::ERR_FILE_NOT_FOUND;
    } else {
        // The screen's first line is then the start of the work page.
        target_select(nullptr);
        result = write(file);
        // A file not written whole never takes the name.
        if (result == rt::ERR_NONE) result = output.commit();
    }
    rt::error_set(result);
    return result;
}

}  // namespace

int32_t image_save(const std::string& name, ImageHeader* source, uint32_t length) {
    return save_through(name, [&](std::FILE* file) {
        return image_save_is_bmp_name(name) ? bmp_save(file, source) : dump_save(file, source, length);
    });
}

int32_t image_save(const std::string& name, ImageHeader* source, uint32_t, const SaveOptions& options) {
    if (!image_save_is_bmp_name(name)) {
        rt::error_set(rt::ERR_ILLEGAL);  // no writer of other formats here: no file
        return rt::ERR_ILLEGAL;
    }
    return save_through(name, [&](std::FILE* file) { return bmp_save(file, source, options.alpha); });
}

}  // namespace gfx
