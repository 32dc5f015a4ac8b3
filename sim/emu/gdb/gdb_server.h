// tarnsim's --gdb: waits for gdb on the listener, lets it control the run,
// and finishes the run as gdb leaves it: to its end after a detach, at once
// after a kill or a lost connection (the run then ends as killed).
#pragma once

#include "common/result.h"
#include "sim/emu/emulator.h"
#include "sim/emu/gdb/emulator_target.h"
#include "sim/emu/gdb/gdb_socket.h"
#include "sim/platform/platform.h"

namespace tarn::emu::gdb {

// Returns the figures of the run last started; fails (kExitIoErr) only if
// waiting for gdb failed, before the program ran. With a restart function gdb
// may start the program again (run, monitor reset); with an echo switch too,
// go back (reverse execution replays the program).
Result<platform::CpuFigures> serve(Listener& listener, Emulator& emulator,
                                   platform::Platform& platform, const Restart& restart = {},
                                   const Echo& echo = {});

}  // namespace tarn::emu::gdb
