// Platform services for POSIX systems (the native test build).
#include "runtime/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <fpu_control.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace platform {

std::string module_path() {
    char buffer[PATH_MAX];
    // readlink stores no terminating NUL, so the returned length builds the string. One byte of
    // the buffer is kept spare.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    return std::string(buffer, static_cast<size_t>(n));
}

char path_separator() { return '/'; }

std::string native_file_name(const std::string& name) { return name; }

void sleep_ms(int ms) {
    if (ms <= 0) return;
    timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted nanosleep writes the time still left into t, so the loop sleeps only the
    // remainder. Example: 1500 ms becomes {1 s, 500000000 ns}.
    while (nanosleep(&t, &t) != 0) {
    }
}

void fpu_set_round_nearest_64() {
    fpu_control_t word;
    _FPU_GETCW(word);
    // Each mask covers its whole two-bit field, so the AND clears precision and rounding control.
    // The OR then sets extended precision and round-to-nearest.
    word = static_cast<fpu_control_t>((word & ~(_FPU_EXTENDED | _FPU_RC_ZERO)) | _FPU_EXTENDED |
                                      _FPU_RC_NEAREST);
    _FPU_SETCW(word);
}

uint16_t fpu_control_word() {
    uint16_t word;
    // fnstcw stores the x87 control word to memory without waiting on pending exceptions; this
    // assembly is x86 only.
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

// Tone and length are ignored. The bell goes to standard error only when that is a terminal, so
// redirected error output gets no stray byte.
void beep(int, int) {
    // No tone generator here; ring the terminal bell when there is a terminal.
    if (isatty(STDERR_FILENO)) {
        ssize_t written = write(STDERR_FILENO, "\a", 1);
        (void)written;
    }
}

int64_t now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    // CLOCK_MONOTONIC is not moved by clock changes. Example: tv_sec 2 with tv_nsec 345678901
    // gives 2345.
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool file_seek(std::FILE* file, int64_t offset) { return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0; }

int64_t file_tell(std::FILE* file) { return static_cast<int64_t>(ftello(file)); }

int64_t file_length(std::FILE* file) {
    // The current position is saved first and restored after measuring; a failure of either seek
    // gives -1.
    off_t here = ftello(file);
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
    off_t length = ftello(file);
    if (fseeko(file, here, SEEK_SET) != 0) return -1;
    return static_cast<int64_t>(length);
}

std::FILE* file_create_new(const std::string& name) {
    // O_EXCL makes the call fail when the name exists, even as a symbolic link, so no file is
    // opened or truncated. O_CLOEXEC keeps the descriptor out of started programs, and the umask
    // limits 0666.
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    // The name was created just above, so removing it leaves no empty file behind.
    if (file == nullptr) {
        close(fd);
        unlink(name.c_str());
    }
    return file;
}

// fflush moves stdio's buffered bytes to the descriptor before fsync, and && skips fsync when the
// flush fails.
bool file_sync(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

bool file_replace(const std::string& from, const std::string& to) {
    // rename() replaces whatever the folder allows. A file that could not
    // be written to, or that nobody may write (read-only even for the
    // superuser, as on Windows), is kept.
    struct stat st;
    // Only an existing target is checked. Example: a 0444 file that the superuser could write is
    // still kept, because its mode has no write bit.
    if (stat(to.c_str(), &st) == 0 &&
        (access(to.c_str(), W_OK) != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)) {
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool file_remove(const std::string& name) { return unlink(name.c_str()) == 0; }

FileKind file_kind(const std::string& name) {
    struct stat st;
    // stat follows links, so a link that leads nowhere counts as none.
    if (stat(name.c_str(), &st) != 0) return FileKind::none;
    if (S_ISREG(st.st_mode)) return FileKind::plain;
    return S_ISDIR(st.st_mode) ? FileKind::folder : FileKind::other;
}

std::FILE* file_open(const std::string& name, const char* mode) { return std::fopen(name.c_str(), mode); }

bool folder_entries(const std::string& folder, std::vector<std::string>* names) {
    // Cleared first, so a folder that cannot be opened leaves an empty list.
    names->clear();
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names->push_back(name);
    }
    closedir(dir);
    return true;
}

std::string file_link_target(const std::string& name) {
    struct stat st;
    // lstat looks at the name itself, and anything but a link comes back unchanged. realpath
    // resolves every link in the chain into an absolute path.
    if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
    char* target = realpath(name.c_str(), nullptr);  // null for a link that leads nowhere
    if (target == nullptr) return name;
    std::string resolved(target);
    std::free(target);
    return resolved;
}

uint32_t process_id() { return static_cast<uint32_t>(getpid()); }

}  // namespace platform
