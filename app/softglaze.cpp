// The Softglaze tool: start-up and logo, the one-key prompt, the blur and
// the output file.
#include "app/softglaze.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/blur_stream.h"
#include "app/box_blur.h"
#include "app/builtin_logo.h"
#include "app/problems.h"
#include "app/progress_bar.h"
#include "gfx/blit/blit.h"
#include "gfx/files/image_load.h"
#include "gfx/files/image_save.h"
#include "gfx/files/picture_file.h"
#include "gfx/files/picture_metadata.h"
#include "gfx/image.h"
#include "gfx/modes.h"
#include "gfx/pages.h"
#include "gfx/pixel_access.h"
#include "gfx/pixel_format.h"
#include "gfx/screen.h"
#include "gfx/text/keys.h"
#include "runtime/runtime.h"

namespace softglaze {

int32_t loaded_width = 0;
int32_t loaded_height = 0;

namespace {

const char* const kAccepted[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "\x1b"};
const std::string kEscape = "\x1b";
// The two characters of the close request's key text: the mark of an
// extended key, then its code.
const std::string kExtended(1, '\xFF');
const std::string kCloseSecond(1, static_cast<char>(gfx::KEY_CLOSE_REQUEST >> 8));

// The text rows the message takes: the logo's bottom line, which it covers.
constexpr int MESSAGE_ROW = 5;
constexpr int MESSAGE_ROWS = 2;

// What the picture's headers say, or why it cannot be blurred.
Problem picture_facts(const std::string& name, gfx::PictureInfo* info) {
    Problem problem = problem_of(gfx::picture_probe(name, info), info->format);
    if (problem != Problem::none) return problem;
    if (result_format(info->format) == gfx::PictureFormat::unknown) return Problem::not_picture;
    if (info->width == 0 || info->height == 0) return Problem::damaged;  // no pixel to blur
    return Problem::none;
}

// The usual extension of a format the tool writes.
const char* usual_extension(gfx::PictureFormat format) {
    switch (format) {
        case gfx::PictureFormat::png: return "png";
        case gfx::PictureFormat::jpeg: return "jpg";
        case gfx::PictureFormat::tiff: return "tif";
        default: return "bmp";
    }
}

int32_t clamped(int64_t size) { return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX)); }

// The end of a blur: Escape ends the tool, a failure is said in the window.
void unless_finished(BlurEnd end, Problem problem) {
    if (end == BlurEnd::escaped) rt::program_end(0);
    if (end == BlurEnd::failed) tell_and_end(problem_message(problem));
}

// Blurs the picture from file to file. Never returns.
[[noreturn]] void blur_streaming(const std::string& name, const std::string& saved, int radius,
                                 const ProgressReport& progress) {
    Problem problem = Problem::none;
    const BlurEnd end = blur_stream(name, saved, radius, &problem, &progress);
    unless_finished(end, problem);
    rt::program_end(0);
}

}  // namespace

gfx::ImageHeader* load_bmp_file(const std::string& name, int32_t* result) {
    int64_t width = 0, height = 0;
    gfx::bmp_probe(name, &width, &height);
    // Sizes beyond an image's limits still fit the counters; image_create
    // refuses them.
    loaded_width = clamped(width);
    loaded_height = clamped(height);
    gfx::ImageHeader* image = gfx::image_create(loaded_width, loaded_height, gfx::DEFAULT_COLOUR);
    int32_t loading = gfx::image_load(name, image);
    if (result != nullptr) *result = loading;
    return image;
}

void logo_draw(const std::string& name) {
    int32_t loading;
    gfx::ImageHeader* logo = load_bmp_file(name, &loading);
    if (loading != rt::ERR_NONE) {
        // The built-in logo is made for the window: an image of the window's
        // size holds it.
        gfx::image_destroy(logo);
        logo = gfx::image_create(SCREEN_WIDTH, SCREEN_HEIGHT, gfx::DEFAULT_COLOUR);
        if (logo != nullptr && gfx::image_load_memory(builtin_logo_bmp, builtin_logo_bmp_size, logo) != rt::ERR_NONE) {
            gfx::image_destroy(logo);
            return;  // only short of memory: nothing is drawn
        }
    }
    gfx::put_image(nullptr, 0, 0, logo, gfx::SOURCE_WHOLE, 0, 0, 0, gfx::REL_ABSOLUTE, gfx::BLIT_COPY, -1,
                   nullptr);
    gfx::image_destroy(logo);  // its pixels are on the page now
}

void start_up() {
    gfx::window_title(WINDOW_TITLE);
    gfx::screen_res(SCREEN_WIDTH, SCREEN_HEIGHT, 32, 2, 0, 0);
    logo_draw(rt::exe_dir() + LOGO_PATH);
    gfx::page_copy(-1, -1);
    rt::console_colour(static_cast<int32_t>(TEXT_FOREGROUND), static_cast<int32_t>(TEXT_BACKGROUND));
}

std::string prompt_for_key() {
    std::string key;
    for (;;) {
        rt::console_locate(1, 1, -1);
        rt::console_print(" ", true);
        gfx::page_copy(-1, -1);
        const std::string previous = key;
        key = rt::console_read_chars(1);
        if (key.empty()) return kEscape;  // the text console's input ended: nothing more will come
        rt::console_locate(1, 1, -1);
        rt::console_print(key, true);
        gfx::page_copy(-1, -1);
        // The close box and Alt+F4 end the tool as Escape does.
        if (previous == kExtended && key == kCloseSecond) return kEscape;
        int matches = 0;
        for (const char* accepted : kAccepted) matches += rt::str_compare(key, accepted) == 0;
        if (matches != 0) return key;
    }
}

std::string output_name(const std::string& input, int radius, gfx::PictureFormat written, bool keep_extension) {
    const size_t slash = input.find_last_of("/\\");
    const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = input.rfind('.');
    if (dot != std::string::npos && dot < name_start) dot = std::string::npos;  // a dot of a folder's name
    const std::string stem = input.substr(0, dot);
    std::string extension = dot != std::string::npos ? input.substr(dot + 1) : std::string();
    if (!keep_extension || extension.empty()) extension = usual_extension(written);
    return stem + "_sg_" + rt::str_trim(rt::str_from_int(radius)) + "." + extension;
}

gfx::PictureFormat result_format(gfx::PictureFormat format) {
    switch (format) {
        case gfx::PictureFormat::unknown:
        case gfx::PictureFormat::dump: return gfx::PictureFormat::unknown;
        case gfx::PictureFormat::bmp: return format;
        case gfx::PictureFormat::png:
        case gfx::PictureFormat::jpeg:
        case gfx::PictureFormat::tiff:
            if (gfx::picture_writer(format) != nullptr) return format;
            return gfx::PictureFormat::png;
        default: return gfx::PictureFormat::png;  // GIF's colours, and formats the system only reads
    }
}

void show_message(const char* message) {
    gfx::ScreenState* s = gfx::screen;
    if (s == nullptr) return;  // no window to say it in
    // A blank band over the logo's bottom line, the message centred in its
    // first row. Filling the last cell of the grid would scroll only at the
    // next print, and there is none.
    const std::string blank(static_cast<size_t>(s->text_cols), ' ');
    for (int row = MESSAGE_ROW; row < MESSAGE_ROW + MESSAGE_ROWS && row <= s->text_rows; ++row) {
        rt::console_locate(row, 1, -1);
        rt::console_print(blank, false);
    }
    int length = static_cast<int>(std::strlen(message));
    rt::console_locate(MESSAGE_ROW, std::max(1, (s->text_cols - length) / 2 + 1), -1);
    rt::console_print(message, false);
    gfx::page_copy(-1, -1);
}

void tell_and_end(const char* message) {
    if (gfx::screen != nullptr) {
        show_message(message);
        rt::console_read_chars(1);  // any key, or the close box
    }
    rt::program_end(0);
}

void run(int argc, char** argv) {
    rt::runtime_init(argc, argv);
    start_up();

    std::string key = prompt_for_key();
    if (key == kEscape) rt::program_end(0);
    int radius = static_cast<int>(rt::str_to_number(key));
    if (rt::str_length(rt::str_trim(rt::command_line(-1))) == 0) rt::program_end(0);

    const std::string name = rt::command_line(-1);
    gfx::PictureInfo info;
    Problem problem = picture_facts(name, &info);
    if (problem != Problem::none) tell_and_end(problem_message(problem));
    loaded_width = clamped(info.width);
    loaded_height = clamped(info.height);
    // The result: the picture's format where the system writes it, else PNG;
    // transparency kept and blurred by the alpha rule (JPEG has none); the
    // camera's metadata and colour profile carried where the format holds
    // them.
    gfx::SaveOptions options;
    options.format = result_format(info.format);
    options.alpha = info.alpha && options.format != gfx::PictureFormat::jpeg;
    const std::string saved = output_name(name, radius, options.format, options.format == info.format);
    gfx::PictureMetadata metadata;
    if (gfx::picture_metadata_read(name, &metadata)) options.metadata = &metadata;
    ProgressBar bar;
    const ProgressReport progress = bar.report();

    // Both images, or a BMP goes from file to file; other pictures need
    // the images.
    gfx::ImageHeader* input = gfx::image_create(loaded_width, loaded_height, gfx::DEFAULT_COLOUR);
    gfx::ImageHeader* output = input != nullptr ? gfx::image_create(loaded_width, loaded_height, gfx::DEFAULT_COLOUR)
                                                : nullptr;
    if (output == nullptr) {
        gfx::image_destroy(input);
        if (info.format != gfx::PictureFormat::bmp) tell_and_end(problem_message(Problem::too_large));
        blur_streaming(name, saved, radius, progress);
    }
    int32_t loading = gfx::image_load(name, input);
    if (loading != rt::ERR_NONE) {
        tell_and_end(problem_message(loading == rt::ERR_FILE_NOT_FOUND ? Problem::missing : Problem::damaged));
    }
    problem = Problem::none;
    const BlurEnd end =
        box_blur(input, output, loaded_width, loaded_height, radius, &progress, &problem, options.alpha);
    unless_finished(end, problem);

    // The file takes its name only when complete: a failed save leaves none.
    if (gfx::image_save(saved, output, 0, options) != rt::ERR_NONE) {
        tell_and_end(problem_message(Problem::cannot_write));
    }
    gfx::image_destroy(input);
    gfx::image_destroy(output);
    rt::program_end(0);
}

}  // namespace softglaze
