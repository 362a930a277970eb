// Holds the library to the kernels of one vector level for the length of a
// benchmark, so that each level is timed on one machine: a benchmark the
// processor lacks the level for is marked skipped and sets no limit; else
// the limit is lifted again when the LevelLimit goes out of scope, on every
// way out of the benchmark, and never reaches the next one.
#pragma once

#include <benchmark/benchmark.h>

#include "gfx/seams.h"
#include "gfx/simd_level.h"

namespace bench {

class LevelLimit {
public:
    LevelLimit(benchmark::State& state, gfx::SimdLevel level) : held_(gfx::cpu_simd_level() >= level) {
        if (!held_) {
            state.SkipWithError("the processor lacks this level");
            return;
        }
        gfx::simd_limit(level);
    }
    ~LevelLimit() {
        if (held_) gfx::simd_limit(gfx::SimdLevel::avx2);
    }
    LevelLimit(const LevelLimit&) = delete;
    LevelLimit& operator=(const LevelLimit&) = delete;

    // Whether the limit is set: false when the benchmark was skipped.
    bool held() const { return held_; }

private:
    bool held_;
};

}  // namespace bench
