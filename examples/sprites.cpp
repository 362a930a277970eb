// sprites: images drawn over a background in three ways: a ball whose
// corners are transparent, a glass pane blended in by alpha, and the ball's
// shadow through a blend function of the program's own. Each frame is drawn
// on page 1 while page 0 is shown, then page_copy shows it whole, so no
// frame is ever seen half drawn.
//
// The arrow keys move the ball, the mouse moves the glass; Escape ends.
#include <softglaze/gfx/blit/blit.h>
#include <softglaze/gfx/image.h>
#include <softglaze/gfx/modes.h>
#include <softglaze/gfx/pages.h>
#include <softglaze/gfx/pixel_access.h>
#include <softglaze/gfx/text/keys.h>
#include <softglaze/runtime/runtime.h>

#include <algorithm>
#include <cstdint>

namespace {

constexpr int WIDTH = 320, HEIGHT = 240, BALL = 32, GLASS = 48, STEP = 8;
// Keys without a character arrive as their scancode * 256 + 255.
constexpr int KEY_UP = 0x48FF, KEY_LEFT = 0x4BFF, KEY_RIGHT = 0x4DFF, KEY_DOWN = 0x50FF, KEY_ESCAPE = 27;
// On a 32-bit screen colours are 0xRRGGBB, and 0xFF00FF is the mask colour
// that transparent blits leave out.
constexpr uint32_t MASK = 0xFF00FF;

// The shadow: the background at half brightness wherever the ball is.
uint32_t shade(uint32_t ball, uint32_t background) {
    return (ball & 0xFFFFFF) == MASK ? background : (background >> 1) & 0x7F7F7F;
}

// Draws with the put_image call every sprite here uses: the whole image,
// its top left corner at (x, y).
void draw(const gfx::ImageHeader* image, int x, int y, gfx::PutMode mode, int alpha = 0,
          gfx::BlendFunction blend = nullptr) {
    gfx::put_image(nullptr, x, y, image, gfx::SOURCE_WHOLE, 0, 0, 0, gfx::REL_ABSOLUTE, mode, alpha, blend);
}

}  // namespace

int main(int argc, char** argv) {
    rt::runtime_init(argc, argv);
    gfx::window_title("Sprites");
    gfx::screen_res(WIDTH, HEIGHT, 32, 2, 0, 0);  // two pages
    if (rt::error_get() != 0) rt::program_end(1);
    gfx::page_set(1, 0);  // draw on page 1, show page 0

    gfx::ImageHeader* background = gfx::image_create(WIDTH, HEIGHT, 0);
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x)
            gfx::pixel_set(background, x, y, (x / 32 + y / 32) % 2 ? 0x586878 : 0x303848, gfx::REL_ABSOLUTE, 0);
    gfx::ImageHeader* ball = gfx::image_create(BALL, BALL, MASK);  // all transparent, then a disc
    for (int y = 0; y < BALL; ++y)
        for (int x = 0; x < BALL; ++x)
            if ((2 * x - 31) * (2 * x - 31) + (2 * y - 31) * (2 * y - 31) <= 32 * 32)
                gfx::pixel_set(ball, x, y, 0xFFB000, gfx::REL_ABSOLUTE, 0);
    gfx::ImageHeader* glass = gfx::image_create(GLASS, GLASS, 0x40C0FF);

    int ball_x = 40, ball_y = 100, glass_x = 240, glass_y = 60;
    for (;;) {
        while (gfx::key_hit()) {
            switch (gfx::key_wait()) {
                case KEY_LEFT: ball_x = std::max(ball_x - STEP, 0); break;
                case KEY_RIGHT: ball_x = std::min(ball_x + STEP, WIDTH - BALL); break;
                case KEY_UP: ball_y = std::max(ball_y - STEP, 0); break;
                case KEY_DOWN: ball_y = std::min(ball_y + STEP, HEIGHT - BALL); break;
                case KEY_ESCAPE:
                case gfx::KEY_CLOSE_REQUEST: rt::program_end(0);
            }
        }
        int mouse_x, mouse_y;
        if (gfx::mouse_get(&mouse_x, &mouse_y, nullptr, nullptr) == 0) {  // 1 while it is outside
            glass_x = mouse_x;
            glass_y = mouse_y;
        }

        draw(background, 0, 0, gfx::BLIT_COPY);
        draw(ball, ball_x + 6, ball_y + 6, gfx::BLIT_CUSTOM, 0, shade);
        draw(ball, ball_x, ball_y, gfx::BLIT_TRANSPARENT);
        draw(glass, glass_x - GLASS / 2, glass_y - GLASS / 2, gfx::BLIT_ALPHA, 128);
        rt::console_locate(30, 1, -1);
        rt::console_print(" arrows: ball   mouse: glass   Esc: end", false);
        gfx::page_copy(1, 0);
        rt::sleep_ms(15);
    }
}
