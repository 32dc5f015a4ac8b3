// Reverse execution from snapshots of the whole process (tarnsim --gdb
// --record). The model runs in virtual time alone, so the process's state at
// an instruction count is all there is to a point of the run; fork() keeps
// such a point as a paused copy-on-write child.
//
// Processes: the one tarnsim started (the "face") forks the process that runs
// the program and serves gdb (the "active" one) and waits: it forwards stop
// signals to the active process and ends with the exit status of the last
// one. After every spacing() seconds of running (the thread's CPU time, so
// the spacing follows the core's speed and time stopped at gdb's prompt does
// not count) the active process forks a snapshot, which waits on a pipe.
// Going back, the active process asks the nearest snapshot at or before the
// target to go on and ends; the snapshot forks a child of itself (it stays a
// snapshot), which takes over the gdb connection with a new session, runs
// forward to the exact count (gdb's interrupt stops it there) and becomes
// the active process. A replay of more than kNearCost forks a snapshot
// shortly before its target, so the reverse steps gdb makes one after the
// other (a reverse-step is many of them) replay little. A reverse continue
// first replays the snapshot's stretch with the breakpoints and watchpoints
// set and, finding no hit, asks the snapshot before it, and so on to the
// first instruction; on the way it forks a snapshot at a hit unless one is
// within kNearCost, and the last hit is reached from the nearest. Where the
// runs gdb made show the last hit (stop_history.h), the search is skipped
// and the snapshot nearest the hit replays to it.
//
// Past kMaxSnapshots one goes: never the first nor the newest kRecent, else
// the one that leaves the smallest gap (snapshot_thinning.h).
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

#include "sim/emu/debug.h"
#include "sim/emu/gdb/connection.h"
#include "sim/emu/gdb/debug_target.h"
#include "sim/emu/gdb/gdb_session.h"
#include "sim/emu/gdb/stop_history.h"
#include "sim/emu/watchpoints.h"

namespace tarn::emu::gdb {

class EmulatorTarget;

class Recorder {
 public:
  // Seconds of running between snapshots: the longest replay of a reverse
  // step, below the 2 s a reverse step may take with the fork and gdb's
  // requests around it on a loaded machine. On the JIT core a recorded
  // run's CPU time came out the same for 0.1 to 0.8 s, and its memory grows
  // slowly with their number (at iteration 1000: 196 MB at 0.2 s, 138 MB at
  // 0.4 s), so its replays are kept short; on the Unicorn core each
  // snapshot holds more of its own (the engine's translations since), and
  // at iteration 10 its memory went from 151 MB at 0.4 s to 229 MB at 0.1 s.
  static constexpr double kJitSpacing = 0.2;
  static constexpr double kUnicornSpacing = 0.4;
  // Instructions between looks at the clock: a few milliseconds of the JIT
  // core, some 50 of the Unicorn core.
  static constexpr uint64_t kProbe = uint64_t{1} << 21;
  // A replay longer than this forks a snapshot kNearBy instructions before
  // its target.
  static constexpr double kNearCost = 0.05;
  static constexpr uint64_t kNearBy = uint64_t{1} << 20;
  // Snapshots kept (each holds its own copy of the written guest memory and
  // the pages the run has changed since, about half a megabyte), and the
  // newest of them never thinned.
  static constexpr size_t kMaxSnapshots = 400;
  static constexpr size_t kRecent = 16;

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
  // The runs gdb made, kept for going back; handed on with the program.
  StopHistory& history() { return history_; }

  // Starts recording the target's program: a snapshot now and every
  // spacing() seconds of running.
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
  // A fault at `pc` ended the run at `now` with the registers after it:
  // hands the program to the snapshot that replays it to its last arrival
  // at `pc` before `now` and shows the fault there as a stop with `signal`;
  // going on from there runs the faulting instruction. The arrival, not the
  // count the core placed: a count one past the faulting instruction was
  // seen on the JIT core, and a replay to it runs into the fault.
  [[noreturn]] void show_fault(uint32_t pc, uint64_t now, int signal, const SessionFlags& flags);

 private:
  struct Snapshot {
    uint64_t count;
    double cost;  // on the run clock
    pid_t pid;
    int fd;  // the write end of its pipe
  };
  struct Request;
  struct Shared;

  // Seconds of running from the first instruction: this thread's CPU time,
  // from `base` at `cpu_at_base`.
  double clock() const;
  void restart_clock(double base);
  double spacing() const;
  // Takes a snapshot when spacing() has passed since the newest one.
  void tick();
  // Takes one when kNearCost has passed since the newest one.
  void take_if_far();
  // The newest snapshot at or before an instruction count.
  const Snapshot& nearest(uint64_t count) const;
  void take();
  void thin();
  // Runs the program to `count` through `run_to`, with a snapshot kNearBy
  // before it when the replay is long; false if the run stopped short.
  bool replay_to(uint64_t count, const std::function<Stop(uint64_t)>& run_to);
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
  StopHistory history_;
  std::vector<Snapshot> snapshots_;  // by count
  double clock_base_ = 0, cpu_at_base_ = 0;
  // In a snapshot's process: its own point.
  uint64_t own_count_ = 0;
  double own_cost_ = 0;
};

}  // namespace tarn::emu::gdb
