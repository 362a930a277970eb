// A program of someone else's, built against the installed package: it runs
// without a display (the null driver) and checks what the library does for it
// through the public headers alone. Prints one line per fault and ends with
// "consumer: N checks, N failed"; exit code 0 only when none failed.
#include <softglaze/gfx/blit/blit.h>
#include <softglaze/gfx/drivers/driver.h>
#include <softglaze/gfx/files/image_load.h>
#include <softglaze/gfx/files/image_save.h>
#include <softglaze/gfx/image.h>
#include <softglaze/gfx/modes.h>
#include <softglaze/gfx/pixel_access.h>
#include <softglaze/gfx/screen.h>
#include <softglaze/gfx/text/console_edit.h>
#include <softglaze/gfx/text/keys.h>
#include <softglaze/gfx/text/vga_ports.h>
#include <softglaze/runtime/runtime.h>

#include <cstdio>

namespace {

int checks = 0, failed = 0;

void check(bool ok, const char* what) {
    ++checks;
    if (ok) return;
    ++failed;
    std::printf("consumer: wrong: %s\n", what);
}

// A 32-bit screen: an image blitted onto it, saved as a BMP and loaded back,
// text printed through the runtime's console and read back from its cells.
void true_colour() {
    gfx::screen_res(64, 32, 32, 2, gfx::ScreenFlags::no_display, 0);
    check(gfx::screen != nullptr && gfx::screen->driver == &gfx::null_driver, "a screen on the null driver");
    if (gfx::screen == nullptr) return;

    gfx::ImageHeader* square = gfx::image_create(8, 8, 0x123456);
    check(gfx::put_image(nullptr, 10, 5, square, gfx::SOURCE_WHOLE, 0, 0, 0, gfx::REL_ABSOLUTE, gfx::BLIT_COPY, 0,
                         nullptr) == 0,
          "put_image draws");
    check(gfx::pixel_get(nullptr, 17, 12) == 0x123456, "the square's last pixel");
    check(gfx::pixel_get(nullptr, 18, 12) == 0, "the screen beside it");

    check(gfx::image_save("consumer.bmp", nullptr, 0) == 0, "image_save writes the screen");
    int64_t width = 0, height = 0;
    check(gfx::bmp_probe("consumer.bmp", &width, &height) == gfx::ImageFileProblem::none && width == 64 &&
              height == 32,
          "bmp_probe reads its size");
    gfx::ImageHeader* copy = gfx::image_create(64, 32, 0xFFFFFF);
    check(gfx::image_load("consumer.bmp", copy) == 0, "image_load reads it back");
    check((gfx::pixel_get(copy, 10, 5) & 0xFFFFFF) == 0x123456 && (gfx::pixel_get(copy, 9, 5) & 0xFFFFFF) == 0,
          "the loaded picture");
    gfx::image_destroy(copy);
    gfx::image_destroy(square);

    rt::console_locate(2, 3, -1);
    rt::console_print("Hi", false);
    check(gfx::text_read_cell(3, 2, 0) == 'H' && gfx::text_read_cell(4, 2, 0) == 'i', "printed text in its cells");
    check(gfx::key_hit() == 0, "no key arrives without a window");
    check(gfx::mouse_get(nullptr, nullptr, nullptr, nullptr) == 1 && rt::error_get() == rt::ERR_ILLEGAL,
          "no mouse without a window");
}

// Mode 13: a palette entry written and read back through the VGA ports.
void palette_ports() {
    check(gfx::screen_mode(13, 8, 1, gfx::ScreenFlags::no_display, 0) == 0, "mode 13 opens");
    gfx::port_out(gfx::PORT_DAC_WRITE_INDEX, 5);
    for (int value : {10, 20, 30}) gfx::port_out(gfx::PORT_DAC_DATA, value);
    gfx::port_out(gfx::PORT_DAC_READ_INDEX, 5);
    const int red = gfx::port_in(gfx::PORT_DAC_DATA), green = gfx::port_in(gfx::PORT_DAC_DATA);
    check(red == 10 && green == 20 && gfx::port_in(gfx::PORT_DAC_DATA) == 30, "palette entry 5 read back");
}

}  // namespace

int main(int argc, char** argv) {
    rt::runtime_init(argc, argv);
    true_colour();
    palette_ports();
    std::printf("consumer: %d checks, %d failed\n", checks, failed);
    std::fflush(stdout);
    rt::program_end(failed == 0 ? 0 : 1);
}
