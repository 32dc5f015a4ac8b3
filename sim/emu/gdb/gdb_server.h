// tarnsim's --gdb: waits for gdb on the listener, lets it control the run,
// and finishes the run as gdb leaves it: to its end after a detach, at once
// after a kill or a lost connection (the run then ends as killed).
#pragma once

#include <functional>

#include "common/result.h"
#include "sim/emu/emulator.h"
#include "sim/emu/gdb/emulator_target.h"
#include "sim/emu/gdb/gdb_socket.h"
#include "sim/emu/gdb/recorder.h"
#include "sim/platform/platform.h"

namespace tarn::emu::gdb {

struct ServeOptions {
  // gdb may start the program again (run, monitor reset).
  Restart restart;
  // With it too, gdb may go back (reverse execution replays the program).
  Echo echo;
  // Going back from snapshots of the process (not owned); with it the run
  // may end in another process, which then finishes it with `finish`.
  Recorder* recorder = nullptr;
  std::function<int(platform::Platform&, const platform::CpuFigures&)> finish;
};

// Returns the figures of the run last started; fails (kExitIoErr) only if
// waiting for gdb failed, before the program ran. With a recorder, the
// process tarnsim started fails with the run's exit status and no message:
// the run was finished in the process that held the program last.
Result<platform::CpuFigures> serve(Listener& listener, Emulator& emulator,
                                   platform::Platform& platform, const ServeOptions& options = {});

}  // namespace tarn::emu::gdb
