// The few operating-system services the runtime needs. One implementation
// per platform: platform_win32.cpp and platform_posix.cpp. Every name given
// to these functions or returned by them is UTF-8; each system's own
// encoding is met here and nowhere else.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// Full path of the running executable ("" when it cannot be found).
std::string module_path();

// The path separator the module path uses: '\\' on Windows, '/' elsewhere.
char path_separator();

// Rewrites a file name for the platform's file functions: on Windows every
// "/" becomes "\"; elsewhere the name is returned unchanged.
std::string native_file_name(const std::string& name);

// Sleeps the calling thread for ms milliseconds (nothing for ms <= 0).
void sleep_ms(int ms);

// Sets the x87 control word to round to nearest (ties to even) with 64-bit
// mantissa precision, and reads the control word back.
void fpu_set_round_nearest_64();
uint16_t fpu_control_word();

// A tone of `hz` hertz for `ms` milliseconds.
void beep(int hz, int ms);

// Milliseconds from an arbitrary fixed point, for measuring waits.
int64_t now_ms();

// Moves `file` to byte `offset` from its start, with 64-bit offsets also in
// the 32-bit build. False on failure.
bool file_seek(std::FILE* file, int64_t offset);

// Where `file` stands, in bytes from its start; -1 when it cannot be told.
int64_t file_tell(std::FILE* file);

// The length of `file` in bytes, its position kept; -1 when it cannot be
// told.
int64_t file_length(std::FILE* file);

// Creates `name` for binary writing, only when no file of that name exists
// (never opening or truncating one that does). Null when it exists or cannot
// be created.
std::FILE* file_create_new(const std::string& name);

// Writes what `file` buffers and asks the system to put the file's bytes on
// the disk. False when either fails.
bool file_sync(std::FILE* file);

// Gives the file `from` the name `to` in one step, replacing a file of that
// name (in the same folder: no copy is made). A file `to` that is
// read-only is not replaced. False when nothing was renamed.
bool file_replace(const std::string& from, const std::string& to);

// Removes the file `name`. False when there was none to remove or it cannot
// be removed.
bool file_remove(const std::string& name);

// What a name stands for, links followed: nothing, a plain file on a disk,
// a folder, or something else (a device, a pipe).
enum class FileKind { none, plain, folder, other };
FileKind file_kind(const std::string& name);

// Opens the file `name` as std::fopen does, with `mode` ("rb", "wb", ...).
// Null when it cannot be opened.
std::FILE* file_open(const std::string& name, const char* mode);

// The names of the entries of the folder `folder` (no "." or ".."), in no
// particular order. False when the folder cannot be read.
bool folder_entries(const std::string& folder, std::vector<std::string>* names);

// The name a file written to `name` ends up under: where `name` is a
// symbolic link to a file, the name the link leads to (so that replacing
// the file keeps the link); `name` itself otherwise.
std::string file_link_target(const std::string& name);

// A number of this process that no other running process has.
uint32_t process_id();

}  // namespace platform
