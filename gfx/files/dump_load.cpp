// The dump reader: raw bytes into an image buffer (header included) or into
// the work page, followed for the screen by the palette when the file has
// one.
#include <algorithm>

#include "gfx/files/dump_file.h"
#include "gfx/files/little_endian.h"
#include "gfx/image.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "runtime/runtime.h"

namespace gfx {
namespace {

constexpr size_t PALETTE_BYTES = 256 * 4;

// The header the data would install still describes no more than the
// buffer holds, also in the pixel size of the open screen, which every
// drawing operation uses for the image's rows.
bool header_fits(const ImageHeader* header, uint64_t capacity) {
    if (image_buffer_bytes(header) > capacity) return false;
    if (screen == nullptr) return true;
    uint64_t pixels = static_cast<uint64_t>(image_width(header)) * image_height(header);
    return 4 + pixels * static_cast<uint64_t>(screen->bytes_per_pixel) <= capacity;
}

int32_t load_into_image(ByteSource* source, uint32_t length, ImageHeader* destination) {
    uint64_t capacity = image_buffer_bytes(destination);
    size_t wanted = static_cast<size_t>(std::min<uint64_t>(length, capacity));

    // The header bytes come first: the image must still fit them before
    // anything is stored.
    size_t head_wanted = std::min<size_t>(wanted, 4);
    uint8_t head[4];
    size_t head_got = source->read(head, head_wanted);
    if (head_got < head_wanted && source->error()) return rt::ERR_BAD_FILE;
    ImageHeader next = *destination;
    std::copy(head, head + head_got, next.bytes);
    if (!header_fits(&next, capacity)) return rt::ERR_BAD_FILE;
    // A header of the older form (bpp 0) would take its pixel size from
    // whatever screen is open when the image is used, and a deeper screen
    // would then read and write past the block. It is stored with the pixel
    // size it was just checked against instead.
    if (image_bpp(&next) == 0) {
        image_header_set(&next, image_bytes_per_pixel(&next), image_width(&next), image_height(&next));
    }
    *destination = next;
    if (head_got < head_wanted) return rt::ERR_NONE;  // the file ends inside the header

    size_t rest = wanted - head_wanted;
    size_t got = source->read(image_pixels(destination), rest);
    if (got < rest && source->error()) return rt::ERR_BAD_FILE;
    return rt::ERR_NONE;
}

int32_t load_onto_screen(ByteSource* source, uint32_t length) {
    ScreenState* s = screen;
    ScreenLock lock;
    uint8_t* page = s->pages[s->work_page];
    uint64_t page_bytes = static_cast<uint64_t>(s->height) * static_cast<uint64_t>(s->pitch);
    size_t wanted = static_cast<size_t>(std::min<uint64_t>(length, page_bytes));
    size_t got = source->read(page, wanted);
    int32_t result = got < wanted && source->error() ? rt::ERR_BAD_FILE : rt::ERR_NONE;
    if (page == s->visible_page) dirty_mark(0, s->height);

    // The palette follows the bytes just loaded. A file that ends here
    // leaves the palette as it was.
    if (result == rt::ERR_NONE && !source->at_end()) {
        uint8_t bytes[PALETTE_BYTES];
        size_t n = source->read(bytes, sizeof bytes);
        for (size_t k = 0; k < n; ++k) {
            unsigned shift = 8 * (k % 4);
            uint32_t& entry = s->palette[k / 4];
            entry = (entry & ~(0xFFu << shift)) | (static_cast<uint32_t>(bytes[k]) << shift);
        }
        if (n > 0) palette_push();
    }
    return result;
}

}  // namespace

int32_t dump_load(ByteSource* source, int kind, ImageHeader* destination) {
    if (destination == nullptr && screen == nullptr) return rt::ERR_ILLEGAL;
    uint32_t length;
    if (kind == 0xFD) {
        uint8_t head[6];  // four ignored bytes, then the 16-bit length
        if (source->read(head, sizeof head) != sizeof head) return rt::ERR_BAD_FILE;
        length = le16_get(head + 4);
    } else {
        uint8_t head[4];
        if (source->read(head, sizeof head) != sizeof head) return rt::ERR_BAD_FILE;
        length = le32_get(head);
    }
    if (destination != nullptr) return load_into_image(source, length, destination);
    return load_onto_screen(source, length);
}

}  // namespace gfx
