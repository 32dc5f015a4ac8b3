// See gdb_server.h.
#include "sim/emu/gdb/gdb_server.h"

#include <fmt/format.h>

#include "sim/emu/gdb/emulator_target.h"
#include "sim/emu/gdb/gdb_session.h"

namespace tarn::emu::gdb {

Result<platform::CpuFigures> serve(Listener& listener, Emulator& emulator,
                                   platform::Platform& platform) {
  auto accepted = listener.accept();
  if (!accepted) return Unexpected(std::move(accepted).error());
  std::unique_ptr<Connection> connection = std::move(*accepted);
  EmulatorTarget target(emulator, platform);
  GdbSession session(*connection, target);
  switch (session.run()) {
    case SessionEnd::kExited:
      break;
    case SessionEnd::kDetached:
      connection.reset();
      platform.debugger_stopped(false);
      while (!emulator.ended()) {
        // A breakpoint gdb left behind does not stop the run.
        emulator.resume(Resume::kContinue);
      }
      break;
    case SessionEnd::kKilled:
    case SessionEnd::kDisconnected:
      platform.end_by_cpu(platform::RunEnd::kKilled, 0,
                          session.end() == SessionEnd::kKilled
                              ? "killed by the debugger"
                              : "the debugger went away: the run is ended as killed");
      break;
  }
  return emulator.figures();
}

}  // namespace tarn::emu::gdb
