// viewer: shows the BMP file named on the command line until a key is
// pressed, on a screen of the picture's size, or scaled down to fit in
// 800 x 600 at the same shape. Any BMP the library reads will do (1 to 32
// bits per pixel, palettes, bit masks, run-length compressed, bottom-up or
// top-down): image_load turns it into the screen's pixel format.
//
//   viewer picture.bmp
#include <softglaze/gfx/blit/blit.h>
#include <softglaze/gfx/files/image_load.h>
#include <softglaze/gfx/image.h>
#include <softglaze/gfx/modes.h>
#include <softglaze/gfx/pixel_access.h>
#include <softglaze/gfx/text/keys.h>
#include <softglaze/runtime/runtime.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

constexpr int64_t MAX_WIDTH = 800, MAX_HEIGHT = 600;

// Back in the text console (mode 0), where the message stays to be read.
[[noreturn]] void fail(const std::string& why) {
    gfx::screen_mode(0, 0, 0, 0, 0);
    rt::console_print("viewer: " + why, true);
    rt::program_end(1);
}

// Copies the rectangle (x1, y1)-(x2, y2) of `source` to (x, y) of `target`
// (null: the screen).
void copy(gfx::ImageHeader* target, int x, int y, const gfx::ImageHeader* source, int x1, int y1, int x2,
          int y2) {
    gfx::put_image(target, x, y, source, x1, y1, x2, y2, gfx::REL_ABSOLUTE, gfx::BLIT_COPY, 0, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    rt::runtime_init(argc, argv);
    const std::string name = rt::command_line(-1);  // every argument: a path may hold spaces
    if (name.empty()) fail("usage: viewer picture.bmp");
    int64_t width = 0, height = 0;
    if (gfx::bmp_probe(name, &width, &height) != gfx::ImageFileProblem::none || width < 1 || height < 1)
        fail("cannot read " + name);
    if (width > gfx::IMAGE_MAX_WIDTH || height > gfx::IMAGE_MAX_HEIGHT) fail(name + " is too large");

    const double scale = std::min({1.0, double(MAX_WIDTH) / width, double(MAX_HEIGHT) / height});
    const int screen_width = std::max(1L, std::lround(width * scale));
    const int screen_height = std::max(1L, std::lround(height * scale));
    gfx::window_title(name.substr(name.find_last_of("/\\") + 1));
    gfx::screen_res(screen_width, screen_height, 32, 1, 0, 0);
    if (rt::error_get() != 0) fail("no screen could be opened");

    // The picture comes in the screen's pixel format, whatever the file's.
    gfx::ImageHeader* picture = gfx::image_create(int(width), int(height), 0);
    if (picture == nullptr || gfx::image_load(name, picture) != 0) fail("cannot load " + name);

    // Scaled by picking the nearest pixels: first a column of the picture
    // for each screen column, then a row of those for each screen row.
    gfx::ImageHeader* columns = gfx::image_create(screen_width, int(height), 0);
    if (columns == nullptr) fail("not enough memory for " + name);
    for (int x = 0; x < screen_width; ++x) {
        const int from = int((2 * x + 1) * width / (2 * screen_width));
        copy(columns, x, 0, picture, from, 0, from, int(height) - 1);
    }
    for (int y = 0; y < screen_height; ++y) {
        const int from = int((2 * y + 1) * height / (2 * screen_height));
        copy(nullptr, 0, y, columns, 0, from, screen_width - 1, from);
    }

    gfx::key_wait();
    rt::program_end(0);
}
