// Fuzz target for the streamed blur: blur_stream, and the tool's in-memory
// path (bmp_probe, two images, image_load, box_blur, image_save) on the same
// picture. An input is
//   byte 0    the radius: 0x00..0xEF give 1 + byte % 9, 0xF0..0xFF one of
//             the radii of kOtherRadii (larger ones, and ones outside the
//             blur's range);
//   byte 1    Escape: 0x00..0xBF never pressed; 0xC0..0xFF pressed once
//             byte - 0xBF rows are done (the open screen's key state set
//             from the progress report, cleared when the stream returns);
//   the rest  the picture file.
// The picture is written into a private folder beside an earlier result
// under the output name, and streamed. Every disagreement below aborts with
// a line on stderr, so that libFuzzer keeps the input:
//   - a radius outside the blur's range is refused by both paths, and no
//     file written;
//   - Escape pressed before the last row stops the stream; never pressed,
//     nothing stops it;
//   - a finished stream leaves its result beside the picture, headers and
//     24-bit rows of the picture's size, and nothing else;
//   - a stopped or failed stream leaves the folder as it was: the picture
//     and the earlier result byte for byte, no other file;
//   - when the stream was not stopped and the picture is one an image can
//     hold (or one the headers already refuse): both paths succeed or both
//     refuse, the in-memory path leaves its result file and nothing else,
//     and when both succeed their files are equal byte for byte.
// Pictures whose headers claim more than about a million pixels are passed
// over, so that the time goes to the readers' branches.
#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/blur_stream.h"
#include "app/box_blur.h"
#include "app/problems.h"
#include "app/progress.h"
#include "gfx/drivers/driver.h"
#include "gfx/files/image_load.h"
#include "gfx/files/image_save.h"
#include "gfx/image.h"
#include "gfx/modes.h"
#include "gfx/pixel_format.h"
#include "gfx/screen.h"
#include "work_dir.h"

namespace {

// Radii beyond the tool's keys: in the blur's range and outside it.
const int kOtherRadii[16] = {0, 10, 64, 65, 300, -17, -1, 11, 32, 100, 255, 256, 1000, -9, INT_MAX, INT_MIN};

constexpr uint64_t MAX_PIXELS = uint64_t{1} << 20;

// The earlier result: no picture, so that nothing could take it for one.
const char kEarlier[] = "an earlier result, to be kept unless a blur completes\n";

using Bytes = std::vector<uint8_t>;
using Folder = std::map<std::string, Bytes>;

int g_radius;  // of the input in hand, for the messages

[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "blur_stream_fuzz: %s (radius %d)\n", what.c_str(), g_radius);
    std::abort();
}

int radius_of(uint8_t byte) { return byte < 0xF0 ? 1 + byte % 9 : kOtherRadii[byte - 0xF0]; }

bool file_read(const std::string& name, Bytes* bytes) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) return false;
    bytes->clear();
    uint8_t block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0) bytes->insert(bytes->end(), block, block + got);
    std::fclose(f);
    return true;
}

void file_write(const std::string& name, const void* data, size_t size) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::perror(name.c_str());
        std::abort();
    }
}

// Every entry of the work folder with its bytes (an entry that is no
// regular file, such as a folder, with none).
Folder folder_read() {
    Folder folder;
    for (const std::string& name : fuzz::work_dir_list()) {
        Bytes bytes;
        struct stat st;
        std::string path = fuzz::work_path(name.c_str());
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) file_read(path, &bytes);
        folder[name] = bytes;
    }
    return folder;
}

// What became of the folder: "picture_sg.bmp removed, x.tmp added", ...
std::string changes(const Folder& before, const Folder& after) {
    std::string all;
    auto add = [&](const std::string& name, const char* what) { all += (all.empty() ? "" : ", ") + name + what; };
    for (const auto& entry : before) {
        const auto now = after.find(entry.first);
        if (now == after.end()) add(entry.first, " removed");
        else if (now->second != entry.second) add(entry.first, " changed");
    }
    for (const auto& entry : after) {
        if (before.count(entry.first) == 0) add(entry.first, " added");
    }
    return all;
}

// Escape, pressed from the progress report once `row` rows are done.
struct Escape {
    int64_t row;  // 0: never
    bool pressed;
    int64_t total;  // the rows the stream reported it would make
};

void rows_done(void* context, int64_t done, int64_t total) {
    auto* escape = static_cast<Escape*>(context);
    escape->total = total;
    if (escape->row != 0 && done == escape->row) {
        gfx::screen->key_state[softglaze::ESCAPE_SCANCODE] = 1;
        escape->pressed = true;
    }
}

// The three calls whose results are compared, each in one place.
softglaze::BlurEnd stream(const std::string& input, const std::string& output, int radius, Escape* escape,
                          softglaze::Problem* problem) {
    const softglaze::ProgressReport report{rows_done, escape};
    const softglaze::BlurEnd end = softglaze::blur_stream(input, output, radius, problem, &report);
    gfx::screen->key_state[softglaze::ESCAPE_SCANCODE] = 0;
    return end;
}

bool blur_finished(gfx::ImageHeader* source, gfx::ImageHeader* output, int32_t width, int32_t height, int radius) {
    return softglaze::box_blur(source, output, width, height, radius) == softglaze::BlurEnd::finished;
}

bool saved(const std::string& name, gfx::ImageHeader* image) { return gfx::image_save(name, image, 0) == 0; }

// What the tool does with a picture two images can hold: true when it wrote
// the result `output`, false when it refused the picture.
bool in_memory(const std::string& input, const std::string& output, int32_t width, int32_t height, int radius) {
    gfx::ImageHeader* source = gfx::image_create(width, height, gfx::DEFAULT_COLOUR);
    gfx::ImageHeader* result = source != nullptr ? gfx::image_create(width, height, gfx::DEFAULT_COLOUR) : nullptr;
    if (result == nullptr) fault("no images of " + std::to_string(width) + " x " + std::to_string(height));
    bool done = gfx::image_load(input, source) == 0 && blur_finished(source, result, width, height, radius);
    // The folder takes any file: a save that fails is a fault of its own.
    if (done && !saved(output, result)) fault("image_save failed");
    gfx::image_destroy(source);
    gfx::image_destroy(result);
    return done;
}

const char* end_name(softglaze::BlurEnd end) {
    switch (end) {
        case softglaze::BlurEnd::finished: return "finished";
        case softglaze::BlurEnd::escaped: return "escaped";
        default: return "failed";
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::work_dir_make("sg_stream_fuzz");
    // The tool's screen: 32 bits, here on the null driver.
    gfx::screen_res(64, 48, 32, 1, gfx::ScreenFlags::no_display, 0);
    if (gfx::screen == nullptr) {
        std::fprintf(stderr, "blur_stream_fuzz: no screen\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    g_radius = radius_of(data[0]);
    const bool radius_valid = g_radius >= softglaze::MIN_BLUR_RADIUS && g_radius <= softglaze::MAX_BLUR_RADIUS;
    Escape escape{data[1] >= 0xC0 ? data[1] - 0xBF : 0, false, 0};

    fuzz::work_dir_empty();
    const std::string picture = fuzz::work_path("picture.bmp");
    const std::string result = fuzz::work_path("picture_sg.bmp");
    file_write(picture, data + 2, size - 2);
    int64_t width = 0, height = 0;
    const bool probed = gfx::bmp_probe(picture, &width, &height) == gfx::ImageFileProblem::none;
    if (probed && static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > MAX_PIXELS) return 0;
    file_write(result, kEarlier, sizeof kEarlier - 1);
    const Folder before = folder_read();

    softglaze::Problem problem = softglaze::Problem::none;
    const softglaze::BlurEnd end = stream(picture, result, g_radius, &escape, &problem);
    const Folder after = folder_read();
    const std::string ended = std::string("the stream ") + end_name(end) + " (problem " +
                              std::to_string(static_cast<int>(problem)) + ")";

    if (!radius_valid && end != softglaze::BlurEnd::failed) fault(ended + " with a radius outside the range");
    if (end == softglaze::BlurEnd::escaped && !escape.pressed) fault(ended + ", Escape never pressed");
    if (end != softglaze::BlurEnd::escaped && escape.pressed && escape.row < escape.total) {
        fault(ended + ", Escape pressed after row " + std::to_string(escape.row) + " of " +
              std::to_string(escape.total));
    }
    if (end == softglaze::BlurEnd::finished) {
        if (!probed || width <= 0 || height <= 0) fault(ended + " on a picture bmp_probe refuses");
        const auto kept = after.find("picture_sg.bmp");
        if (kept == after.end()) fault(ended + " and left no result");
        const uint64_t row = (static_cast<uint64_t>(width) * 3 + 3) & ~uint64_t{3};
        if (kept->second.size() != 54 + row * static_cast<uint64_t>(height)) {
            fault(ended + " and left " + std::to_string(kept->second.size()) + " bytes for " + std::to_string(width) +
                  " x " + std::to_string(height));
        }
        Folder expected = before;
        expected["picture_sg.bmp"] = kept->second;
        if (after != expected) fault(ended + " and left the folder otherwise: " + changes(expected, after));
    } else if (after != before) {
        fault(ended + " and changed the folder: " + changes(before, after));
    }

    // The in-memory path, where the tool takes it: pictures of a size two
    // images can hold, and those whose headers already say no.
    if (end == softglaze::BlurEnd::escaped) return 0;
    const bool image_size = probed && width >= 1 && width <= gfx::IMAGE_MAX_WIDTH && height >= 1 &&
                            height <= gfx::IMAGE_MAX_HEIGHT;
    if (probed && width > 0 && height > 0 && !image_size) return 0;
    const std::string memory_result = fuzz::work_path("in_memory.bmp");
    const bool memory_done = image_size && in_memory(picture, memory_result, static_cast<int32_t>(width),
                                                     static_cast<int32_t>(height), g_radius);
    if (!radius_valid && memory_done) fault("the in-memory path blurred with a radius outside the range");
    // It leaves its result and nothing else (no temporary file, no part of
    // a file it refused to write).
    Folder with_memory = folder_read();
    Folder expected = after;
    if (memory_done) expected["in_memory.bmp"] = with_memory["in_memory.bmp"];
    if (with_memory != expected) fault("the in-memory path left the folder otherwise: " + changes(expected, with_memory));
    const bool streamed = end == softglaze::BlurEnd::finished;
    if (streamed && !memory_done) fault(ended + ", the in-memory path refuses the picture");
    if (!streamed && memory_done) fault(ended + ", the in-memory path blurs the picture");
    if (streamed) {
        if (with_memory.at("in_memory.bmp") != after.at("picture_sg.bmp")) {
            fault(ended + ", its result differs from the in-memory one");
        }
    }
    return 0;
}
