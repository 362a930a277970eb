// Entry points into the runtime for its tests: they reach state that
// programs have no business touching. Not part of the runtime's interface.
#pragma once

namespace rt {

// Forgets buffered key characters and the console reader's choice of input,
// as at process start.
void console_reader_reset();

}  // namespace rt
