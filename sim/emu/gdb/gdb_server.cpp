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

// The run's end as gdb left it; the figures for the summary.
platform::CpuFigures end_session(SessionEnd end, Connection* connection, EmulatorTarget& target,
                                 Recorder* recorder) {
  if (recorder && recorder->recording()) recorder->stop();
  // The emulator and model come from the target, not from serve's first ones, because a restart
  // replaces both.
  Debuggee& emulator = target.debuggee();
  platform::Platform& platform = target.platform();
  switch (end) {
    case SessionEnd::kExited:
      break;
    case SessionEnd::kDetached:
      // The model is told the debugger no longer holds it before the run goes on; the loop then
      // resumes until the emulator has ended.
      platform.debugger_stopped(false);
      while (!emulator.ended()) {
        // A breakpoint gdb left behind does not stop the run.
        emulator.resume(Resume::kContinue);
      }
      break;
    case SessionEnd::kKilled:
    case SessionEnd::kDisconnected:
      // A host stop signal can look like a lost connection, so a disconnect with a signal pending
      // ends the run as interrupted, not as killed. SIGTERM (15) goes to gdb as "X0f". A kill from
      // gdb stays a kill even if a signal is pending.
      if (const int sig = hostio::stop_signal();
          sig != 0 && end == SessionEnd::kDisconnected && !emulator.ended()) {
        // gdb is told the program ended by that signal, if it still listens.
        if (connection) connection->write(frame_packet(fmt::format("X{:02x}", sig)));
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

}  // namespace

// Waits for gdb, runs one session, and lets end_session finish the run by the way that session
// ended.
Result<platform::CpuFigures> serve(Listener& listener, Emulator& first,
                                   platform::Platform& first_platform,
                                   const ServeOptions& options) {
  const StopRequested stop = [] { return hostio::stop_signal() != 0; };
  auto accepted = listener.accept(stop);
  if (!accepted) return Unexpected(std::move(accepted).error());
  std::unique_ptr<Connection> connection = std::move(*accepted);
  // No error and no connection means the wait was stopped by a signal: the program has not run,
  // and its end is recorded as that signal.
  if (!connection) {
    end_by_signal(first_platform, hostio::stop_signal(), "while waiting for gdb to connect");
    return first.figures();
  }
  // A status from split() means the run was finished elsewhere, so this process only passes the
  // status on, with an empty message. Without one, serving goes on here.
  if (options.recorder) {
    if (const std::optional<int> status = options.recorder->split()) return fail(*status, "");
  }
  EmulatorTarget target(first, first_platform, options.restart, options.echo);
  if (options.recorder && options.recorder->recording()) {
    target.record_with(options.recorder);
    // The callback holds references to the locals of serve, so it is valid only until serve
    // returns.
    options.recorder->start(target, *connection, [&](SessionEnd end, GdbSession&) {
      const platform::CpuFigures figures =
          end_session(end, connection.get(), target, options.recorder);
      return options.finish(target.platform(), figures);
    });
  }
  GdbSession session(*connection, target);
  const SessionEnd end = session.run();
  // After the reset end_session gets a null connection. The session still refers to the destroyed
  // one, so it must not be used from here on.
  if (end == SessionEnd::kDetached) connection.reset();  // the run goes on without gdb
  return end_session(end, connection.get(), target, options.recorder);
}

}  // namespace tarn::emu::gdb
