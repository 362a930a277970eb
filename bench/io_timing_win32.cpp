// The reference of the large picture benchmark (bench/large_picture.py) on
// the Windows build: the time to read a file and to write as many bytes to a
// new one, through the C runtime's files as the tool's are (rows of
// `row` bytes, 1 MB buffers, nothing forced to the disk), run under Wine
// beside the tool, so that both pay the same for the system's files.
//
//     io_timing_win32 FILE SCRATCH [ROW_BYTES]
//
// Prints "read <seconds> write <seconds> bytes <count>"; removes SCRATCH.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: io_timing_win32 FILE SCRATCH [ROW_BYTES]\n");
        return 2;
    }
    const size_t row_bytes = argc > 3 ? static_cast<size_t>(std::atol(argv[3])) : 48000;
    std::vector<char> row(row_bytes > 0 ? row_bytes : 48000);
    auto seconds_since = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    auto start = std::chrono::steady_clock::now();
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) return 1;
    std::setvbuf(in, nullptr, _IOFBF, 1 << 20);
    unsigned long long total = 0;
    for (size_t n; (n = std::fread(row.data(), 1, row.size(), in)) > 0;) total += n;
    std::fclose(in);
    const double read = seconds_since(start);
    start = std::chrono::steady_clock::now();
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) return 1;
    std::setvbuf(out, nullptr, _IOFBF, 1 << 20);
    for (unsigned long long done = 0; done < total; done += row.size()) {
        if (std::fwrite(row.data(), 1, row.size(), out) != row.size()) return 1;
    }
    if (std::fclose(out) != 0) return 1;
    const double write = seconds_since(start);
    std::remove(argv[2]);
    std::printf("read %.3f write %.3f bytes %llu\n", read, write, total);
    return 0;
}
