// Files written whole or not at all.
#include "runtime/output_file.h"

#include <atomic>
#include <cstdint>

#include "runtime/platform.h"
#include "runtime/runtime.h"

namespace rt {
namespace {

// Tried names: another process's file, or one left by a crash, is stepped
// over; never replaced.
constexpr int NAME_TRIES = 64;

std::atomic<uint32_t> g_counter{0};

std::string hex(uint32_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), digits[v & 15]);
        v >>= 4;
    } while (v != 0);
    return s;
}

}  // namespace

OutputFile::OutputFile(const std::string& name) : name_(name) {}

OutputFile::~OutputFile() { discard(); }

std::FILE* OutputFile::open() {
    discard();
    const std::string target = platform::file_link_target(name_);
    const platform::FileKind kind = platform::file_kind(target);
    if (kind == platform::FileKind::other || kind == platform::FileKind::folder) {
        // A device or a pipe: written to as it is. A folder refuses it.
        file_ = platform::file_open(target, "wb");
        return file_;
    }
    // Beside the final name, so that the rename stays in one folder and
    // cannot become a copy.
    const std::string stem = target + "." + hex(platform::process_id()) + "-";
    for (int i = 0; i < NAME_TRIES; ++i) {
        std::string candidate = stem + hex(g_counter.fetch_add(1)) + ".part";
        file_ = platform::file_create_new(candidate);
        if (file_ != nullptr) {
            temporary_ = candidate;
            target_ = target;
            return file_;
        }
    }
    return nullptr;
}

int32_t OutputFile::commit() {
    if (file_ == nullptr) return ERR_FILE_NOT_FOUND;
    if (temporary_.empty()) {  // written directly
        const bool written = std::fclose(file_) == 0;
        file_ = nullptr;
        return written ? ERR_NONE : ERR_BAD_FILE;
    }
    bool written = platform::file_sync(file_);
    written = std::fclose(file_) == 0 && written;
    file_ = nullptr;
    const int32_t result = !written ? ERR_BAD_FILE
                           : platform::file_replace(temporary_, target_) ? ERR_NONE
                                                                         : ERR_FILE_NOT_FOUND;
    if (result != ERR_NONE) platform::file_remove(temporary_);
    temporary_.clear();
    return result;
}

void OutputFile::discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        platform::file_remove(temporary_);
        temporary_.clear();
    }
}

}  // namespace rt
