// image_load and image_load_memory: open the bytes and hand them to the BMP
// or the dump reader by their first byte, or else to the picture codecs.
#include "gfx/files/image_load.h"

#include <cstdio>

#include "gfx/files/bmp_file.h"
#include "gfx/files/bmp_header.h"
#include "gfx/files/byte_source.h"
#include "gfx/files/dump_file.h"
#include "gfx/files/picture_file.h"

#include "gfx/image.h"
#include "gfx/pixel_access.h"
#include "gfx/screen.h"
#include "runtime/runtime.h"

namespace gfx {
namespace {

int32_t refuse(int32_t result) {
    rt::error_set(result);
    return result;
}

// Reads the picture in `source`, from its first byte.
int32_t load(ByteSource* source, ImageHeader* destination) {
    // Screen loads address the work page through the screen's line table.
    if (screen != nullptr) target_select(nullptr);

    uint8_t first;
    if (source->read(&first, 1) != 1) return refuse(rt::ERR_BAD_FILE);
    if (first == 'B') return bmp_load(source, destination);  // the BMP reader leaves the error number alone
    if (first == 0xFD || first == 0xFE) return refuse(dump_load(source, first, destination));
    return refuse(picture_load(source, destination));
}

}  // namespace

int32_t image_load(const std::string& name, ImageHeader* destination) {
    if (destination == nullptr && screen == nullptr) return refuse(rt::ERR_ILLEGAL);
    std::FILE* file = picture_file_open(name);
    if (file == nullptr) return refuse(rt::ERR_FILE_NOT_FOUND);
    ByteSource source = ByteSource::of_file(file);
    int32_t result = load(&source, destination);
    std::fclose(file);
    return result;
}

int32_t image_load_memory(const void* data, size_t size, ImageHeader* destination) {
    if (data == nullptr || (destination == nullptr && screen == nullptr)) return refuse(rt::ERR_ILLEGAL);
    ByteSource source = ByteSource::of_memory(data, size);
    return load(&source, destination);
}

}  // namespace gfx
