// Platform services for Windows.
#include "runtime/platform.h"

#include <float.h>
#include <windows.h>

namespace platform {

std::string module_path() {
    char buffer[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::string();
    return std::string(buffer, n);
}

char path_separator() { return '\\'; }

std::string native_file_name(const std::string& name) {
    std::string result = name;
    for (char& c : result) {
        if (c == '/') c = '\\';
    }
    return result;
}

void sleep_ms(int ms) {
    if (ms > 0) Sleep(static_cast<DWORD>(ms));
}

void fpu_set_round_nearest_64() { _control87(_PC_64 | _RC_NEAR, _MCW_PC | _MCW_RC); }

uint16_t fpu_control_word() {
    uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

void beep(int hz, int ms) { Beep(static_cast<DWORD>(hz), static_cast<DWORD>(ms)); }

// The performance counter, not the tick count: the tick count moves in steps
// of about 16 ms, and under Wine it is kept by the Wine server and falls
// behind while the server is busy (a 100 ms sleep could measure 30 ms).
int64_t now_ms() {
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<int64_t>(f.QuadPart);
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    const int64_t c = count.QuadPart;
    return c / frequency * 1000 + c % frequency * 1000 / frequency;
}

bool file_seek(std::FILE* file, int64_t offset) { return _fseeki64(file, offset, SEEK_SET) == 0; }

int64_t file_length(std::FILE* file) {
    int64_t here = _ftelli64(file);
    if (here < 0 || _fseeki64(file, 0, SEEK_END) != 0) return -1;
    int64_t length = _ftelli64(file);
    if (_fseeki64(file, here, SEEK_SET) != 0) return -1;
    return length;
}

}  // namespace platform
