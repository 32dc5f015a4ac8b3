// See output_file.h.
#include "hostio/output_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hostio/message.h"
#include "hostio/path_parts.h"
#include "hostio/signals.h"

namespace tarn::hostio {

namespace {

// A stream written in place: data goes through, nothing is replaced.
bool is_stream_mode(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode); }

// The refusal for an existing file, or empty when it may be written.
std::string refusal(const InputRegistry& inputs, const struct stat& st, const std::string& what) {
  // Works from a stat result, so it serves before and after opening: output_allowed passes what
  // the path leads to, the open functions what they actually got. A file swapped in between is
  // thus still refused.
  if (!S_ISREG(st.st_mode) && !is_stream_mode(st.st_mode))
    return fmt::format("{}: {}, not a regular file or a stream; refusing to write it", what,
                       file_type_name(st.st_mode));
  if (const std::string* input = inputs.named(st.st_dev, st.st_ino))
    return fmt::format("{}: the same file as the input {}; refusing to overwrite it", what, *input);
  return {};
}

}  // namespace

int named_descriptor(const std::string& path) {
  if (path == "-" || path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    // At most four digits are taken, which keeps fd far from overflowing. "/dev/fd/12" gives 12,
    // while "/dev/fd/" and "/dev/fd/12345" end in -1 and are handled as ordinary paths. Whether
    // the descriptor is open is left to the callers.
    if (!path.starts_with(prefix) || path.size() == prefix.size() ||
        path.size() > prefix.size() + 4)
      continue;
    int fd = 0;
    for (const char c : path.substr(prefix.size())) {
      if (c < '0' || c > '9') return -1;
      fd = fd * 10 + (c - '0');
    }
    return fd;
  }
  return -1;
}

namespace {

// Opens a stream output for writing in place: a duplicate of the descriptor
// it names, or the path opened without creating or truncating it (a FIFO
// without a reader blocks until one comes). Checked again once open.
Result<int> open_stream(const InputRegistry& inputs, const std::string& path,
                        const std::string& what) {
  int fd = -1;
  if (const int named = named_descriptor(path); named >= 0) {
    // Duplicating a read-only descriptor would succeed, and the mistake would show only at the
    // first write.
    const int flags = ::fcntl(named, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
      return fail(kExitCantCreate,
                  fmt::format("{}: descriptor {} is not open for writing", what, named));
    // Starting at 3 keeps the duplicate from taking the place of a closed standard descriptor.
    // Closing the duplicate later leaves the named descriptor open.
    fd = ::fcntl(named, F_DUPFD_CLOEXEC, 3);
  } else {
    // Without O_CREAT, a FIFO removed since the check gives an error instead of a new regular
    // file.
    fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  if (fd < 0)
    return fail(kExitCantCreate, fmt::format("{}: cannot open: {}", what, std::strerror(errno)));
  struct stat st {};
  std::string why = ::fstat(fd, &st) != 0 ? fmt::format("{}: {}", what, std::strerror(errno))
                                          : refusal(inputs, st, what);
  if (!why.empty()) {
    ::close(fd);
    return fail(kExitCantCreate, std::move(why));
  }
  return fd;
}

}  // namespace

bool names_standard_output(const std::string& path) {
  return names_descriptor(path, STDOUT_FILENO);
}

bool names_descriptor(const std::string& path, int fd) { return named_descriptor(path) == fd; }

bool is_stream_output(const std::string& path) {
  // A named descriptor counts as a stream whatever is behind it, even a regular file that a shell
  // redirected standard output to.
  if (named_descriptor(path) >= 0) return true;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && is_stream_mode(st.st_mode);
}

Result<void> output_allowed(const InputRegistry& inputs, const std::string& path,
                            const std::string& what) {
  struct stat st {};
  // Must come first: path.back() below needs a non-empty string.
  if (path.empty()) return fail(kExitCantCreate, fmt::format("{}: not a file name", what));
  if (const int fd = named_descriptor(path); fd >= 0) {
    if (::fstat(fd, &st) != 0)
      return fail(kExitCantCreate, fmt::format("{}: descriptor {} is not open", what, fd));
    if (std::string why = refusal(inputs, st, what); !why.empty())
      return fail(kExitCantCreate, why);
    return {};
  }
  if (::stat(path.c_str(), &st) != 0) {
    // A missing file is fine, as it will be created, but a missing "out/" can only mean a
    // directory. A missing parent folder also gives ENOENT and passes here; creating the file then
    // fails.
    if (errno == ENOENT && path.back() != '/') return {};
    return fail(kExitCantCreate, fmt::format("{}: {}", what, std::strerror(errno)));
  }
  if (std::string why = refusal(inputs, st, what); !why.empty()) return fail(kExitCantCreate, why);
  return {};
}

// --- OutputStream -----------------------------------------------------------

OutputStream::~OutputStream() { close(); }

Result<void> OutputStream::open(const InputRegistry& inputs, const std::string& path,
                                const std::string& what) {
  close();
  what_ = what;
  // Reopening forgets an earlier failure, so ask for it before calling open again.
  errno_ = 0;
  if (auto allowed = output_allowed(inputs, path, what); !allowed) return allowed;
  if (is_stream_output(path)) {
    Result<int> fd = open_stream(inputs, path, what);
    if (!fd) return Unexpected(std::move(fd).error());
    // On success the FILE takes over the descriptor, and fclose will close both; on failure it is
    // still ours to close.
    file_ = ::fdopen(*fd, "w");
    if (!file_) {
      ::close(*fd);
      return fail(kExitCantCreate, fmt::format("{}: {}", what, std::strerror(errno)));
    }
    owned_ = true;
    return {};
  }
  // No O_TRUNC before the checks; O_NONBLOCK so a FIFO that appeared since
  // is not waited for.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0)
    return fail(kExitCantCreate, fmt::format("{}: cannot create: {}", what, std::strerror(errno)));
  // Closes fd, keeping the errno of the step that failed for the message.
  auto give_up = [&](std::string why) {
    ::close(fd);
    return fail(kExitCantCreate, std::move(why));
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return give_up(fmt::format("{}: {}", what, std::strerror(errno)));
  // The path may lead to another file by now than output_allowed saw. Truncation waits for this
  // check, so an input reached this way keeps its contents.
  if (std::string why = refusal(inputs, st, what); !why.empty()) return give_up(std::move(why));
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (::ftruncate(fd, 0) != 0)
    return give_up(fmt::format("{}: cannot truncate: {}", what, std::strerror(errno)));
  file_ = ::fdopen(fd, "w");
  if (!file_) return give_up(fmt::format("{}: {}", what, std::strerror(errno)));
  owned_ = true;
  return {};
}

void OutputStream::attach(std::FILE* file, const std::string& what) {
  close();
  file_ = file;
  // close will flush this stream but leave it open for its owner.
  owned_ = false;
  what_ = what;
  errno_ = 0;
}

void OutputStream::note_failure(int err) {
  if (err == EPIPE) end_by_closed_pipe();
  // Keeps the first failure only. A failure that set no errno becomes EIO, because a nonzero
  // errno_ is what marks the stream as failed.
  if (errno_ == 0) errno_ = err ? err : EIO;
}

bool OutputStream::write(std::string_view text) {
  // After a failure nothing more is written, so the output ends at the gap instead of going on
  // behind it.
  if (!file_ || errno_ != 0) return false;
  // Cleared so that an older error is not blamed if the write fails without setting errno.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
    note_failure(errno);
    std::clearerr(file_);
    return false;
  }
  // True means that stdio took the text; an error for buffered text may appear only in flush or
  // close.
  return true;
}

bool OutputStream::flush() {
  if (!file_) return errno_ == 0;
  errno = 0;
  if (std::fflush(file_) != 0) {
    note_failure(errno);
    std::clearerr(file_);
  }
  return errno_ == 0;
}

bool OutputStream::close() {
  // errno_ outlives file_, so a second close, such as the destructor's, repeats the earlier
  // result.
  if (!file_) return errno_ == 0;
  // An attached stream gets no fclose, so its buffered text has to go out here.
  flush();
  if (owned_) {
    errno = 0;
    if (std::fclose(file_) != 0) note_failure(errno);
  }
  file_ = nullptr;
  return errno_ == 0;
}

std::string OutputStream::failure() const {
  return fmt::format("{}: write failed: {}", what_, std::strerror(errno_ ? errno_ : EIO));
}

// --- AtomicOutput -----------------------------------------------------------

AtomicOutput::~AtomicOutput() { abandon(); }

Result<void> AtomicOutput::begin(const InputRegistry& inputs, const std::string& path,
                                 const std::string& what) {
  abandon();
  inputs_ = &inputs;
  path_ = path;
  what_ = what;
  if (auto allowed = output_allowed(inputs, path, what); !allowed) return allowed;
  if (is_stream_output(path)) {
    Result<int> fd = open_stream(inputs, path, what);
    if (!fd) return Unexpected(std::move(fd).error());
    fd_ = *fd;
    stream_ = true;
    return {};
  }
  // The temporary file sits in the target's folder because rename cannot cross file systems.
  // mkostemp replaces the X characters in templ itself, which then holds the real name.
  std::string templ = folder_of(path) + "/." + base_of(path) + ".XXXXXX";
  fd_ = ::mkostemp(templ.data(), O_CLOEXEC);
  if (fd_ < 0) {
    return fail(kExitCantCreate, fmt::format("{}: cannot create a file in {}: {}", what,
                                             excerpt(folder_of(path)), std::strerror(errno)));
  }
  temp_ = templ;
  // slot_ is kept to take the file off the clean-up's list again, after the rename or in abandon.
  slot_ = register_temp(temp_.c_str());
  // mkstemp makes the file private; an output is an ordinary file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
  return {};
}

// A failure leaves the output begun, with part of the data written; abandon, a new begin or the
// destructor clears it away.
Result<void> AtomicOutput::write_all(std::string_view data) {
  const char* p = data.data();
  size_t n = data.size();
  while (n > 0) {
    const ssize_t w = ::write(fd_, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EPIPE) end_by_closed_pipe();
    // A write of 0 bytes sets no errno; it is reported as a full disk, since retrying could loop
    // forever.
    if (w <= 0) {
      return fail(kExitIoErr, fmt::format("{}: write failed: {}", what_,
                                          std::strerror(w < 0 ? errno : ENOSPC)));
    }
    // write may take only part: if 4 of 10 bytes go out, the next round starts at the fifth with 6
    // left.
    p += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

Result<void> AtomicOutput::commit(bool replace, bool sync, std::string_view exists_hint) {
  Result<void> done = rename_into_place(replace, sync, exists_hint);
  // The one clean-up for every failure in rename_into_place, which can therefore return at any
  // step. After a success that function has already reset the fields.
  if (!done) abandon();
  return done;
}

Result<void> AtomicOutput::rename_into_place(bool replace, bool sync,
                                             std::string_view exists_hint) {
  // replace, sync and exists_hint have no effect on a stream.
  if (stream_) {
    // Written in place; a pipe or terminal cannot be synced.
    const int closed = ::close(fd_);
    fd_ = -1;
    stream_ = false;
    if (closed != 0 && errno != EINTR)
      return fail(kExitIoErr, fmt::format("{}: write failed: {}", what_, std::strerror(errno)));
    return {};
  }
  // Data goes to the device before the rename; otherwise a crash could leave the target's name on
  // a file with missing contents.
  if (sync && ::fsync(fd_) != 0)
    return fail(kExitIoErr, fmt::format("{}: write failed: {}", what_, std::strerror(errno)));
  const int closed = ::close(fd_);
  // Reset before the result is looked at, so that abandon does not close the same number again.
  fd_ = -1;
  // Some write errors appear only at close. Checking before the rename leaves the old target
  // untouched.
  if (closed != 0)
    return fail(kExitIoErr, fmt::format("{}: write failed: {}", what_, std::strerror(errno)));
  // The target may have changed during the run.
  if (auto allowed = output_allowed(*inputs_, path_, what_); !allowed) return allowed;
  int renamed;
  if (replace) {
    renamed = ::rename(temp_.c_str(), path_.c_str());
  } else {
    // The kernel tests for the target and renames in one step, so a file created at the last
    // moment is not lost.
    renamed = ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without RENAME_NOREPLACE: a hard link never replaces either.
      renamed = ::link(temp_.c_str(), path_.c_str());
      // The link gave the file its final name as a second one; this removes the temporary name.
      if (renamed == 0) ::unlink(temp_.c_str());
    }
  }
  if (renamed != 0) {
    const int err = errno;
    if (err == EEXIST) {
      return fail(kExitCantCreate, exists_hint.empty()
                                       ? fmt::format("{} exists", what_)
                                       : fmt::format("{} exists; {}", what_, exists_hint));
    }
    return fail(kExitIoErr,
                fmt::format("{}: cannot rename into place: {}", what_, std::strerror(err)));
  }
  // The temporary name is gone, so abandon must find nothing left to remove.
  release_temp(slot_);
  slot_ = -1;
  temp_.clear();
  // The new name is recorded in the folder, which needs its own fsync. Errors here are not
  // reported, as the output is already in place.
  if (sync) {
    if (const int dfd = ::open(folder_of(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return {};
}

// Resets each field it acts on, so begin, a failed commit and the destructor can call it in any
// state. For a stream temp_ is empty: only the descriptor is closed, and what was written stays.
void AtomicOutput::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  stream_ = false;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  release_temp(slot_);
  slot_ = -1;
}

}  // namespace tarn::hostio
