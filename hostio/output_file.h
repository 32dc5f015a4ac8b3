// Every file the tools write goes through here. An output is a file (absent
// or regular) or a stream: "-" (standard output), a descriptor's name
// (/dev/stdout, /dev/stderr, /dev/fd/N), or an existing FIFO, pipe,
// terminal or character device such as /dev/null. A stream is written in
// place, never truncated, replaced or renamed over; "-" and the descriptor
// names write to a duplicate of that descriptor. A directory, block device
// or socket is refused (73), and so is any file that is an input of the same
// command (noted in its InputRegistry, by device and inode, so also through
// another name or a link); no
// --force overrides either. Every path is checked when the output is opened,
// which the tools do before any work starts. A FIFO nobody reads yet is
// waited for, as a shell's redirection does.
//
// A write that fails because the reader of a pipe went away (EPIPE) ends
// the program quietly, as if by SIGPIPE (see signals.h).
//
// Two kinds:
// - OutputStream, for text written as the run goes (console log, trace):
//   opened without truncating, checked, then truncated; every write is
//   checked, and the first failure is kept for a one-line message (74).
// - AtomicOutput, for a file that must appear whole or not at all (report,
//   disc image): a temporary file with a unique name (mkstemp) beside the
//   target, created when the output is begun (so an unwritable folder fails
//   at once), renamed over the target on commit, removed on failure and by
//   the signal clean-up.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/result.h"
#include "hostio/input_file.h"

namespace tarn::hostio {

// Whether path may be written as an output named `what` ("--report 'r.json'"):
// absent, a regular file or a stream, and none of the command's inputs
// (refusals: 73).
Result<void> output_allowed(const InputRegistry& inputs, const std::string& path,
                            const std::string& what);

// Whether path names standard output: "-", /dev/stdout, /dev/fd/1 or
// /proc/self/fd/1 (which a command refuses while its own text goes there).
bool names_standard_output(const std::string& path);
// Whether path names descriptor fd ("/dev/stderr", "/dev/fd/2" for 2).
bool names_descriptor(const std::string& path, int fd);
// The descriptor a path names ("-" and /dev/stdout 1, /dev/stderr 2,
// /dev/fd/N and /proc/self/fd/N N), or -1.
int named_descriptor(const std::string& path);
// Whether path is written as a stream (see above) rather than as a file.
bool is_stream_output(const std::string& path);

class OutputStream {
 public:
  OutputStream() = default;
  ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  // Opens path for writing (status 73 on refusal or when it cannot be created).
  Result<void> open(const InputRegistry& inputs, const std::string& path, const std::string& what);
  // Wraps an already open stream (standard output or error); not closed.
  void attach(std::FILE* file, const std::string& what);

  bool is_open() const { return file_ != nullptr; }
  // Writes text; false once any write has failed.
  bool write(std::string_view text);
  bool flush();
  // Flushes and closes; false if any write failed or the close did.
  bool close();
  bool failed() const { return errno_ != 0; }
  // "--log 'x': write failed: No space left on device".
  std::string failure() const;

 private:
  void note_failure(int err);

  std::FILE* file_ = nullptr;
  bool owned_ = false;
  std::string what_;
  int errno_ = 0;
};

class AtomicOutput {
 public:
  AtomicOutput() = default;
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  // Checks the target and creates the temporary file (refusals: 73); a
  // stream is opened instead and written directly. The inputs, checked
  // again at the commit, must outlive the output.
  Result<void> begin(const InputRegistry& inputs, const std::string& path, const std::string& what);
  bool begun() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The target is a stream: nothing to rename, and it "exists" by nature.
  bool is_stream() const { return stream_; }

  // Writes all of data to the temporary file (failures: 74).
  Result<void> write_all(std::string_view data);

  // Renames the temporary file over the target (replace false: only if the
  // target does not exist, else 73 with "WHAT exists; HINT"). The target is
  // checked again first. sync flushes the file and the rename to the device.
  // Fails with 73 (refused) or 74 (I/O); the temporary file is then removed.
  Result<void> commit(bool replace, bool sync, std::string_view exists_hint = {});
  // Removes the temporary file.
  void abandon();

  const std::string& temp_path() const { return temp_; }

 private:
  Result<void> rename_into_place(bool replace, bool sync, std::string_view exists_hint);

  const InputRegistry* inputs_ = nullptr;
  std::string path_, what_, temp_;
  int fd_ = -1;
  int slot_ = -1;
  bool stream_ = false;
};

}  // namespace tarn::hostio
