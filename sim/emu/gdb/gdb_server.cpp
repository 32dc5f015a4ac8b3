// See gdb_server.h.
#include "sim/emu/gdb/gdb_server.h"

#include <fmt/format.h>

#include "hostio/signals.h"
#include "sim/emu/gdb/emulator_target.h"
#include "sim/emu/gdb/gdb_session.h"
#include "sim/emu/gdb/rsp_packet.h"

namespace tarn::emu::gdb {
namespace {

// A stop signal ends the run as it would without gdb: summary, report, 130/143.
void end_by_signal(platform::Platform& platform, int sig, const char* where) {
  platform.end_by_cpu(platform::RunEnd::kInterrupted, sig,
                      fmt::format("interrupted by {} {}", hostio::signal_name(sig), where));
}

}  // namespace

Result<platform::CpuFigures> serve(Listener& listener, Emulator& first,
                                   platform::Platform& first_platform, const Restart& restart,
                                   const Echo& echo) {
  const StopRequested stop = [] { return hostio::stop_signal() != 0; };
  auto accepted = listener.accept(stop);
  if (!accepted) return Unexpected(std::move(accepted).error());
  std::unique_ptr<Connection> connection = std::move(*accepted);
  if (!connection) {
    end_by_signal(first_platform, hostio::stop_signal(), "while waiting for gdb to connect");
    return first.figures();
  }
  EmulatorTarget target(first, first_platform, restart, echo);
  GdbSession session(*connection, target);
  const SessionEnd end = session.run();
  // The program gdb left: the first one, or the one it started last.
  Debuggee& emulator = target.debuggee();
  platform::Platform& platform = target.platform();
  switch (end) {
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
      if (const int sig = hostio::stop_signal();
          sig != 0 && end == SessionEnd::kDisconnected && !emulator.ended()) {
        // gdb is told the program ended by that signal, if it still listens.
        connection->write(frame_packet(fmt::format("X{:02x}", sig)));
        end_by_signal(platform, sig, "while stopped in the debugger");
        break;
      }
      emulator.end_run(platform::RunEnd::kKilled,
                       end == SessionEnd::kKilled
                           ? "killed by the debugger"
                           : "the debugger went away: the run is ended as killed");
      break;
  }
  return emulator.figures();
}

}  // namespace tarn::emu::gdb
