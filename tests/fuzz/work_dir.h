// The private folder a fuzz target writes its files in: made once under
// $TMPDIR (else /dev/shm, else /tmp) and removed with everything in it when
// the process exits normally. scripts/fuzz gives every run a $TMPDIR of its
// own and removes it, so nothing is left after a crash either.
#pragma once

#include <string>
#include <vector>

namespace fuzz {

// Makes the folder, named `prefix` and six random characters; aborts when
// it cannot. Call once, from LLVMFuzzerInitialize.
const std::string& work_dir_make(const char* prefix);

// "folder/name".
std::string work_path(const char* name);

// The names of the folder's entries.
std::vector<std::string> work_dir_list();

// Removes every file in the folder, leaving it empty.
void work_dir_empty();

}  // namespace fuzz
