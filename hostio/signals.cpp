// See signals.h.
#include "hostio/signals.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace tarn::hostio {

namespace detail {
volatile std::sig_atomic_t g_stop_signal = 0;
}

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Signals whose default action ends the process, for refdisc.
constexpr int kFatalSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGALRM,
                                 SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF};

constexpr int kTempSlots = 8;
struct TempSlot {
  std::atomic<bool> used{false};
  char path[PATH_MAX];
};
TempSlot g_temps[kTempSlots];
std::atomic<bool> g_progress_shown{false};

// A second signal within this time of the first is the same request: a
// sender such as timeout(1) signals the process and then its group, so one
// request arrives twice within microseconds.
constexpr int64_t kSameRequestNs = 250'000'000;
std::atomic<int64_t> g_first_signal_ns{0};

int64_t monotonic_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);  // async-signal-safe
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

extern "C" void on_stop_signal(int sig) {
  if (detail::g_stop_signal == 0) {
    g_first_signal_ns = monotonic_ns();
    detail::g_stop_signal = sig;
    return;
  }
  if (monotonic_ns() - g_first_signal_ns < kSameRequestNs) return;
  cleanup_now();
  ::_exit(stop_status(sig));
}

extern "C" void on_fatal_signal(int sig) {
  cleanup_now();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void install(const int* signals, size_t count, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  // Restarted, not failed with EINTR: a write to a slow terminal must not
  // turn into a write error when a signal comes.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < count; ++i) sigaddset(&action.sa_mask, signals[i]);
  for (size_t i = 0; i < count; ++i) ::sigaction(signals[i], &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

std::string signal_name(int signal) {
  const char* abbrev = sigabbrev_np(signal);
  return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(signal);
}

void install_stop_handlers() { install(kStopSignals, std::size(kStopSignals), on_stop_signal); }

void install_fatal_handlers() { install(kFatalSignals, std::size(kFatalSignals), on_fatal_signal); }

int register_temp(const char* path) {
  const size_t n = std::strlen(path);
  if (n >= PATH_MAX) return -1;
  for (int i = 0; i < kTempSlots; ++i) {
    TempSlot& slot = g_temps[i];
    if (slot.used.load()) continue;
    std::memcpy(slot.path, path, n + 1);
    slot.used.store(true);
    return i;
  }
  return -1;
}

void release_temp(int slot) {
  if (slot >= 0 && slot < kTempSlots) g_temps[slot].used.store(false);
}

void set_progress_on_screen(bool shown) { g_progress_shown.store(shown); }

void cleanup_now() {
  for (TempSlot& slot : g_temps) {
    if (slot.used.load()) ::unlink(slot.path);
  }
  if (g_progress_shown.load()) {
    static const char kClear[] = "\r\033[K";
    [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, kClear, sizeof kClear - 1);
  }
}

void end_by_closed_pipe() {
  cleanup_now();
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  ::sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
  ::raise(SIGPIPE);
  ::_exit(128 + SIGPIPE);  // should SIGPIPE not end it
}

}  // namespace tarn::hostio
