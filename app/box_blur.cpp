// The box blur: the per-neighbour reference and the running-sum fast path,
// in bands of rows on the processor's cores.
#include "app/box_blur.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "app/blur_rows.h"
#include "app/blur_window.h"

#include "gfx/image.h"
#include "gfx/pixel_access.h"
#include "gfx/pixel_format.h"
#include "gfx/screen.h"
#include "runtime/runtime.h"

namespace softglaze {
namespace {

bool escape_held() { return rt::console_key_down(ESCAPE_SCANCODE) != 0; }

// A picture of at least this many pixels is shared among threads; below it
// starting them costs more than they save.
constexpr int64_t THREADED_PIXELS = int64_t{1} << 18;
// More threads than this stop paying: every band reads and writes memory,
// which they share.
constexpr int MAX_THREADS = 8;
// Rows of a band at the least, so that its start (the column sums of its
// first window) stays a small part of its work.
constexpr int32_t MIN_BAND_ROWS = 32;
// How long the program thread waits between two looks at Escape while the
// workers blur.
constexpr int ESCAPE_POLL_MS = 10;

// What every band of one blur shares.
struct BlurJob {
    const uint8_t* in;
    uint8_t* out;
    size_t pitch;
    int32_t width, height, radius;
    const BlurRowKernels* kernels;
    const ProgressReport* progress;
    std::atomic<bool> stop{false};           // every band stops at its next row
    std::atomic<bool> escaped{false};        // Escape was seen held down
    std::atomic<bool> out_of_memory{false};  // a band could not have its sums
    std::atomic<int64_t> rows_done{0};
};

// Rows [first, end) of the output. The band moves a window of its own, so
// bands run side by side and give the rows one pass over the picture gives.
// With `own_escape` the calling (program) thread tests Escape before every
// row. Returns false when stopped, or when the window's memory cannot be
// had; escaped or out_of_memory then says which, and every other band is
// told to stop.
bool blur_band(BlurJob& job, int32_t first, int32_t end, bool own_escape) {
    const int32_t h = job.height, r = job.radius;
    BlurWindow window(job.width, h, r, *job.kernels);
    if (!window.ready()) {
        job.out_of_memory.store(true);
        job.stop.store(true);
        return false;
    }
    auto row = [&](int32_t y) { return y >= 0 && y < h ? job.in + static_cast<size_t>(y) * job.pitch : nullptr; };
    // Before row y the window holds rows y - r - 1 to y + r - 1: the step of
    // row y adds row y + r and takes row y - r - 1 off.
    for (int32_t y = std::max(0, first - r - 1); y < std::min(h, first + r); ++y) window.slide(row(y), nullptr);
    for (int32_t y = first; y < end; ++y) {
        if (own_escape && escape_held()) {
            job.escaped.store(true);
            job.stop.store(true);
        }
        if (job.stop.load(std::memory_order_relaxed)) return false;
        window.step(row(y + r), row(y - r - 1), y, row(y), job.out + static_cast<size_t>(y) * job.pitch);
        const int64_t done = job.rows_done.fetch_add(1, std::memory_order_relaxed) + 1;
        if (own_escape && job.progress != nullptr) (*job.progress)(done, h);
    }
    return true;
}

int automatic_threads(int32_t width, int32_t height) {
    if (int64_t{width} * height < THREADED_PIXELS) return 1;
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::max(1, std::min({cores, MAX_THREADS, height / MIN_BAND_ROWS}));
}

// Bands on `threads` workers while the program thread looks at Escape every
// ESCAPE_POLL_MS and tells the workers to stop when it is held. A band
// whose thread cannot be started runs on the program thread. Every worker
// has ended when this returns. False when Escape stopped the blur or a band
// failed.
bool blur_threaded(BlurJob& job, int threads) {
    if (escape_held()) return false;
    std::mutex lock;
    std::condition_variable finished;
    int running = 0;
    std::vector<std::thread> workers;
    try {
        workers.reserve(static_cast<size_t>(threads));
    } catch (...) {
        threads = 1;  // no room to keep threads: the program thread does it all
    }
    const int32_t h = job.height;
    for (int i = 0; i < threads; ++i) {
        const int32_t first = static_cast<int32_t>(int64_t{h} * i / threads);
        const int32_t end = static_cast<int32_t>(int64_t{h} * (i + 1) / threads);
        {
            std::lock_guard<std::mutex> hold(lock);
            ++running;
        }
        auto work = [&job, &lock, &finished, &running, first, end](bool on_program_thread) {
            blur_band(job, first, end, on_program_thread);
            std::lock_guard<std::mutex> hold(lock);
            --running;
            finished.notify_one();
        };
        if (workers.size() < workers.capacity()) {
            try {
                workers.emplace_back(work, false);  // room reserved: only the thread's start can fail
                continue;
            } catch (...) {
                // No thread to be had (std::system_error), or no memory for
                // its start (std::bad_alloc): the band runs here instead.
            }
        }
        work(true);
    }
    // Escape is looked at once more after the workers started, however
    // fast they are, and then between waits until they are done.
    {
        std::unique_lock<std::mutex> hold(lock);
        do {
            hold.unlock();
            if (!job.escaped.load() && escape_held()) {
                job.escaped.store(true);
                job.stop.store(true, std::memory_order_relaxed);
            }
            if (job.progress != nullptr) (*job.progress)(job.rows_done.load(std::memory_order_relaxed), h);
            hold.lock();
            finished.wait_for(hold, std::chrono::milliseconds(ESCAPE_POLL_MS), [&] { return running == 0; });
        } while (running > 0);
    }
    for (std::thread& t : workers) t.join();
    const bool done = !job.stop.load();
    // The last look may have come before the last rows: the bar ends full.
    if (done && job.progress != nullptr) (*job.progress)(h, h);
    return done;
}

BlurEnd refuse(Problem* problem, Problem why) {
    if (problem != nullptr) *problem = why;
    return BlurEnd::failed;
}

bool radius_taken(int radius) { return radius >= MIN_BLUR_RADIUS && radius <= MAX_BLUR_RADIUS; }

// The sums of one output pixel's window, the centre counted twice: of each
// colour channel, weighted by alpha under the alpha rule, and of the
// weights (1 a pixel, or its alpha).
struct WindowSums {
    uint32_t colour[3] = {};
    uint32_t weight = 0;

    void add(uint32_t pixel, bool alpha) {
        const uint32_t a = alpha ? pixel >> 24 : 1;
        for (int c = 0; c < 3; ++c) colour[c] += a * ((pixel >> (8 * c)) & 255);
        weight += a;
    }

    // The output pixel, with the count n (the window's pixels plus one).
    uint32_t pixel(bool alpha, uint32_t n) const {
        if (weight == 0) return 0;  // transparent all over
        uint32_t v = alpha ? round_half_even(weight, n) << 24 : 0;
        for (int c = 0; c < 3; ++c) v |= round_half_even(colour[c], weight) << (8 * c);
        return v;
    }
};

// Writes the pixel value `value` at (x, y) of the output. pixel_set takes
// one 32-bit value (DEFAULT_COLOUR) for the foreground colour; a blurred
// pixel of that value is written as the foreground colour set to it for the
// one call.
void pixel_store(gfx::ImageHeader* output, int32_t x, int32_t y, uint32_t value) {
    gfx::ScreenState* s = gfx::screen;
    const uint32_t foreground = s->fg_colour;
    if (value == gfx::DEFAULT_COLOUR) s->fg_colour = value;
    gfx::pixel_set(output, static_cast<float>(x), static_cast<float>(y), value, gfx::REL_ABSOLUTE, 0);
    s->fg_colour = foreground;
}

// An image made at 4 bytes per pixel with this size.
bool sized(const gfx::ImageHeader* image, int32_t width, int32_t height) {
    return image != nullptr && gfx::image_bpp(image) == 4 && gfx::image_width(image) == static_cast<uint32_t>(width) &&
           gfx::image_height(image) == static_cast<uint32_t>(height);
}

}  // namespace

uint32_t round_half_even(uint32_t s, uint32_t n) {
    uint32_t q = s / n;
    uint32_t twice_rest = 2 * (s - q * n);
    if (twice_rest > n || (twice_rest == n && (q & 1))) ++q;
    return q;
}

BlurEnd blur_per_neighbour(gfx::ImageHeader* source, gfx::ImageHeader* output, int32_t width, int32_t height,
                           int radius, Problem* problem, bool alpha) {
    if (!radius_taken(radius)) return refuse(problem, Problem::bad_argument);
    gfx::ScreenState* s = gfx::screen;
    if (s == nullptr) return BlurEnd::finished;  // no screen: nothing can be read or written

    // An image made for fewer bytes per pixel than the screen's can be
    // neither read nor written: no blur comes of it.
    if (source != nullptr && gfx::target_select(source) != source) return refuse(problem, Problem::bad_argument);
    // Only positions inside the output's clip rectangle can be written; the
    // others would only be read, so the outer loops skip them.
    if (gfx::target_select(output) != output) return refuse(problem, Problem::bad_argument);
    int32_t x_begin = std::max(0, s->view_x), y_begin = std::max(0, s->view_y);
    int32_t x_end = static_cast<int32_t>(std::min<int64_t>(width, int64_t{s->view_x} + s->view_w));
    int32_t y_end = static_cast<int32_t>(std::min<int64_t>(height, int64_t{s->view_y} + s->view_h));
    alpha = alpha && s->bytes_per_pixel == 4;  // only 32-bit pixels have alpha

    auto read = [source](int32_t i, int32_t j) {
        return static_cast<uint32_t>(gfx::pixel_get(source, static_cast<float>(i), static_cast<float>(j)));
    };
    for (int32_t x = x_begin; x < x_end; ++x) {
        for (int32_t y = y_begin; y < y_end; ++y) {
            WindowSums sums;
            sums.add(read(x, y), alpha);
            uint32_t n = 1;
            for (int32_t i = x - radius; i <= x + radius; ++i) {
                for (int32_t j = y - radius; j <= y + radius; ++j) {
                    if (i < 0 || i >= width || j < 0 || j >= height) continue;
                    sums.add(read(i, j), alpha);
                    ++n;
                    if (escape_held()) return BlurEnd::escaped;
                }
            }
            pixel_store(output, x, y, sums.pixel(alpha, n));
        }
    }
    return BlurEnd::finished;
}

BlurEnd blur_fast(const gfx::ImageHeader* source, gfx::ImageHeader* output, int32_t width, int32_t height,
                  int radius, int threads, const ProgressReport* progress, Problem* problem, bool alpha) {
    if (!radius_taken(radius) || threads < 0 || width < 0 || height < 0) return refuse(problem, Problem::bad_argument);
    if (width == 0 || height == 0) return BlurEnd::finished;
    if (!sized(source, width, height) || !sized(output, width, height)) return refuse(problem, Problem::bad_argument);
    BlurJob job;
    job.in = gfx::image_pixels(source);
    job.out = gfx::image_pixels(output);
    job.pitch = static_cast<size_t>(width) * 4;
    job.width = width;
    job.height = height;
    job.radius = radius;
    job.kernels = alpha ? &blur_alpha_row_kernels() : &blur_row_kernels();
    job.progress = progress;
    if (threads == 0) threads = automatic_threads(width, height);
    threads = std::min(threads, height);
    const bool done = threads == 1 ? blur_band(job, 0, height, true) : blur_threaded(job, threads);
    if (job.out_of_memory.load()) return refuse(problem, Problem::no_memory);
    return done ? BlurEnd::finished : BlurEnd::escaped;
}

BlurEnd box_blur(gfx::ImageHeader* source, gfx::ImageHeader* output, int32_t width, int32_t height, int radius,
                 const ProgressReport* progress, Problem* problem, bool alpha) {
    // The fast path reads and writes 4 bytes per pixel straight from the
    // buffers, so each must have been made for them at that size.
    if (gfx::screen != nullptr && gfx::screen->bytes_per_pixel == 4 && sized(source, width, height) &&
        sized(output, width, height)) {
        return blur_fast(source, output, width, height, radius, 0, progress, problem, alpha);
    }
    return blur_per_neighbour(source, output, width, height, radius, problem, alpha);
}

}  // namespace softglaze
