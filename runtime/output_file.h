// A file that appears under its name only when it is complete. The bytes go
// to a new file beside it, under a name of its own; commit() puts them on
// the disk and then gives that file the final name in one step, replacing a
// file of that name. Until then nothing of the final name is touched: a
// write that fails, stops, or is cut short by a crash or a power loss leaves
// an earlier file of that name as it was, and a file that is never committed
// is removed.
//
// A name that is a symbolic link to a file is written where the link leads,
// so the link stays. A name that stands for no plain file but exists (a
// device such as /dev/null or NUL, a pipe) is written to directly, as
// there is nothing to replace.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace rt {

class OutputFile {
public:
    // For the final name `name` (the folder it names must be writable).
    explicit OutputFile(const std::string& name);
    // Removes the file unless it was committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the file beside `name` for binary writing; null when it cannot
    // be created. The stream belongs to this record: do not close it.
    std::FILE* open();

    // Closes the file, on the disk, under the final name. Result: 0 done;
    // 2 the final name cannot be taken (a folder of that name, a read-only
    // file, nothing opened); 3 a write or the flush to the disk failed. On
    // failure the file is removed, and a file of the final name is kept as
    // it was.
    int32_t commit();

    // Closes and removes the file.
    void discard();

    // The name it is written under until committed ("" before open).
    const std::string& temporary_name() const { return temporary_; }

private:
    std::string name_;
    std::string target_;      // name_, or where its link leads
    std::string temporary_;   // "" when writing to target_ directly
    std::FILE* file_ = nullptr;
};

}  // namespace rt
