// Softglaze: opens a 150 x 50 window, shows the logo (a file beside the
// program, or the one built into it), asks for a blur radius by one key,
// box-blurs the picture named on the command line (a BMP file, or any
// picture the system's codecs read: PNG, JPEG, GIF, TIFF, ...) and saves
// the result beside it as <stem>_sg_<digit>.<extension>, in the picture's
// format where the system writes it, else as a PNG. A BMP that no image can
// hold is blurred from file to file, a row at a time. Long work shows a
// progress bar. A picture it cannot read, or a result it cannot write, is
// said in the window instead; no wrong file is left. Every way out ends the
// process with code 0.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/files/picture_info.h"

namespace gfx {
struct ImageHeader;
}

namespace softglaze {

// Width and height read from the headers of the last file given to
// load_bmp_file (0 when they could not be read).
extern int32_t loaded_width;
extern int32_t loaded_height;

// The tool's fixed values.
constexpr const char* WINDOW_TITLE = "Softglaze";
constexpr int SCREEN_WIDTH = 150;
constexpr int SCREEN_HEIGHT = 50;
constexpr uint32_t TEXT_FOREGROUND = 0xFFFFFF;
constexpr uint32_t TEXT_BACKGROUND = 0x0245D0;
constexpr const char* LOGO_PATH = "/res/logo.bmp";  // under the executable's directory; replaces the built-in logo

// Reads the width and height from the file's headers (top-down and OS/2
// files included), creates an image of that size and loads the file into it
// (onto the screen when no image could be made). Returns the image or null,
// and through `result` (may be null) the result of image_load.
gfx::ImageHeader* load_bmp_file(const std::string& name, int32_t* result = nullptr);

// Draws the logo at the top left of the work page: the picture file `name`
// when it loads whole (image_load's result 0), else the logo built into
// the program.
void logo_draw(const std::string& name);

// Opens the screen and draws the logo (res/logo.bmp beside the program, or
// the built-in one): the start-up phase.
void start_up();

// Shows a blank cell, waits for one character, shows it, until the text is
// "1".."9" or Escape (27). Returns that text; Escape also for a request to
// close the window (the close box, Alt+F4).
std::string prompt_for_key();

// The result's name: the input's folder and file name without its
// extension (the characters after the file name's last dot, when it has
// one), then "_sg_" and the radius, then a dot and the input's extension
// when `keep_extension` (the result is in the input's format) and the
// input has one, else the usual extension of `written` (bmp, png, jpg,
// tif). photo.bmp with 3 gives photo_sg_3.bmp, noext gives noext_sg_3.bmp,
// picture.bitmap gives picture_sg_3.bitmap.
std::string output_name(const std::string& input, int radius, gfx::PictureFormat written = gfx::PictureFormat::bmp,
                        bool keep_extension = true);

// The format the result of a picture of `format` is written in: the same
// where this system writes it (BMP always; PNG, JPEG and TIFF through its
// codecs), else PNG. A format the tool does not blur (a dump): unknown.
gfx::PictureFormat result_format(gfx::PictureFormat format);

// Shows `message` in the window in the prompt's colours, centred in a blank
// band over the logo's bottom line.
void show_message(const char* message);

// show_message, then waits for any key or the close box and ends the
// process with code 0.
[[noreturn]] void tell_and_end(const char* message);

// The whole tool; never returns.
[[noreturn]] void run(int argc, char** argv);

}  // namespace softglaze
