// Stop signals and the clean-up that must happen even when a signal ends the
// process.
//
// A simulator run installs the stop handlers: the first SIGINT, SIGTERM,
// SIGHUP or SIGQUIT only records the signal; the run polls stop_signal() at
// its safe points and ends there, flushing and reporting as usual. A second
// one ends the process at once, after the clean-up below, unless it comes
// within a quarter of a second of the first: then it is the same request
// delivered twice (timeout(1) signals the process and then its group).
//
// refdisc installs the fatal handlers instead: any signal that would end the
// process runs the clean-up and then ends it by the same signal.
//
// The clean-up is async-signal-safe: it unlinks the registered temporary
// files and clears the progress line if one is on the terminal. These, and
// the recorded stop signal, are the process-wide state of hostio: a signal
// handler must reach them, and it is given no context. Everything else a
// command keeps is its own (command_context.h). SIGPIPE and
// SIGXFSZ are ignored by both, so a closed pipe or a file-size limit shows as
// a write error (EPIPE, EFBIG) at the writer. A file-size limit is reported
// like any other write error; a closed pipe is no error of the program's
// (`refdisc sections | head -2`): the writer calls end_by_closed_pipe, which
// ends the program quietly, as the commands of coreutils end.
#pragma once

#include <csignal>
#include <string>

#include "common/exit_status.h"

namespace tarn::hostio {

namespace detail {
extern volatile std::sig_atomic_t g_stop_signal;
}

// The signal that asked the run to stop, or 0.
inline int stop_signal() { return detail::g_stop_signal; }
// Exit status of a run a signal stopped: 130 for SIGINT, 143 for the others.
inline int stop_status(int signal) { return signal == SIGINT ? kExitInterrupted : kExitTerminated; }

// "SIGINT", "SIGTERM", ...
std::string signal_name(int signal);

void install_stop_handlers();
void install_fatal_handlers();

// Temporary files the clean-up removes. register_temp returns a slot (or -1
// when all are taken, in which case the file is simply not cleaned up by a
// signal); release_temp forgets it (renamed into place or removed).
int register_temp(const char* path);
void release_temp(int slot);

// Whether a progress line is on the terminal now (set by ProgressLine), so
// the clean-up can clear it.
void set_progress_on_screen(bool shown);

// Runs the clean-up; safe in a signal handler.
void cleanup_now();

// Runs the clean-up and ends the process by SIGPIPE (status 141 in a
// shell), without a message: the reader of a pipe it writes has gone.
[[noreturn]] void end_by_closed_pipe();

}  // namespace tarn::hostio
