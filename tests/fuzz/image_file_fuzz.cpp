// Fuzz target for the image file readers and writers. Each input is written
// to a file and loaded, as an untrusted picture, into an image and onto
// screens of every storage format (8, 16 and 32 bits, and a 4-bit mode);
// what was loaded is then read pixel by pixel and saved as a BMP and as a
// dump, and those files are loaded again. Each load of the input is done
// once more from a memory block of exactly its bytes. Besides the
// sanitizers it checks:
//   - after a load the image header never describes more bytes than the
//     buffer was created with;
//   - a load from memory gives the result, the image bytes, the work page
//     and the palette that the load of the file gave;
//   - a dump of an image reloads byte for byte;
//   - a BMP of an image reloads to the same pixels (what a 24-bit or 8-bit
//     file keeps of them);
//   - a PNG or JPEG that the picture check (the Windows codec's) calls
//     damaged never loads (the check is no stricter than libpng and
//     libjpeg-turbo), and the check's verdict does not depend on the blocks
//     the bytes come in.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gfx/drivers/driver.h"
#include "gfx/files/image_load.h"
#include "gfx/files/image_save.h"
#include "gfx/files/byte_sink.h"
#include "gfx/files/picture_check.h"
#include "gfx/files/picture_info.h"
#include "gfx/files/picture_metadata.h"
#include "gfx/image.h"
#include "gfx/modes.h"
#include "gfx/pixel_access.h"
#include "gfx/screen.h"
#include "work_dir.h"

namespace {

std::string path(const char* name) { return fuzz::work_path(name); }

uint32_t le16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// The image the input is loaded into: the size the file names (as the tool
// creates its image from the size the BMP header parser reads) when it is a
// small one, otherwise one made up from the input's length.
void image_size(const std::string& file, const uint8_t* data, size_t size, uint32_t* width, uint32_t* height) {
    uint32_t w = 0, h = 0;
    int64_t bmp_w = 0, bmp_h = 0;
    if (size >= 2 && data[0] == 'B') {
        if (gfx::bmp_probe(file, &bmp_w, &bmp_h) == gfx::ImageFileProblem::none && bmp_w <= 256 && bmp_h <= 256) {
            w = static_cast<uint32_t>(bmp_w);
            h = static_cast<uint32_t>(bmp_h);
        }
    } else if (size >= 9 && data[0] == 0xFE) {
        w = le16(data + 5) >> 3;
        h = le16(data + 7);
    } else if (size >= 11 && data[0] == 0xFD) {
        w = le16(data + 7) >> 3;
        h = le16(data + 9);
    } else if (size >= 2) {
        gfx::PictureInfo info;
        if (gfx::picture_probe(file, &info) == gfx::ImageFileProblem::none && info.width <= 256 && info.height <= 256) {
            w = info.width;
            h = info.height;
        }
    }
    if (w < 1 || w > 256 || h < 1 || h > 256) {
        w = 1 + static_cast<uint32_t>(size % 61);
        h = 1 + static_cast<uint32_t>((size / 61) % 47);
    }
    // Now and then one row short, so that the refusal of files larger than
    // their destination is reached too.
    if (size % 7 == 3 && h > 1) --h;
    *width = w;
    *height = h;
}

struct ScreenKind {
    int mode;  // 0: a free-size screen of the size and depth below
    int width, height, depth;
};

const ScreenKind kScreens[] = {{0, 64, 48, 8}, {0, 64, 48, 16}, {0, 64, 48, 32}, {7, 0, 0, 4}};

bool open_screen(const ScreenKind& k) {
    if (k.mode != 0) {
        gfx::screen_mode(k.mode, 0, 1, gfx::ScreenFlags::no_display, 0);
    } else {
        gfx::screen_res(k.width, k.height, k.depth, 1, gfx::ScreenFlags::no_display, 0);
    }
    return gfx::screen != nullptr;
}

// Reads every pixel of the area, as a drawing operation would.
void read_area(gfx::ImageHeader* target, uint32_t width, uint32_t height) {
    volatile uint32_t sink = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            sink = sink ^ static_cast<uint32_t>(gfx::pixel_get(target, static_cast<float>(x), static_cast<float>(y)));
        }
    }
}

// The bits of a pixel that a BMP file keeps: an 8-bit file the index as
// far as the screen's depth holds it, a 24-bit file the colour.
uint32_t kept_bits() {
    switch (gfx::screen->bytes_per_pixel) {
        case 1: return gfx::screen->colour_mask;
        case 2: return 0xFFFF;
        default: return 0x00FFFFFF;
    }
}

uint32_t pixel_at(const gfx::ImageHeader* image, size_t i) {
    size_t bpp = static_cast<size_t>(gfx::screen->bytes_per_pixel);
    uint32_t v = 0;
    std::memcpy(&v, gfx::image_pixels(image) + i * bpp, bpp);
    return v;
}

void check_round_trips(gfx::ImageHeader* image, const gfx::ImageHeader& created, uint64_t capacity) {
    const gfx::ScreenState* s = gfx::screen;
    // Dump: the bytes the header describes, reloaded into a buffer made
    // like the image was (same size and header).
    uint64_t described = gfx::image_buffer_bytes(image);
    std::string dump = path("image.dmp");
    if (gfx::image_save(dump, image, static_cast<uint32_t>(described)) != 0) __builtin_trap();
    std::vector<uint8_t> copy(static_cast<size_t>(capacity), 0);
    std::memcpy(copy.data(), created.bytes, 4);
    auto* reloaded = reinterpret_cast<gfx::ImageHeader*>(copy.data());
    if (gfx::image_load(dump, reloaded) != 0) __builtin_trap();
    if (std::memcmp(copy.data(), image->bytes, static_cast<size_t>(described)) != 0) __builtin_trap();

    // BMP: only of an image in the screen's own pixel size.
    uint32_t w = gfx::image_width(image), h = gfx::image_height(image);
    if (gfx::image_bpp(image) != static_cast<uint32_t>(s->bytes_per_pixel) || w == 0 || h == 0) return;
    std::string bmp = path("image.bmp");
    if (gfx::image_save(bmp, image, 0) != 0) __builtin_trap();
    gfx::ImageHeader* back = gfx::image_create(static_cast<int32_t>(w), static_cast<int32_t>(h), 0);
    if (back == nullptr) return;
    if (gfx::image_load(bmp, back) != 0) __builtin_trap();
    uint32_t keep = kept_bits();
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
        if ((pixel_at(back, i) & keep) != (pixel_at(image, i) & keep)) __builtin_trap();
    }
    gfx::image_destroy(back);
}

// ---- Pictures through the codecs ----
// Pictures other than BMP files and dumps go through the picture codecs
// (natively libpng and libjpeg-turbo), and every image loaded is also saved
// as a PNG (which must reload to the same pixels, alpha included, on 16- and
// 32-bit screens) and as a JPEG (which must reload). The metadata reader
// reads each input; its blocks are written into the PNG and JPEG results
// (whose EXIF orientation must read back as the input's), and the EXIF
// reader, the thumbnail remover and the splicer also take the input's bytes
// as they are.

// The image saved as a PNG (alpha kept on 4-byte screens) and as a JPEG,
// with the input's metadata, and loaded again.
void check_picture_saves(gfx::ImageHeader* image, const gfx::PictureMetadata& metadata) {
    const gfx::ScreenState* s = gfx::screen;
    uint32_t w = gfx::image_width(image), h = gfx::image_height(image);
    if (gfx::image_bpp(image) != static_cast<uint32_t>(s->bytes_per_pixel) || w == 0 || h == 0) return;
    gfx::SaveOptions options;
    options.alpha = s->bytes_per_pixel == 4;
    options.metadata = &metadata;
    // EXIF goes into both formats when it fits a JPEG segment.
    const bool exif_fits = std::any_of(metadata.blocks.begin(), metadata.blocks.end(), [](const gfx::MetadataBlock& b) {
        return b.kind == gfx::MetadataKind::exif && b.data.size() <= 65527;
    });
    for (const char* name : {"image.png", "image.jpg"}) {
        std::string file = path(name);
        if (gfx::image_save(file, image, 0, options) != 0) __builtin_trap();
        gfx::ImageHeader* back = gfx::image_create(static_cast<int32_t>(w), static_cast<int32_t>(h), 0);
        if (back == nullptr) return;
        int32_t loaded = gfx::image_load(file, back);
        // A palette screen refuses the true-colour result.
        if (loaded != (s->bytes_per_pixel == 1 ? 1 : 0)) __builtin_trap();
        if (loaded == 0 && gfx::image_width(back) != w) __builtin_trap();
        if (loaded == 0 && name[6] == 'p' && std::memcmp(gfx::image_pixels(back), gfx::image_pixels(image),
                                                          static_cast<size_t>(w) * h * s->bytes_per_pixel) != 0) {
            __builtin_trap();  // the PNG did not keep the pixels
        }
        gfx::image_destroy(back);
        gfx::PictureMetadata carried;
        if (!gfx::picture_metadata_read(file, &carried)) __builtin_trap();
        if (exif_fits && carried.orientation != metadata.orientation) __builtin_trap();
    }
}

bool to_nowhere(void* count, const void*, size_t bytes) {
    *static_cast<size_t*>(count) += bytes;
    return true;
}

// The input's bytes as an EXIF block, and passed through the splicers.
void check_metadata_on_raw_bytes(const uint8_t* data, size_t size, const gfx::PictureMetadata& metadata) {
    std::vector<uint8_t> copy(data, data + size);
    gfx::exif_orientation(copy.data(), copy.size());
    gfx::exif_drop_thumbnail(copy.data(), copy.size());
    gfx::exif_orientation(copy.data(), copy.size());
    for (gfx::PictureFormat format : {gfx::PictureFormat::png, gfx::PictureFormat::jpeg}) {
        size_t written = 0;
        gfx::ByteSink out = gfx::ByteSink::of_function(to_nowhere, &written);
        gfx::MetadataSplicer splicer(&out, metadata, format);
        gfx::ByteSink sink = splicer.sink();
        for (size_t at = 0; at < size; at += 97) sink.write(data + at, std::min<size_t>(97, size - at));
        if (!splicer.finish() || written < size) __builtin_trap();  // every byte passes on
    }
}

// ---- The picture check ----
// The input checked as a PNG and as a JPEG, whole and in blocks of a size
// the input chooses: the same verdict, ending on the same byte. The verdict
// on the input as its signature names it.
gfx::PictureVerdict check_picture(const uint8_t* data, size_t size) {
    const size_t block = 1 + (size > 0 ? data[size / 2] % 17 : 0);
    for (gfx::PictureFormat format : {gfx::PictureFormat::png, gfx::PictureFormat::jpeg}) {
        gfx::PictureCheck whole(format), blocks(format);
        whole.follow(0, data, size);
        whole.end();
        for (size_t at = 0; at < size; at += block) blocks.follow(at, data + at, std::min(block, size - at));
        blocks.end();
        if (whole.verdict() != blocks.verdict() || whole.next() != blocks.next() || whole.next() > size) {
            __builtin_trap();
        }
    }
    return gfx::picture_check_bytes(data, size);
}

// The work page and the palette, to compare a load from memory with the
// load of the file or to put them back as they were before it.
struct ScreenBytes {
    std::vector<uint8_t> page;
    std::vector<uint32_t> palette;

    static ScreenBytes take() {
        const gfx::ScreenState* s = gfx::screen;
        const uint8_t* page = s->pages[s->work_page];
        return {std::vector<uint8_t>(page, page + static_cast<size_t>(s->height) * static_cast<size_t>(s->pitch)),
                std::vector<uint32_t>(s->palette, s->palette + 256)};
    }
    void put_back() const {
        std::copy(page.begin(), page.end(), gfx::screen->pages[gfx::screen->work_page]);
        std::copy(palette.begin(), palette.end(), gfx::screen->palette);
    }
    bool operator==(const ScreenBytes& other) const { return page == other.page && palette == other.palette; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::work_dir_make("sg_image_fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input = path("input");
    if (std::FILE* f = std::fopen(input.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        std::abort();
    }
    uint32_t w, h;
    image_size(input, data, size, &w, &h);
    gfx::PictureMetadata metadata;
    if (!gfx::picture_metadata_read_memory(data != nullptr ? data : reinterpret_cast<const uint8_t*>(""), size, &metadata)) {
        __builtin_trap();
    }
    check_metadata_on_raw_bytes(data, size, metadata);
    const bool damaged = check_picture(data, size) == gfx::PictureVerdict::damaged;
    // The input in a block of exactly its size, never null.
    std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
    if (size > 0) std::memcpy(block.get(), data, size);

    for (const ScreenKind& kind : kScreens) {
        if (!open_screen(kind)) std::abort();
        const gfx::ScreenState* s = gfx::screen;

        // Into an image.
        gfx::ImageHeader* image = gfx::image_create(static_cast<int32_t>(w), static_cast<int32_t>(h), 0);
        if (image == nullptr) std::abort();
        uint64_t capacity = 4 + static_cast<uint64_t>(w) * h * static_cast<uint64_t>(s->bytes_per_pixel);
        const gfx::ImageHeader created = *image;
        int32_t loaded = gfx::image_load(input, image);
        if (damaged && loaded == 0) __builtin_trap();  // the check is stricter than the codec
        gfx::ImageHeader* from_memory = gfx::image_create(static_cast<int32_t>(w), static_cast<int32_t>(h), 0);
        if (from_memory == nullptr) std::abort();
        if (gfx::image_load_memory(block.get(), size, from_memory) != loaded ||
            std::memcmp(from_memory->bytes, image->bytes, static_cast<size_t>(capacity)) != 0) {
            __builtin_trap();  // memory and file loads differ
        }
        gfx::image_destroy(from_memory);
        uint64_t pixels = static_cast<uint64_t>(gfx::image_width(image)) * gfx::image_height(image);
        if (gfx::image_buffer_bytes(image) > capacity ||
            4 + pixels * static_cast<uint64_t>(s->bytes_per_pixel) > capacity) {
            __builtin_trap();  // the header now describes more than the buffer holds
        }
        read_area(image, gfx::image_width(image), gfx::image_height(image));
        if (loaded == 0) {
            check_round_trips(image, created, capacity);
            check_picture_saves(image, metadata);
        }
        gfx::image_destroy(image);

        // Onto the screen, from the file and from memory, then the screen
        // saved both ways.
        const ScreenBytes before = ScreenBytes::take();
        int32_t shown = gfx::image_load(input, nullptr);
        if (damaged && shown == 0) __builtin_trap();
        const ScreenBytes after = ScreenBytes::take();
        before.put_back();
        if (gfx::image_load_memory(block.get(), size, nullptr) != shown || !(ScreenBytes::take() == after)) {
            __builtin_trap();
        }
        read_area(nullptr, std::min<uint32_t>(w, static_cast<uint32_t>(s->width)),
                  std::min<uint32_t>(h, static_cast<uint32_t>(s->height)));
        gfx::image_save(path("screen.bmp"), nullptr, 0);
        gfx::image_save(path("screen.dmp"), nullptr, static_cast<uint32_t>(s->height * s->pitch));
        gfx::image_load(path("screen.dmp"), nullptr);
    }
    gfx::screen_close();
    return 0;
}
