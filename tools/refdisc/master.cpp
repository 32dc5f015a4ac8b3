// Atomic, pipelined writing of the reference image (see master.h).
#include "tools/refdisc/master.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

#include "tools/refdisc/progress.h"

namespace tarn::refdisc {
namespace {

// Chunks small enough to stay in the cache between generating and writing.
constexpr std::size_t kChunk = 1 << 20;
constexpr std::size_t kSlots = 4;

std::string errno_text(int err) { return std::strerror(err); }

// The temporary file of the image being written, for the signal handler:
// an interrupted master (Ctrl-C, kill) removes it before it dies, so no
// hidden 64 MiB file is left behind.
char g_temp_path[PATH_MAX];
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_temp_and_die(int sig) {
  if (g_temp_path[0] != '\0') ::unlink(g_temp_path);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Removes the temporary file unless released, also when a signal ends the
// process while it exists.
class TempFile {
 public:
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
    forget();
  }
  bool create(const std::string& dir, const std::string& base) {
    std::string templ = dir + "/." + base + ".XXXXXX";
    if (templ.size() >= sizeof g_temp_path) {
      errno = ENAMETOOLONG;
      return false;
    }
    fd_ = ::mkstemp(templ.data());
    if (fd_ < 0) return false;
    path_ = templ;
    std::memcpy(g_temp_path, templ.c_str(), templ.size() + 1);
    struct sigaction action {};
    action.sa_handler = remove_temp_and_die;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i)
      ::sigaction(kCleanupSignals[i], &action, &saved_[i]);
    armed_ = true;
    return true;
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  int close() {
    const int r = ::close(fd_);
    fd_ = -1;
    return r;
  }
  void release() {
    path_.clear();
    forget();
  }

 private:
  // The file is gone or renamed: the handlers are no longer needed.
  void forget() {
    if (!armed_) return;
    for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i)
      ::sigaction(kCleanupSignals[i], &saved_[i], nullptr);
    g_temp_path[0] = '\0';
    armed_ = false;
  }

  int fd_ = -1;
  std::string path_;
  bool armed_ = false;
  struct sigaction saved_[std::size(kCleanupSignals)] = {};
};

bool write_all(const WriteFn& write_fn, int fd, const std::uint8_t* p, std::size_t n, int& err) {
  while (n > 0) {
    const ssize_t w = write_fn ? write_fn(fd, p, n) : ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      err = w < 0 ? errno : ENOSPC;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// rename() that refuses to replace an existing target unless `replace`.
int rename_into_place(const std::string& from, const std::string& to, bool replace) {
  if (replace) return ::rename(from.c_str(), to.c_str());
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without RENAME_NOREPLACE: a hard link never replaces either.
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

MasterResult master_image(const MasterOptions& options, const WriteFn& write_fn) {
  namespace fs = std::filesystem;
  const auto started = std::chrono::steady_clock::now();
  MasterResult result;
  auto fail = [&result](int status, std::string error) {
    result.status = status;
    result.error = std::move(error);
    return result;
  };

  if (options.size < reference::kBytesNeeded)
    return fail(64, "--size " + std::to_string(options.size) + " is too small: the test reads up to byte " +
                        std::to_string(reference::kBytesNeeded) + ", so the image needs at least " +
                        std::to_string(reference::kBytesNeeded) + " bytes");

  const fs::path out(options.out);
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(out, ec);
  if (fs::is_directory(st)) return fail(kCantCreate, options.out + " is a directory");
  if (fs::exists(st) && !options.force) return fail(kCantCreate, options.out + " exists; use --force to replace it");

  const fs::path parent = out.has_parent_path() ? out.parent_path() : fs::path(".");
  TempFile temp;
  if (!temp.create(parent.string(), out.filename().string()))
    return fail(kCantCreate, "cannot create a file in " + parent.string() + ": " + errno_text(errno));
  // mkstemp makes the file private; an image is an ordinary file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(temp.fd(), 0666 & ~mask);

  // The stream is generated on this thread into a ring of chunks that a
  // writer thread empties; a chunk of length 0 tells the writer to stop.
  reference::StreamGenerator gen(0);
  const std::unique_ptr<std::uint8_t[]> ring(new std::uint8_t[kChunk * kSlots]);
  std::size_t lengths[kSlots] = {};
  std::counting_semaphore<kSlots> free_slots(kSlots), full_slots(0);
  std::atomic<bool> failed{false};
  std::atomic<std::uint64_t> written{0};
  int write_err = 0;
  std::thread writer([&] {
    for (std::size_t slot = 0;; slot = (slot + 1) % kSlots) {
      full_slots.acquire();
      const std::size_t n = lengths[slot];
      if (n == 0) return;
      const std::uint64_t at = written.load(std::memory_order_relaxed);
      if (!failed.load(std::memory_order_relaxed)) {
        if (!write_all(write_fn, temp.fd(), ring.get() + slot * kChunk, n, write_err)) {
          failed.store(true);
        } else {
          if (options.sync)
            ::sync_file_range(temp.fd(), static_cast<off_t>(at), static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
          written.store(at + n, std::memory_order_relaxed);
        }
      }
      free_slots.release();
    }
  });
  Progress progress("master " + options.out, options.size, options.progress);
  std::size_t slot = 0;
  for (std::uint64_t pos = 0;; slot = (slot + 1) % kSlots) {
    free_slots.acquire();
    const std::size_t n =
        failed.load() ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, options.size - pos));
    if (n > 0) gen.generate({ring.get() + slot * kChunk, n});
    lengths[slot] = n;
    full_slots.release();
    if (n == 0) break;
    pos += n;
    progress.update(written.load(std::memory_order_relaxed));
  }
  writer.join();
  if (failed)
    return fail(74, "cannot write " + options.out + " (at byte " + std::to_string(written.load()) +
                        "): " + errno_text(write_err));

  if (options.sync && ::fsync(temp.fd()) != 0) return fail(74, "cannot write " + options.out + ": " + errno_text(errno));
  if (temp.close() != 0) return fail(74, "cannot write " + options.out + ": " + errno_text(errno));
  if (rename_into_place(temp.path(), options.out, options.force) != 0) {
    if (errno == EEXIST) return fail(kCantCreate, options.out + " exists; use --force to replace it");
    return fail(74, "cannot rename the image to " + options.out + ": " + errno_text(errno));
  }
  temp.release();
  // Make the rename itself durable.
  if (const int dfd = options.sync ? ::open(parent.c_str(), O_RDONLY | O_DIRECTORY) : -1; dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
}

}  // namespace tarn::refdisc
