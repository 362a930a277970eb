// The picture format a file name's extension names.
#include <cstring>
#include <string>

#include "gfx/files/picture_codec.h"

namespace gfx {

// Only the text after the last dot is compared, with ASCII capitals lowered: "photo.JPEG" gives
// "jpeg", so jpeg, and "a.tar.png" gives png. A dot in a directory counts too, so "dir.d/file"
// compares "d/file" and gives unknown.
PictureFormat picture_format_of_name(const std::string& name) {
    static const struct {
        const char* extension;
        PictureFormat format;
    } names[] = {
        {"png", PictureFormat::png},  {"jpg", PictureFormat::jpeg}, {"jpeg", PictureFormat::jpeg},
        {"jpe", PictureFormat::jpeg}, {"tif", PictureFormat::tiff}, {"tiff", PictureFormat::tiff},
        {"bmp", PictureFormat::bmp},  {"gif", PictureFormat::gif},  {"ico", PictureFormat::ico},
        {"tga", PictureFormat::tga},  {"dds", PictureFormat::dds},  {"jxr", PictureFormat::jpeg_xr},
        {"wdp", PictureFormat::jpeg_xr}, {"heic", PictureFormat::heif}, {"heif", PictureFormat::heif},
        {"webp", PictureFormat::webp}, {"avif", PictureFormat::avif},
    };
    size_t dot = name.rfind('.');
    // A name without any dot names no format.
    if (dot == std::string::npos) return PictureFormat::unknown;
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // A linear search of the table; no entry is empty, so a name ending in a dot gives unknown.
    for (const auto& n : names) {
        if (extension == n.extension) return n.format;
    }
    return PictureFormat::unknown;
}

}  // namespace gfx
