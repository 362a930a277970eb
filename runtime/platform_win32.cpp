// Platform services for Windows.
#include "runtime/platform.h"

#include <fcntl.h>
#include <float.h>
#include <io.h>
#include <windows.h>

namespace platform {

// GetModuleFileNameA with a null module gives the running executable's path; it is given MAX_PATH
// as the size, so the extra byte of the buffer is never used.
std::string module_path() {
    char buffer[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    // Zero means the call failed, and a count that reaches the size given means the path was cut
    // short; both become an empty string, which exe_dir and exe_name then treat as a path with no
    // separator.
    if (n == 0 || n >= MAX_PATH) return std::string();
    return std::string(buffer, n);
}

char path_separator() { return '\\'; }

// Every slash becomes a backslash, so "dir/a\b.bmp" becomes "dir\a\b.bmp"; each file function
// below passes its names through here.
std::string native_file_name(const std::string& name) {
    std::string result = name;
    for (char& c : result) {
        if (c == '/') c = '\\';
    }
    return result;
}

void sleep_ms(int ms) {
    // Zero and negative durations return at once instead of being cast to a very large DWORD.
    if (ms > 0) Sleep(static_cast<DWORD>(ms));
}

// Sets x87 precision control to a 64-bit mantissa and rounding to nearest; the mask limits the
// change to those two fields, so exception masks stay as they were.
void fpu_set_round_nearest_64() { _control87(_PC_64 | _RC_NEAR, _MCW_PC | _MCW_RC); }

uint16_t fpu_control_word() {
    uint16_t word;
    // fnstcw stores the x87 control word as the unit holds it, so a caller can check what
    // fpu_set_round_nearest_64 left there.
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

void beep(int hz, int ms) { Beep(static_cast<DWORD>(hz), static_cast<DWORD>(ms)); }

// The performance counter, not the tick count: the tick count moves in steps
// of about 16 ms, and under Wine it is kept by the Wine server and falls
// behind while the server is busy (a 100 ms sleep could measure 30 ms).
int64_t now_ms() {
    // The counter frequency is read once, on the first call; the static's initialisation is done
    // only once even if threads race to it.
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<int64_t>(f.QuadPart);
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    const int64_t c = count.QuadPart;
    // Whole seconds and the remainder are scaled apart, so the product never exceeds frequency
    // times 1000. For example, at 10,000,000 counts a second and c = 25,000,000: 2 * 1000 +
    // 5,000,000 * 1000 / 10,000,000 = 2500 ms.
    return c / frequency * 1000 + c % frequency * 1000 / frequency;
}

// The 64-bit CRT calls keep offsets past 2 GiB correct where long is 32 bits.
bool file_seek(std::FILE* file, int64_t offset) { return _fseeki64(file, offset, SEEK_SET) == 0; }

int64_t file_tell(std::FILE* file) { return _ftelli64(file); }

// Saves the position, seeks to the end to read the length, then seeks back. Any failure gives -1;
// if only the seek back fails, the position is left at the end.
int64_t file_length(std::FILE* file) {
    int64_t here = _ftelli64(file);
    if (here < 0 || _fseeki64(file, 0, SEEK_END) != 0) return -1;
    int64_t length = _ftelli64(file);
    if (_fseeki64(file, here, SEEK_SET) != 0) return -1;
    return length;
}

std::FILE* file_create_new(const std::string& name) {
    // CREATE_NEW fails when the name already exists, so an existing file is never overwritten;
    // other processes may read it while it is written, but not write it or delete it.
    HANDLE handle = CreateFileA(native_file_name(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    // On success the CRT descriptor owns the handle. On failure the handle is still ours, so it is
    // closed and the empty file just created is deleted.
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        DeleteFileA(native_file_name(name).c_str());
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        _close(fd);  // closes the handle too
        // Deleting here as well means a failed open leaves no new empty file behind.
        DeleteFileA(native_file_name(name).c_str());
    }
    return file;
}

bool file_sync(std::FILE* file) {
    // The CRT buffer has to reach the system before FlushFileBuffers, which pushes the system's
    // cache to the disk; in the other order the last buffered bytes would not be synced.
    if (std::fflush(file) != 0) return false;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
}

bool file_replace(const std::string& from, const std::string& to) {
    // Windows keeps a read-only file; Wine replaces it all the same.
    const DWORD attributes = GetFileAttributesA(native_file_name(to).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
    // An existing target is replaced in one call; with write-through the call returns only after
    // the move has been flushed to the disk.
    return MoveFileExA(native_file_name(from).c_str(), native_file_name(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool file_remove(const std::string& name) { return DeleteFileA(native_file_name(name).c_str()) != 0; }

FileKind file_kind(const std::string& name) {
    // Opened for no access at all, which devices (NUL, COM1, ...) and
    // folders allow too; the handle's type tells them from files on a disk.
    HANDLE handle = CreateFileA(native_file_name(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // Any failure to open the name, not only absence, is reported as none.
    if (handle == INVALID_HANDLE_VALUE) return FileKind::none;
    FileKind kind = FileKind::other;
    BY_HANDLE_FILE_INFORMATION info;
    // Character devices and pipes are not disk handles, so they stay other; folders can be opened
    // at all only because of FILE_FLAG_BACKUP_SEMANTICS.
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info)) {
        kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::folder : FileKind::plain;
    }
    CloseHandle(handle);
    return kind;
}

// Returns the name unchanged; no link is followed here.
std::string file_link_target(const std::string& name) { return name; }

std::FILE* file_open(const std::string& name, const char* mode) {
    return std::fopen(native_file_name(name).c_str(), mode);
}

bool folder_entries(const std::string& folder, std::vector<std::string>* names) {
    names->clear();
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((native_file_name(folder) + "\\*").c_str(), &found);
    // Finding nothing at all counts as success with an empty list; any other failure returns false
    // with the list left empty.
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names->push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return true;
}

uint32_t process_id() { return static_cast<uint32_t>(GetCurrentProcessId()); }

}  // namespace platform
