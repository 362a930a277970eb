/*
 * Keeps the folder's path in one file-local string that work_dir_make sets and every other
 * function reads, so work_dir_make must be called first. A normal exit empties the folder and
 * removes it. work_dir_list skips the "." and ".." entries, so emptying removes only the entries
 * it names.
 */
#include "work_dir.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fuzz {
namespace {

std::string g_dir;

void remove_work_dir() {
    if (g_dir.empty()) return;
    work_dir_empty();
    // rmdir only removes an empty folder, which is why the entries are removed just before it.
    rmdir(g_dir.c_str());
}

}  // namespace

const std::string& work_dir_make(const char* prefix) {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, and /dev/shm is used only when it is writable.
    std::string where = base != nullptr && *base != '\0' ? base : (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    std::string pattern = where + "/" + prefix + ".XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable copy that ends in a
    // null byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    g_dir = name.data();
    std::atexit(remove_work_dir);
    return g_dir;
}

std::string work_path(const char* name) { return g_dir + "/" + name; }

std::vector<std::string> work_dir_list() {
    std::vector<std::string> names;
    if (DIR* d = opendir(g_dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        }
        closedir(d);
    }
    return names;
}

void work_dir_empty() {
    for (const std::string& name : work_dir_list()) std::remove((g_dir + "/" + name).c_str());
}

}  // namespace fuzz
