// The streaming box blur: file rows in, blurred file rows out.
#include "app/blur_stream.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "app/blur_rows.h"
#include "app/blur_window.h"
#include "app/box_blur.h"
#include "gfx/files/bmp_header.h"
#include "gfx/files/bmp_row_converters.h"
#include "gfx/files/bmp_row_source.h"
#include "runtime/output_file.h"
#include "runtime/platform.h"
#include "runtime/runtime.h"

namespace softglaze {
namespace {

constexpr size_t OUTPUT_BUFFER_BYTES = 1u << 20;
// Rows the reader may run ahead of the window, and the writer behind the
// blur: enough to even out the pace of the disk, few enough for memory.
constexpr int64_t READ_AHEAD_ROWS = 32;
constexpr int64_t WRITE_BEHIND_ROWS = 32;
// A thread that has to wait waits for this many rows more than it needs:
// waking a thread costs much on some systems, so it should happen per batch
// of rows, not per row.
constexpr int64_t BATCH_ROWS = 16;
// The longest the program thread waits between two looks at Escape.
constexpr int ESCAPE_POLL_MS = 10;

// A count of rows one thread moves on and one other thread waits for. A
// publisher takes the lock and wakes the waiter only when the count reaches
// what the waiter waits for: waking a thread costs much on some systems.
class Handoff {
public:
    int64_t value() const { return value_.load(); }
    void publish(int64_t value) {
        value_.store(value);
        if (waiting_.load() > 0 && value >= wanted_.load()) wake();
    }
    // Wakes every waiter (to look at a stop or a failure).
    void wake() {
        std::lock_guard<std::mutex> hold(lock_);
        changed_.notify_all();
    }
    // Waits until the count reaches `target`, at most `ms` milliseconds.
    void wait_for(int64_t target, int ms) {
        std::unique_lock<std::mutex> hold(lock_);
        wanted_.store(target);
        ++waiting_;
        changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return value_.load() >= target; });
        --waiting_;
    }
    // Waits until the count reaches `need`, and then, having waited, until
    // it reaches `batch` (no more than the count will reach), looking at
    // `stopped()` before each wait of at most ESCAPE_POLL_MS; false when it
    // said to stop.
    template <class Stopped>
    bool wait_until(int64_t need, int64_t batch, Stopped stopped) {
        if (value_.load() >= need) return !stopped();
        const int64_t target = std::max(need, batch);
        while (value_.load() < target) {
            if (stopped()) return false;
            wait_for(target, ESCAPE_POLL_MS);
        }
        return !stopped();
    }

private:
    std::atomic<int64_t> value_{0};
    std::atomic<int64_t> wanted_{0};
    std::atomic<int> waiting_{0};
    std::mutex lock_;
    std::condition_variable changed_;
};

// The reader and the writer: started here, and stopped and joined before
// the stream's state goes, however the stream ends.
class Workers {
public:
    Workers(std::atomic<bool>* stop, std::initializer_list<Handoff*> counts) : stop_(stop), counts_(counts) {}
    ~Workers() { stop_and_join(); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Problem::none, or why the thread could not be started: no_thread when
    // the system has none to give, no_memory when there is no memory for it.
    template <class F>
    Problem start(F work) {
        try {
            threads_.reserve(threads_.size() + 1);
        } catch (const std::bad_alloc&) {
            return Problem::no_memory;
        }
        try {
            threads_.emplace_back(work);  // room reserved: only the thread's start can fail
            return Problem::none;
        } catch (const std::system_error&) {
            return Problem::no_thread;
        } catch (const std::bad_alloc&) {
            return Problem::no_memory;
        }
    }

    void stop_and_join() {
        stop_->store(true);
        for (Handoff* count : counts_) count->wake();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

private:
    std::atomic<bool>* stop_;
    std::vector<Handoff*> counts_;
    std::vector<std::thread> threads_;
};

// Room for `bytes`; false when the heap has none.
bool reserve(std::vector<uint8_t>* buffer, size_t bytes) {
    try {
        buffer->resize(bytes);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Rows in file order, of `width` 32-bit words: row i lives in slot i mod
// slots.
class RowRing {
public:
    RowRing(int32_t width, int64_t slots) : slots_(static_cast<size_t>(slots)), pitch_(static_cast<size_t>(width) * 4) {
        // Zeroed: an encoded row's padding bytes are never written.
        if (pitch_ <= SIZE_MAX / slots_) block_ = static_cast<uint8_t*>(std::calloc(slots_, pitch_));
    }
    ~RowRing() { std::free(block_); }
    RowRing(const RowRing&) = delete;
    RowRing& operator=(const RowRing&) = delete;
    bool ready() const { return block_ != nullptr; }
    uint8_t* row(int64_t i) { return block_ + static_cast<size_t>(i % static_cast<int64_t>(slots_)) * pitch_; }

private:
    size_t slots_, pitch_;
    uint8_t* block_ = nullptr;
};

// The result file: its headers, then rows written bottom row first, each at
// its own place so that rows may come in either order. It takes its name
// only when closed complete; until then a file of that name stays as it was.
class ResultFile {
public:
    explicit ResultFile(const std::string& name) : output_(name) {}

    bool open(const uint8_t* head, size_t head_bytes, uint64_t row_bytes) {
        file_ = output_.open();
        if (file_ == nullptr) return false;
        std::setvbuf(file_, nullptr, _IOFBF, OUTPUT_BUFFER_BYTES);
        rows_start_ = head_bytes;
        row_bytes_ = row_bytes;
        next_ = 0;
        return std::fwrite(head, 1, head_bytes, file_) == head_bytes;
    }

    // Writes the row that stands `index` rows from the bottom of the picture.
    bool write(uint64_t index, const uint8_t* row) {
        if (index != next_ && !platform::file_seek(file_, static_cast<int64_t>(rows_start_ + index * row_bytes_))) {
            return false;
        }
        next_ = index + 1;
        return std::fwrite(row, 1, static_cast<size_t>(row_bytes_), file_) == row_bytes_;
    }

    // Gives the complete file its name; false when it cannot be done.
    bool close() { return output_.commit() == rt::ERR_NONE; }

private:
    rt::OutputFile output_;
    std::FILE* file_ = nullptr;
    uint64_t rows_start_ = 0, row_bytes_ = 0, next_ = 0;
};

BlurEnd fail(Problem* problem, Problem why) {
    *problem = why;
    return BlurEnd::failed;
}

}  // namespace

BlurEnd blur_stream(const std::string& input, const std::string& output, int radius, Problem* problem,
                    const ProgressReport* progress) {
    *problem = Problem::none;
    if (radius < MIN_BLUR_RADIUS || radius > MAX_BLUR_RADIUS) return fail(problem, Problem::bad_argument);
    std::FILE* in = gfx::picture_file_open(input);
    if (in == nullptr) return fail(problem, Problem::missing);
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{in};

    gfx::BmpInfo info;
    gfx::ImageFileProblem header_problem;
    if (gfx::bmp_header_read(in, &info, &header_problem) != rt::ERR_NONE) return fail(problem, problem_of(header_problem));
    if (info.width == 0 || info.height == 0) return fail(problem, Problem::damaged);
    // A picture with alpha is blurred by the alpha rule into a 32-bit file
    // with an alpha mask, as image_save writes it.
    const bool alpha = gfx::bmp_has_alpha(info);
    uint8_t head[gfx::BMP_V5_HEADER_SIZE];
    uint64_t row_bytes;
    uint32_t rows_offset;
    const size_t head_bytes = gfx::bmp_header_build(head, info.width, info.height,
                                                    alpha ? gfx::BmpOutput::bgra32 : gfx::BmpOutput::bgr24,
                                                    &row_bytes, &rows_offset);
    if (head_bytes == 0) return fail(problem, Problem::too_large);  // beyond what a BMP's size fields can state
    // Plain rows must all be in the file before a stream starts (the last
    // may lack its padding).
    if (info.encoding == gfx::BmpEncoding::plain &&
        info.rows_offset + info.stored_bytes * (info.height - 1) + info.data_bytes > info.file_size) {
        return fail(problem, Problem::damaged);
    }

    const int32_t width = static_cast<int32_t>(info.width), height = static_cast<int32_t>(info.height);
    gfx::RowTables tables{};
    gfx::MaskTables masks;
    gfx::bmp_palette_colours(info, tables.palette);
    gfx::BmpRowSource rows(in, info);
    // The ring holds the window's rows, the one leaving it and those read ahead.
    const int64_t ring_rows = 2 * radius + 2 + READ_AHEAD_ROWS;
    RowRing ring(width, ring_rows);
    RowRing encoded(static_cast<int32_t>((row_bytes + 3) / 4), WRITE_BEHIND_ROWS);
    BlurWindow window(width, height, radius, alpha ? blur_alpha_row_kernels() : blur_row_kernels());
    std::vector<uint8_t> out;
    if (!masks.build(info.format, info.masks, &tables) || rows.open() != rt::ERR_NONE || !ring.ready() ||
        !encoded.ready() || !window.ready() || !reserve(&out, static_cast<size_t>(width) * 4)) {
        return fail(problem, Problem::too_large);  // rows too wide for memory
    }
    ResultFile result(output);
    if (!result.open(head, head_bytes, row_bytes)) return fail(problem, Problem::cannot_write);

    // Three threads: the reader fills the ring with the file's rows as
    // 32-bit pixels, this thread blurs and encodes them, the writer writes
    // the encoded rows. Each waits for the others through counts of rows.
    Handoff read, released, made, written;
    std::atomic<bool> stop{false}, read_failed{false}, write_failed{false};
    const int64_t last_released = std::max(0, height - 1 - radius);
    auto stopped = [&] { return stop.load(); };
    auto reader = [&] {
        const gfx::RowConverter convert = gfx::bmp_row_converter(info.format, 4);
        for (int64_t i = 0; i < height; ++i) {
            // Row i goes where row i - ring_rows was, once the window is past it.
            const int64_t need = i - ring_rows + 1;
            if (!released.wait_until(need, std::min(need + BATCH_ROWS, last_released), stopped)) return;
            uint64_t y;
            const uint8_t* row = rows.next(&y);
            // A row the file ends inside is handed out with the failure
            // already known: the last row too is refused, not blurred.
            if (row == nullptr || rows.result() != rt::ERR_NONE) {
                read_failed = true;
                read.wake();
                return;
            }
            convert(row, ring.row(i), info.width, &tables);
            read.publish(i + 1);
        }
    };
    auto writer = [&] {
        for (int64_t i = 0; i < height; ++i) {
            if (!made.wait_until(i + 1, std::min<int64_t>(i + BATCH_ROWS, height), stopped)) return;
            // The blur is the same whichever way the file runs: row i of the
            // file gives output row i, whose place in the result is from the
            // bottom for a bottom-up file and from the top for a top-down one.
            const uint64_t place = info.top_down ? info.height - 1 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
            if (!result.write(place, encoded.row(i))) {
                write_failed = true;
                written.wake();
                return;
            }
            written.publish(i + 1);
        }
    };
    Workers workers(&stop, {&read, &released, &made, &written});
    Problem started = workers.start(reader);
    if (started == Problem::none) started = workers.start(writer);
    if (started != Problem::none) return fail(problem, started);

    // This thread stops for Escape and for the other threads' failures; it
    // looks at them whenever it waits for a count, and so before every
    // output row.
    BlurEnd end = BlurEnd::finished;
    auto escaped_or_failed = [&] {
        if (rt::console_key_down(ESCAPE_SCANCODE) != 0) end = BlurEnd::escaped;
        else if (read_failed) *problem = Problem::damaged;
        else if (write_failed) *problem = Problem::cannot_write;
        return end == BlurEnd::escaped || *problem != Problem::none;
    };
    auto wait = [&](Handoff& count, int64_t need, int64_t batch) {
        return count.wait_until(need, batch, escaped_or_failed);
    };
    const gfx::RowEncoder encode = alpha ? gfx::bmp_alpha_row_encoder() : gfx::bmp_row_encoder(4);
    bool going = wait(read, std::min(radius, height), std::min<int64_t>(radius + BATCH_ROWS, height));
    for (int32_t i = 0; going && i < std::min(radius, height); ++i) window.slide(ring.row(i), nullptr);
    for (int32_t i = 0; going && i < height; ++i) {
        const int64_t need = std::min<int64_t>(i + radius, height - 1) + 1;
        if (!wait(read, need, std::min<int64_t>(need + BATCH_ROWS, height))) break;
        window.step(i + radius < height ? ring.row(i + radius) : nullptr,
                    i - radius - 1 >= 0 ? ring.row(i - radius - 1) : nullptr, i, ring.row(i), out.data());
        released.publish(std::max(0, i - radius));  // rows below i - radius are no longer in the window
        if (!wait(written, i - WRITE_BEHIND_ROWS + 1, i - WRITE_BEHIND_ROWS + BATCH_ROWS)) break;
        encode(out.data(), encoded.row(i), info.width);
        made.publish(i + 1);
        if (progress != nullptr) (*progress)(i + 1, height);
    }
    if (end == BlurEnd::finished && *problem == Problem::none) wait(written, height, height);
    workers.stop_and_join();
    if (end == BlurEnd::escaped) {
        *problem = Problem::none;
        return BlurEnd::escaped;
    }
    if (*problem != Problem::none) return BlurEnd::failed;
    if (!result.close()) return fail(problem, Problem::cannot_write);
    return BlurEnd::finished;
}

}  // namespace softglaze
