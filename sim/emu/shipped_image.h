// The device image tarnsim runs when the command line names none.
#pragma once

#include <string>

#include "common/result.h"

namespace tarn::emu {

// The installed image, found relative to the running executable
// (bin/../share/dorn/stress_read_dorn.elf, so an installed tree can move),
// or, for the executable in its build tree, the image built with it (linked
// at the same relative place); without /proc, the image under the install
// prefix. When there is none: kExitNoInput, "no shipped image at PATH" with
// the paths tried.
Result<std::string> shipped_image();

}  // namespace tarn::emu
