// The device image tarnsim runs when the command line names none.
#pragma once

#include <string>

namespace tarn::emu {

// The installed image, found relative to the running executable
// (bin/../share/dorn/stress_read_dorn.elf, so an installed tree can move),
// or, for the executable in its build tree, the image built with it. Empty,
// with *looked_at set to the path tried, when there is none.
std::string shipped_image(std::string* looked_at);

}  // namespace tarn::emu
