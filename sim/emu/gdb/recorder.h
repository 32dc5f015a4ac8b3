// Reverse execution from snapshots of the whole process (tarnsim --gdb
// --record). The model runs in virtual time alone, so the process's state at
// an instruction count is all there is to a point of the run; fork() keeps
// such a point as a paused copy-on-write child.
//
// Processes: the one tarnsim started (the "face") forks the process that runs
// the program and serves gdb (the "active" one) and waits: it forwards stop
// signals to the active process and ends with the exit status of the last
// one. Every kEvery instructions the active process forks a snapshot, which
// waits on a pipe. Going back, the active process asks the nearest snapshot
// at or before the target to go on and ends; the snapshot forks a child of
// itself (it stays a snapshot), which runs forward to the exact count, takes
// over the gdb connection with a new session and becomes the active process.
// A reverse continue first replays the snapshot's stretch with the
// breakpoints and watchpoints set and, finding no hit, asks the snapshot
// before it, and so on to the first instruction.
//
// A snapshot ends when its pipe has no writer left (the active process and
// later snapshots hold it), so the snapshots go when the run ends; the face
// kills what is left after that.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sim/emu/gdb/connection.h"
#include "sim/emu/gdb/debug_target.h"
#include "sim/emu/gdb/gdb_session.h"
#include "sim/emu/watchpoints.h"

namespace tarn::emu::gdb {

class EmulatorTarget;

class Recorder {
 public:
  // Instructions between snapshots: about half a second of the JIT core.
  static constexpr uint64_t kEvery = 400'000'000;
  // Snapshots kept; past it every other one of the older half goes.
  static constexpr size_t kMaxSnapshots = 160;

  // Ends a session in the process that holds the program: the run's end as
  // gdb left it, the summary and report; returns the exit status.
  using Conclude = std::function<int(SessionEnd end, GdbSession& session)>;

  Recorder() = default;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // In the process tarnsim started: forks the active process and returns
  // nullopt there (and where no process can be made: then nothing is
  // recorded); in the face, waits for the run to end and returns its exit
  // status.
  std::optional<int> split();
  bool recording() const { return shared_ != nullptr; }

  // Starts recording the target's program: a snapshot now and every kEvery
  // instructions.
  void start(EmulatorTarget& target, Connection& connection, Conclude conclude);
  // The target's program was started again: the snapshots of the one before
  // go, and recording starts anew.
  void restarted();
  // gdb has gone and nothing can go back: the snapshots go, none are taken.
  void stop();
  // Hands the program to the snapshot that gets it back to one instruction
  // before `now` (step) or to the last breakpoint or watchpoint hit before
  // it, and ends this process. At `now` 0 there is nothing to go back to.
  [[noreturn]] void go_back(bool step, uint64_t now, const SessionFlags& flags);

 private:
  struct Snapshot {
    uint64_t count;
    pid_t pid;
    int fd;  // the write end of its pipe
  };
  struct Request;
  struct Shared;

  void take();
  void thin();
  void drop_all();
  [[noreturn]] void hold(int fd);
  [[noreturn]] void activate(const Request& request, const std::vector<uint32_t>& breakpoints,
                             const std::vector<Watchpoint>& watchpoints, int parent_fd);
  [[noreturn]] void hand_over(const Snapshot& to, const Request& request,
                              const std::vector<uint32_t>& breakpoints,
                              const std::vector<Watchpoint>& watchpoints);
  // Reaps ended children; the active process's status is the run's.
  void reap(bool wait);

  Shared* shared_ = nullptr;
  EmulatorTarget* target_ = nullptr;
  Connection* connection_ = nullptr;
  Conclude conclude_;
  std::vector<Snapshot> snapshots_;  // by count
};

}  // namespace tarn::emu::gdb
