// The model's settings, shared by every front end (tarnsim and the host
// build take the same options from the same code: sim/front_end/cli.h; the
// files the front end writes are its own, sim/front_end/run_options.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hostio/progress_line.h"
#include "sim/platform/host.h"

namespace tarn::platform {

// When the progress line is drawn on standard error (--progress=WHEN).
using hostio::ProgressMode;

struct PlatformOptions {
  std::string disc_path;                 // --disc FILE; empty: the reference disc in memory
  std::vector<std::string> faults;       // --fault FAULT, repeatable
  std::vector<std::string> fault_files;  // --fault-file FILE, one FAULT a line
  std::string trace;                     // --trace kernel,disc,console
  std::optional<uint64_t> iterations;    // --iterations N: stop after N matched iterations
  bool realtime = false;                 // --realtime: pace virtual time by the wall clock
  bool lenient = false;                  // --lenient: protocol violations are traced, not fatal
  bool quiet = false;                    // --quiet: console text not echoed to standard output
  ProgressMode progress = ProgressMode::kAuto;  // --progress=WHEN; --no-progress: never
  uint32_t cpu_mhz = 0;  // --cpu-mhz N (tarnsim): 0, program code costs no time
};

// Whether the progress line is drawn, given the mode and the terminal.
inline bool progress_shown(ProgressMode mode, const Terminal& terminal) {
  return hostio::progress_wanted(mode, terminal.stderr_is_terminal);
}

}  // namespace tarn::platform
