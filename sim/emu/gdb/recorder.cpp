// See recorder.h.
#include "sim/emu/gdb/recorder.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <new>
#include <string_view>
#include <thread>
#include <type_traits>

#include "common/exit_status.h"
#include "hostio/signals.h"
#include "sim/emu/gdb/emulator_target.h"
#include "sim/emu/gdb/snapshot_thinning.h"

namespace tarn::emu::gdb {

// What every process of the run sees: who holds the program, and how the
// run ended once it has.
struct Recorder::Shared {
  std::atomic<pid_t> active{0};  // 0 while the program passes to a snapshot
  std::atomic<bool> done{false};
  std::atomic<int> status{0};
};

// A snapshot's orders, followed by the breakpoint addresses and watchpoints.
struct Recorder::Request {
  enum Mode : uint32_t {
    kStep,    // to one instruction before `limit`
    kSearch,  // to the last hit before `limit`
    kTo,      // to `to`, reported as `event`
  } mode = kStep;
  uint64_t limit = 0;
  uint64_t to = 0;
  StopEvent event;
  SessionFlags flags;
  // A fault's replay: a search looks for the last arrival at fault_pc (with
  // no other breakpoint or watchpoint), and the stop is the fault's `event`.
  bool fault = false;
  uint32_t fault_pc = 0;
  uint32_t breakpoints = 0;
  uint32_t watchpoints = 0;
  uint32_t history = 0;  // words
};
static_assert(std::is_trivially_copyable_v<StopEvent> && std::is_trivially_copyable_v<Watchpoint>);

namespace {

constexpr auto kPoll = std::chrono::milliseconds(20);
constexpr uint32_t kMaxPoints = 1u << 16;
constexpr uint32_t kMaxHistory = 1u << 22;

bool write_all(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool read_all(int fd, void* data, size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  return WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status) : kExitIoErr;
}

void flush_streams() {
  std::fflush(stdout);
  std::fflush(stderr);
}

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

std::optional<int> Recorder::split() {
  void* page =
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return std::nullopt;
  shared_ = new (page) Shared;
  // Snapshots whose parent ended come here, to be reaped.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  flush_streams();
  const pid_t pid = fork();
  if (pid < 0) {
    munmap(page, sizeof(Shared));
    shared_ = nullptr;
    return std::nullopt;
  }
  if (pid == 0) {
    // Its own process group: a terminal's Ctrl-C reaches the face alone,
    // which passes it on once.
    setpgid(0, 0);
    shared_->active = getpid();
    return std::nullopt;
  }
  shared_->active = pid;
  // A stop signal goes to each process that holds the program from then
  // on: a replay may hand the program on to another snapshot before it
  // acts on the signal (it ends a run only between console lines), and the
  // signal must not end with it.
  int forwarded = 0;
  pid_t forwarded_to = 0;
  std::optional<std::chrono::steady_clock::time_point> ended;
  bool killed = false;
  for (;;) {
    if (const int sig = hostio::stop_signal(); sig != 0) {
      if (const pid_t active = shared_->active;
          active > 0 && (sig != forwarded || active != forwarded_to)) {
        kill(active, sig);
        forwarded = sig;
        forwarded_to = active;
      }
    }
    int w = 0;
    pid_t r;
    while ((r = waitpid(-1, &w, WNOHANG)) > 0) {
      if (r == shared_->active) {
        shared_->status = status_of(w);
        shared_->done = true;
      }
    }
    if (r < 0 && errno == ECHILD) break;
    if (shared_->done && !ended) ended = std::chrono::steady_clock::now();
    if (ended && !killed && std::chrono::steady_clock::now() - *ended > std::chrono::seconds(2)) {
      kill(-pid, SIGKILL);  // snapshots that did not go by themselves
      killed = true;
    }
    std::this_thread::sleep_for(kPoll);
  }
  return shared_->done ? shared_->status.load() : kExitIoErr;
}

void Recorder::start(EmulatorTarget& target, Connection& connection, Conclude conclude) {
  target_ = &target;
  connection_ = &connection;
  conclude_ = std::move(conclude);
  restarted();
}

void Recorder::restarted() {
  drop_all();
  history_.clear();
  restart_clock(0);
  take();
  target_->debuggee().every_instructions(kProbe, [this] { tick(); });
}

double Recorder::clock() const { return clock_base_ + thread_cpu_seconds() - cpu_at_base_; }

void Recorder::restart_clock(double base) {
  clock_base_ = base;
  cpu_at_base_ = thread_cpu_seconds();
}

void Recorder::tick() {
  if (snapshots_.empty() || clock() - snapshots_.back().cost >= spacing()) take();
}

double Recorder::spacing() const {
  return std::string_view(target_->debuggee().core_name()) == "unicorn" ? kUnicornSpacing
                                                                        : kJitSpacing;
}

void Recorder::stop() {
  target_->debuggee().every_instructions(0, {});
  drop_all();
}

void Recorder::drop_all() {
  for (const Snapshot& s : snapshots_) {
    kill(s.pid, SIGKILL);
    close(s.fd);
  }
  snapshots_.clear();
  reap(false);
}

void Recorder::take() {
  reap(false);
  flush_streams();
  int p[2];
  if (pipe(p) != 0) return;
  const uint64_t count = target_->debuggee().instructions();
  const double cost = clock();
  const pid_t pid = fork();
  if (pid < 0) {
    close(p[0]);
    close(p[1]);
    return;
  }
  if (pid == 0) {
    close(p[1]);
    own_count_ = count;
    own_cost_ = cost;
    hold(p[0]);
  }
  close(p[0]);
  // The child keeps the memory as it was; this process goes on with a copy.
  if (!target_->debuggee().own_memory()) {
    kill(pid, SIGKILL);
    close(p[1]);
    return;
  }
  snapshots_.push_back({count, cost, pid, p[1]});
  thin();
}

void Recorder::thin() {
  static_assert(kRecent >= 1 && kMaxSnapshots >= kRecent + 2);
  while (snapshots_.size() > kMaxSnapshots) {
    std::vector<double> costs;
    costs.reserve(snapshots_.size());
    for (const Snapshot& s : snapshots_) costs.push_back(s.cost);
    const auto gone =
        snapshots_.begin() + static_cast<std::ptrdiff_t>(snapshot_to_drop(costs, kRecent));
    kill(gone->pid, SIGKILL);
    close(gone->fd);
    snapshots_.erase(gone);
  }
}

bool Recorder::replay_to(uint64_t count, const std::function<Stop(uint64_t)>& run_to) {
  Emulator& program = target_->debuggee();
  if (count > program.instructions() + kNearBy) {
    const Stop near = run_to(count - kNearBy);
    if (near.kind != Stop::kStepped) return false;
    take_if_far();
  }
  return run_to(count).kind == Stop::kStepped;
}

void Recorder::reap(bool wait) {
  int w = 0;
  pid_t r;
  while ((r = waitpid(-1, &w, wait ? 0 : WNOHANG)) > 0) {
    if (r == shared_->active) {
      shared_->status = status_of(w);
      shared_->done = true;
    }
  }
}

const Recorder::Snapshot& Recorder::nearest(uint64_t count) const {
  size_t at = 0;
  for (size_t i = 0; i < snapshots_.size(); ++i) {
    if (snapshots_[i].count <= count) at = i;
  }
  return snapshots_[at];
}

void Recorder::take_if_far() {
  if (clock() - snapshots_.back().cost > kNearCost) take();
}

void Recorder::go_back(bool step, uint64_t now, const SessionFlags& flags) {
  Request request;
  request.mode = step ? Request::kStep : Request::kSearch;
  request.limit = now;
  request.flags = flags;
  const std::vector<uint32_t> breakpoints = target_->debuggee().breakpoints();
  const std::vector<Watchpoint> watchpoints = target_->debuggee().watchpoints();
  if (!step && watchpoints.empty()) {
    // The runs gdb made may show the hit, or how far back a search must go.
    const StopHistory::Known known = history_.last_hit(now, breakpoints);
    if (known.hit) {
      request.mode = Request::kTo;
      request.to = *known.hit;
      request.event = StopEvent::stopped(kSigTrap, true);
      hand_over(nearest(*known.hit), request, breakpoints, watchpoints);
    }
    if (known.search_below == 0) {
      request.mode = Request::kTo;
      request.to = 0;
      request.event = StopEvent::at_history_begin();
      hand_over(nearest(0), request, breakpoints, watchpoints);
    }
    request.limit = known.search_below;
  }
  hand_over(nearest(request.limit - 1), request, breakpoints, watchpoints);
}

void Recorder::show_fault(uint32_t pc, uint64_t now, int signal, const SessionFlags& flags) {
  Request request;
  request.mode = Request::kSearch;
  request.limit = now;
  request.event = StopEvent::stopped(signal);
  request.flags = flags;
  request.fault = true;
  request.fault_pc = pc;
  hand_over(nearest(now - 1), request, target_->debuggee().breakpoints(),
            target_->debuggee().watchpoints());
}

void Recorder::hand_over(const Snapshot& to, const Request& request,
                         const std::vector<uint32_t>& breakpoints,
                         const std::vector<Watchpoint>& watchpoints) {
  Request r = request;
  r.breakpoints = static_cast<uint32_t>(std::min<size_t>(breakpoints.size(), kMaxPoints));
  r.watchpoints = static_cast<uint32_t>(std::min<size_t>(watchpoints.size(), kMaxPoints));
  std::vector<uint32_t> history = history_.words();
  if (history.size() > kMaxHistory) history = StopHistory().words();
  r.history = static_cast<uint32_t>(history.size());
  shared_->active = 0;
  flush_streams();
  const bool sent = write_all(to.fd, &r, sizeof r) &&
                    write_all(to.fd, breakpoints.data(), r.breakpoints * sizeof(uint32_t)) &&
                    write_all(to.fd, watchpoints.data(), r.watchpoints * sizeof(Watchpoint)) &&
                    write_all(to.fd, history.data(), history.size() * sizeof(uint32_t));
  _exit(sent ? 0 : kExitIoErr);
}

void Recorder::hold(int fd) {
  // The active process alone answers stop signals.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(sig, SIG_IGN);
  // A held snapshot sleeps until it is asked to go on or a child of it ends
  // (SIGCHLD, let through only while waiting), so that hundreds of them cost
  // nothing while the session runs; the active one it started is reaped at
  // once, which is how the run learns its status.
  sigset_t chld;
  sigset_t outside;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, &outside);
  sigset_t waiting = outside;
  sigdelset(&waiting, SIGCHLD);
  struct sigaction wake {};
  struct sigaction before {};
  wake.sa_handler = [](int) {};
  sigaction(SIGCHLD, &wake, &before);
  for (;;) {
    reap(false);
    pollfd pfd{fd, POLLIN, 0};
    if (ppoll(&pfd, 1, nullptr, &waiting) <= 0) continue;
    Request request;
    std::vector<uint32_t> breakpoints;
    std::vector<Watchpoint> watchpoints;
    std::vector<uint32_t> history;
    bool ok = read_all(fd, &request, sizeof request) && request.breakpoints <= kMaxPoints &&
              request.watchpoints <= kMaxPoints && request.history <= kMaxHistory;
    if (ok) {
      breakpoints.resize(request.breakpoints);
      watchpoints.resize(request.watchpoints);
      history.resize(request.history);
      ok = read_all(fd, breakpoints.data(), breakpoints.size() * sizeof(uint32_t)) &&
           read_all(fd, watchpoints.data(), watchpoints.size() * sizeof(Watchpoint)) &&
           read_all(fd, history.data(), history.size() * sizeof(uint32_t));
    }
    if (ok) history_.from_words(history);
    if (!ok) {
      // No writer is left: the run has ended, or moved past this point.
      reap(true);
      _exit(0);
    }
    int p[2];
    if (pipe(p) != 0) _exit(kExitIoErr);
    flush_streams();
    const pid_t pid = fork();
    if (pid == 0) {
      close(p[0]);
      close(fd);
      sigaction(SIGCHLD, &before, nullptr);
      sigprocmask(SIG_SETMASK, &outside, nullptr);
      activate(request, breakpoints, watchpoints, p[1]);
    }
    close(p[1]);
    close(fd);
    fd = p[0];
    if (pid < 0) _exit(kExitIoErr);
  }
}

void Recorder::activate(const Request& request, const std::vector<uint32_t>& breakpoints,
                        const std::vector<Watchpoint>& watchpoints, int parent_fd) {
  // Handlers first: a stop signal sent once this process is named the
  // active one must not meet the SIG_IGN a held snapshot has.
  hostio::install_stop_handlers();
  shared_->active = getpid();
  Emulator& program = target_->debuggee();
  if (!program.own_memory()) _exit(kExitIoErr);
  // The snapshot this process came from, for the next time back.
  snapshots_.push_back({own_count_, own_cost_, getppid(), parent_fd});
  restart_clock(own_cost_);
  program.every_instructions(0, {});
  // Only a search stops on the way.
  if (request.mode == Request::kSearch && request.fault) {
    target_->set_points({request.fault_pc}, {});
  } else if (request.mode == Request::kSearch) {
    target_->set_points(breakpoints, watchpoints);
  } else {
    target_->set_points({}, {});
  }

  // The session first: gdb's interrupt stops the replay where it stands.
  GdbSession session(*connection_, *target_, request.flags);
  bool interrupted = false;
  const auto run_to = [&](uint64_t count) {
    Stop stop = target_->run_watched(count, session.observer());
    interrupted |= stop.kind == Stop::kInterrupted;
    return stop;
  };
  StopEvent event = StopEvent::stopped(kSigTrap);
  target_->echo(false);  // the console shows nothing it showed before
  switch (request.mode) {
    case Request::kStep:
      replay_to(request.limit - 1, run_to);
      break;
    case Request::kTo:
      replay_to(request.to, run_to);
      event = request.event;
      break;
    case Request::kSearch: {
      const Snapshot here = snapshots_.back();
      Request next = request;
      // A snapshot at a hit (unless one is near) saves replaying the
      // stretch again to stand there.
      const std::optional<Hit> hit = last_hit(program, request.limit, [&](uint64_t count) {
        Stop stop = run_to(count);
        if (stop.kind == Stop::kBreakpoint || stop.kind == Stop::kWatchpoint) take_if_far();
        return stop;
      });
      // A fault's search runs into the fault after the last arrival.
      if (interrupted || (request.fault ? !hit : program.ended())) break;
      if (hit) {
        next.mode = Request::kTo;
        next.to = hit->count;
        next.event = request.fault ? request.event : hit->event;
        hand_over(nearest(hit->count), next, breakpoints, watchpoints);
      }
      if (here.count == 0 || snapshots_.size() < 2) {
        next.mode = Request::kTo;
        next.to = 0;
        next.event = StopEvent::at_history_begin();
        hand_over(here, next, breakpoints, watchpoints);
      }
      next.limit = here.count;
      hand_over(snapshots_[snapshots_.size() - 2], next, breakpoints, watchpoints);
    }
  }
  if (request.fault && !interrupted && !program.ended()) {
    // A search stands here only when it found no arrival.
    target_->fault_shown_at(request.fault_pc, session.observer(), request.mode == Request::kTo);
    event = request.event;
  }
  if (!program.ended()) history_.stand_at(program.instructions(), program.reg(15));
  if (interrupted) event = StopEvent::stopped(kSigInt);  // where the replay stood
  // A stop signal (or the watchdog) ended the run on the way: gdb is told
  // as after a continue.
  if (program.ended()) event = StopEvent::exited(target_->platform().exit_status());
  target_->echo(true);
  target_->set_points(breakpoints, watchpoints);
  program.every_instructions(kProbe, [this] { tick(); });
  const int status = conclude_(session.run_after(event), session);
  flush_streams();
  _exit(status);
}

}  // namespace tarn::emu::gdb
