// The BMP reader: parses the headers, loads the file's palette into the
// screen's palette, then converts the rows of the row source, in file
// order, into the destination image or the top left corner of the work
// page.
#include <algorithm>

#include "gfx/files/bmp_file.h"
#include "gfx/files/bmp_header.h"
#include "gfx/files/bmp_row_converters.h"
#include "gfx/files/bmp_row_source.h"
#include "gfx/image.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "runtime/runtime.h"

namespace gfx {
namespace {

// The image must hold the whole picture in the bytes its header describes
// now.
bool fits_image(const BmpInfo& info, const ImageHeader* image, uint64_t bytes_per_pixel) {
    if (info.width > IMAGE_MAX_WIDTH || info.height > IMAGE_MAX_HEIGHT) return false;
    return 4 + info.width * info.height * bytes_per_pixel <= image_buffer_bytes(image);
}

// Copies the file's palette into the screen's and builds what each palette
// index becomes: the index itself on palette screens, else the colour of the
// file's palette entry (black past it).
void palette_install(const BmpInfo& info, uint32_t* lut) {
    ScreenState* s = screen;
    std::copy(info.palette, info.palette + info.palette_size, s->palette);
    palette_push();
    if (s->bytes_per_pixel != 1) {
        bmp_palette_colours(info, lut);
        return;
    }
    for (uint32_t i = 0; i < 256; ++i) lut[i] = i & s->colour_mask;
}

// Converts every row of the source into the image, or into the lines of the
// work page that exist (columns beyond its right edge are not converted).
int32_t convert_rows(BmpRowSource* rows, const BmpInfo& info, RowConverter convert, const RowTables* tables,
                     ImageHeader* destination) {
    ScreenState* s = screen;
    size_t count = static_cast<size_t>(info.width);
    size_t image_pitch = count * static_cast<size_t>(s->bytes_per_pixel);
    size_t screen_count = std::min<size_t>(count, static_cast<size_t>(s->width));
    uint8_t* page = s->pages[s->work_page];
    if (destination == nullptr) rows->lines_wanted(static_cast<uint64_t>(s->height));
    uint64_t y;
    while (const uint8_t* row = rows->next(&y)) {
        if (destination != nullptr) {
            convert(row, image_pixels(destination) + static_cast<size_t>(y) * image_pitch, count, tables);
        } else if (y < static_cast<uint64_t>(s->height)) {
            convert(row, page + static_cast<size_t>(y) * static_cast<size_t>(s->pitch), screen_count, tables);
        }
    }
    return rows->result();
}

}  // namespace

int32_t bmp_load(ByteSource* source, ImageHeader* destination) {
    ScreenState* s = screen;
    if (s == nullptr) return rt::ERR_ILLEGAL;
    BmpInfo info;
    int32_t result = bmp_header_read(source, &info, nullptr);
    if (result != rt::ERR_NONE) return result;

    uint64_t bytes_per_pixel = static_cast<uint64_t>(s->bytes_per_pixel);
    if (destination != nullptr) {
        if (!fits_image(info, destination, bytes_per_pixel)) return rt::ERR_BAD_FILE;
        image_header_set(destination, static_cast<uint32_t>(bytes_per_pixel), static_cast<uint32_t>(info.width),
                         static_cast<uint32_t>(info.height));
    }
    RowConverter convert = bmp_row_converter(info.format, s->bytes_per_pixel);
    if (convert == nullptr) return rt::ERR_ILLEGAL;  // true colour on a palette screen
    RowTables tables{};
    MaskTables masks;
    if (!masks.build(info.format, info.masks, &tables)) return rt::ERR_BAD_FILE;

    ScreenLock lock;
    palette_install(info, tables.palette);
    BmpRowSource rows(source, info);
    result = rows.open();
    if (result == rt::ERR_NONE) result = convert_rows(&rows, info, convert, &tables, destination);
    if (s->pages[s->work_page] == s->visible_page) dirty_mark(0, s->height);
    return result;
}

ImageFileProblem bmp_probe(const std::string& name, int64_t* width, int64_t* height) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) return ImageFileProblem::missing;
    BmpInfo info;
    ImageFileProblem problem;
    bmp_header_read(file, &info, &problem);
    std::fclose(file);
    if (problem == ImageFileProblem::none) {
        *width = static_cast<int64_t>(info.width);
        *height = static_cast<int64_t>(info.height);
    }
    return problem;
}

}  // namespace gfx
