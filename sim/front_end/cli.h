// The run's options on a command line: tarnsim and the host build take the
// same options from the same code.
#pragma once

#include "sim/front_end/run_options.h"

namespace CLI {
class App;
}

namespace tarn::platform {

// Registers the options of RunOptions on a command; --cpu-mhz only for a CPU
// that counts instructions.
void add_platform_options(CLI::App& app, RunOptions& options, bool cpu_clock = false);

}  // namespace tarn::platform
