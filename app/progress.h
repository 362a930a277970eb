// How far a long piece of work has come: the blur calls it on the program
// thread with the rows done so far, and the tool shows it.
#pragma once

#include <cstdint>

namespace softglaze {

struct ProgressReport {
    void (*rows_done)(void* context, int64_t done, int64_t total);
    void* context;

    void operator()(int64_t done, int64_t total) const { rows_done(context, done, total); }
};

}  // namespace softglaze
