// palette: a picture drawn once on an 8-bit screen and animated only by
// changing its palette, the way programs for VGA cards did: entry numbers
// go to port 0x3C8, colours (red, green, blue, 0 to 63 each) to port 0x3C9,
// and a read of port 0x3DA waits for the display's next frame.
//
// Rings around the centre use entries 1 to 192. Entry 1 + i shows step
// i + phase of a rainbow of 192 steps, and the phase falls by one each
// frame, so the colours flow outwards. Any key ends.
#include <softglaze/gfx/modes.h>
#include <softglaze/gfx/pixel_access.h>
#include <softglaze/gfx/screen.h>
#include <softglaze/gfx/text/keys.h>
#include <softglaze/gfx/text/vga_ports.h>
#include <softglaze/runtime/runtime.h>

#include <cmath>

namespace {

constexpr int RAMP_LENGTH = 192;  // palette entries 1 .. 192
constexpr int LEG = RAMP_LENGTH / 6;

// Step `step` of a rainbow of six legs (red, yellow, green, cyan, blue,
// magenta and back to red), each moving one component by 2 per step.
void rainbow(int step, int rgb[3]) {
    const int leg = step / LEG, up = (step % LEG) * 64 / LEG, down = 63 - up;
    const int legs[6][3] = {{63, up, 0}, {down, 63, 0}, {0, 63, up}, {0, down, 63}, {up, 0, 63}, {63, 0, down}};
    for (int c = 0; c < 3; ++c) rgb[c] = legs[leg][c];
}

}  // namespace

int main(int argc, char** argv) {
    rt::runtime_init(argc, argv);
    gfx::window_title("Palette");
    if (gfx::screen_mode(13, 8, 1, 0, 0) != 0) rt::program_end(1);  // 320 x 200, 256 colours

    // Drawn once: each pixel's entry follows its distance from the centre.
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const int ring = static_cast<int>(std::sqrt(double((x - 160) * (x - 160) + (y - 100) * (y - 100))));
            gfx::pixel_set(nullptr, x, y, 1 + ring * 3 % RAMP_LENGTH, gfx::REL_ABSOLUTE, 0);
        }
    }

    for (int phase = 0; !gfx::key_hit(); phase = (phase + RAMP_LENGTH - 1) % RAMP_LENGTH) {
        gfx::port_in(gfx::PORT_INPUT_STATUS);  // waits for the next frame
        // Held across the 576 writes, the screen lock keeps the display from
        // showing a frame with half of the entries changed.
        gfx::ScreenLock lock;
        gfx::port_out(gfx::PORT_DAC_WRITE_INDEX, 1);
        for (int i = 0; i < RAMP_LENGTH; ++i) {
            int rgb[3];
            rainbow((i + phase) % RAMP_LENGTH, rgb);
            for (int c = 0; c < 3; ++c) gfx::port_out(gfx::PORT_DAC_DATA, rgb[c]);
        }
    }
    rt::program_end(0);
}
