// hello: a numbered screen mode, text in colour in each of the three
// built-in fonts, and a line typed by the user read and echoed back.
//
// Mode 18 is 640 x 480 with 256 colours and an 80 x 30 text grid of 8 x 16
// cells. While the screen is open the runtime's console (console_print,
// console_colour) writes into it; text_width changes the grid, and with it
// the font. A key moves on from each "Press a key"; Escape or the close box
// there ends the program at once.
#include <softglaze/gfx/modes.h>
#include <softglaze/gfx/text/console_edit.h>
#include <softglaze/gfx/text/keys.h>
#include <softglaze/runtime/runtime.h>

#include <string>

namespace {

// Colours are palette entries on an 8-bit screen: the first 16 of the
// default palette are the classic ones (1 blue, 7 grey, 14 yellow, 15 white).
void say(const std::string& text, int foreground, int background) {
    rt::console_colour(foreground, background);
    rt::console_print(text, true);
}

void wait_for_key() {
    const int key = gfx::key_wait();
    if (key == 27 || key == gfx::KEY_CLOSE_REQUEST) rt::program_end(0);
}

// A title, the 16 first colours as numbered swatches, and the font's
// characters 32 to 255 (code page 437) in rows of 32.
void show(const std::string& font) {
    say(" Hello from Softglaze, in the " + font + " font ", 14, 1);
    for (int colour = 0; colour < 16; ++colour) {
        const std::string number = std::to_string(colour);
        rt::console_colour(colour < 7 ? 15 : 0, colour);  // white on the dark ones
        rt::console_print(std::string(3 - number.size(), ' ') + number + " ", false);
    }
    say("", 7, 0);
    for (int row = 1; row < 8; ++row) {
        std::string characters;
        for (int c = row * 32; c < row * 32 + 32; ++c) characters += {static_cast<char>(c), ' '};
        say(characters, 11, 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    rt::runtime_init(argc, argv);
    gfx::window_title("Hello");
    if (gfx::screen_mode(18, 8, 1, 0, 0) != 0) {
        rt::console_print("hello: no screen could be opened", true);
        rt::program_end(1);
    }

    show("8 x 16");
    say("Press a key for the 8 x 14 font.", 7, 0);
    wait_for_key();

    gfx::text_width(80, 34);  // 480 / 34 = 14 pixels per row: the 8 x 14 font
    show("8 x 14");
    say("Press a key for the 8 x 8 font.", 7, 0);
    wait_for_key();

    gfx::text_width(80, 60);  // 8 pixels per row: the 8 x 8 font
    show("8 x 8");
    const std::string prompt = "What is your name";
    std::string name;
    rt::console_colour(15, 0);
    gfx::text_line_input(&prompt, &name, 0, 0, 1, 1);  // prints "? ", reads up to Enter
    say("Hello, " + name + "!", 10, 0);
    say("Press a key to end.", 7, 0);
    wait_for_key();
    rt::program_end(0);
}
