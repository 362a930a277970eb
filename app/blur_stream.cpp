// The streaming box blur: file rows in, blurred file rows out.
#include "app/blur_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/blur_rows.h"
#include "app/blur_window.h"
#include "app/box_blur.h"
#include "gfx/files/bmp_header.h"
#include "gfx/files/bmp_row_converters.h"
#include "gfx/files/bmp_row_source.h"
#include "runtime/platform.h"
#include "runtime/runtime.h"

namespace softglaze {
namespace {

constexpr size_t OUTPUT_BUFFER_BYTES = 1u << 20;

// The rows of the window in file order, 32-bit pixels: row i lives in slot
// i mod slots. Two more rows than the window spans, so that the row leaving
// it is still there when the row entering it has been read.
class RowRing {
public:
    RowRing(int32_t width, int32_t radius) : slots_(static_cast<size_t>(2 * radius + 2)), pitch_(static_cast<size_t>(width) * 4) {
        if (pitch_ <= SIZE_MAX / slots_) block_ = static_cast<uint8_t*>(std::malloc(slots_ * pitch_));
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
// its own place so that rows may come in either order.
class ResultFile {
public:
    explicit ResultFile(const std::string& name) : name_(name) {}
    ~ResultFile() {
        if (file_ != nullptr) std::fclose(file_);
        if (!kept_) std::remove(name_.c_str());
    }
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;

    bool open(const uint8_t* head, size_t head_bytes, uint64_t row_bytes, uint64_t rows) {
        file_ = std::fopen(name_.c_str(), "wb");
        if (file_ == nullptr) return false;
        created_ = true;
        std::setvbuf(file_, nullptr, _IOFBF, OUTPUT_BUFFER_BYTES);
        rows_start_ = head_bytes;
        row_bytes_ = row_bytes;
        rows_ = rows;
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

    // Closes the file; it stays only when every byte reached it.
    bool close() {
        bool ok = std::fclose(file_) == 0;
        file_ = nullptr;
        kept_ = ok;
        return ok;
    }

    // A file this run did not create is not removed.
    void forget_unless_created() { kept_ = !created_; }

private:
    std::string name_;
    std::FILE* file_ = nullptr;
    bool created_ = false;
    bool kept_ = false;
    uint64_t rows_start_ = 0, row_bytes_ = 0, rows_ = 0, next_ = 0;
};

// The colours the palette indices of the file's rows stand for, as
// 0x00RRGGBB; black past the file's palette.
void palette_colours(const gfx::BmpInfo& info, uint32_t* lut) {
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t e = info.palette[i];
        lut[i] = i < info.palette_size ? ((e & 0xFF) << 16) | (e & 0xFF00) | ((e >> 16) & 0xFF) : 0;
    }
}

StreamEnd fail(Problem* problem, Problem why) {
    *problem = why;
    return StreamEnd::failed;
}

}  // namespace

StreamEnd blur_stream(const std::string& input, const std::string& output, int radius, Problem* problem,
                      const ProgressReport* progress) {
    *problem = Problem::none;
    std::FILE* in = std::fopen(input.c_str(), "rb");
    if (in == nullptr) return fail(problem, Problem::missing);
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{in};

    gfx::BmpInfo info;
    gfx::ImageFileProblem header_problem;
    if (gfx::bmp_header_read(in, &info, &header_problem) != rt::ERR_NONE) return fail(problem, problem_of(header_problem));
    if (info.width == 0 || info.height == 0) return fail(problem, Problem::damaged);
    uint8_t head[gfx::BMP_HEADER_SIZE];
    uint64_t row_bytes;
    uint32_t rows_offset;
    if (!gfx::bmp_header_build(head, info.width, info.height, false, &row_bytes, &rows_offset)) {
        return fail(problem, Problem::too_large);  // beyond what a BMP's size fields can state
    }
    // Plain rows must all be in the file before a stream starts (the last
    // may lack its padding).
    if (info.encoding == gfx::BmpEncoding::plain &&
        info.rows_offset + info.stored_bytes * (info.height - 1) + info.data_bytes > info.file_size) {
        return fail(problem, Problem::damaged);
    }

    const int32_t width = static_cast<int32_t>(info.width), height = static_cast<int32_t>(info.height);
    gfx::RowTables tables{};
    gfx::MaskTables masks;
    palette_colours(info, tables.palette);
    const gfx::RowConverter convert = gfx::bmp_row_converter(info.format, 4);
    const gfx::RowEncoder encode = gfx::bmp_row_encoder(4);
    gfx::BmpRowSource rows(in, info);
    RowRing ring(width, radius);
    BlurWindow window(width, height, radius, blur_row_kernels());
    const size_t pitch = static_cast<size_t>(width) * 4;
    uint8_t* out = static_cast<uint8_t*>(std::malloc(pitch + static_cast<size_t>(row_bytes) + 3));
    struct Freer {
        void* p;
        ~Freer() { std::free(p); }
    } freer{out};
    if (!masks.build(info.format, info.masks, &tables) || rows.open() != rt::ERR_NONE || !ring.ready() ||
        !window.ready() || out == nullptr) {
        return fail(problem, Problem::too_large);  // rows too wide for memory
    }
    uint8_t* encoded = out + pitch;
    std::fill(encoded, encoded + row_bytes, uint8_t{0});

    ResultFile result(output);
    if (!result.open(head, sizeof head, row_bytes, info.height)) {
        result.forget_unless_created();
        return fail(problem, Problem::cannot_write);
    }
    // Reads file rows up to `last` into the ring.
    int64_t next = 0;
    auto read_until = [&](int64_t last) {
        for (; next <= last; ++next) {
            uint64_t y;
            const uint8_t* row = rows.next(&y);
            if (row == nullptr) return false;
            convert(row, ring.row(next), info.width, &tables);
        }
        return true;
    };
    // The blur is the same whichever way the file runs: row i of the file
    // gives output row i, whose place in the result is from the bottom for
    // a bottom-up file and from the top for a top-down one.
    if (!read_until(std::min(radius, height) - 1)) return fail(problem, Problem::damaged);
    for (int32_t i = 0; i < std::min(radius, height); ++i) window.slide(ring.row(i), nullptr);
    for (int32_t i = 0; i < height; ++i) {
        if (rt::console_key_down(ESCAPE_SCANCODE) != 0) return StreamEnd::escaped;
        if (i + radius < height && !read_until(i + radius)) return fail(problem, Problem::damaged);
        window.step(i + radius < height ? ring.row(i + radius) : nullptr, i - radius - 1 >= 0 ? ring.row(i - radius - 1) : nullptr,
                    i, ring.row(i), out);
        encode(out, encoded, info.width);
        const uint64_t place = info.top_down ? info.height - 1 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
        if (!result.write(place, encoded)) return fail(problem, Problem::cannot_write);
        if (progress != nullptr) (*progress)(i + 1, height);
    }
    if (!result.close()) return fail(problem, Problem::cannot_write);
    return StreamEnd::finished;
}

}  // namespace softglaze
