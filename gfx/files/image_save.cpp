// image_save: creates the file and hands it to the BMP writer, the dump
// writer or the picture codec that writes the format the name's extension
// names.
#include "gfx/files/image_save.h"

#include <cstdio>

#include "gfx/files/bmp_file.h"
#include "gfx/files/dump_file.h"
#include "gfx/files/picture_file.h"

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

int32_t image_save(const std::string& name, ImageHeader* source, uint32_t length) {
    return image_save(name, source, length, SaveOptions{});
}

int32_t image_save(const std::string& name, ImageHeader* source, uint32_t length, const SaveOptions& options) {
    int32_t result;
    const PictureFormat format =
        options.format != PictureFormat::unknown ? options.format : picture_format_of_name(name);
    const bool by_codec =
        format == PictureFormat::png || format == PictureFormat::jpeg || format == PictureFormat::tiff;
    const PictureCodec* codec = by_codec ? picture_writer(format) : nullptr;
    rt::OutputFile output(name);
    if (screen == nullptr || (by_codec && codec == nullptr)) {
        result = rt::ERR_ILLEGAL;  // no pixel format, or no writer of the format on this system
    } else if (std::FILE* file = output.open(); file == nullptr) {
        result = rt::ERR_FILE_NOT_FOUND;
    } else {
        // The screen's first line is then the start of the work page.
        target_select(nullptr);
        if (codec != nullptr) {
            result = picture_save(file, source, codec, format, options);
        } else if (format == PictureFormat::bmp) {
            result = bmp_save(file, source, options.alpha);
        } else {
            result = dump_save(file, source, length);
        }
        // A file not written whole never takes the name.
        if (result == rt::ERR_NONE) result = output.commit();
    }
    rt::error_set(result);
    return result;
}

}  // namespace gfx
