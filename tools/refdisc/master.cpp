// Atomic, pipelined writing of the reference image (see master.h).
#include "tools/refdisc/master.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

#include "hostio/message.h"
#include "hostio/output_file.h"
#include "hostio/signals.h"
#include "tools/refdisc/progress.h"

namespace tarn::refdisc {
namespace {

// Chunks small enough to stay in the cache between generating and writing.
constexpr std::size_t kChunk = 1 << 20;
constexpr std::size_t kSlots = 4;

// Writes all n bytes at p; fails with the errno of the write that failed
// (ENOSPC for one that wrote nothing).
Expected<void, int> write_all(const WriteFn& write_fn, int fd, const std::uint8_t* p,
                              std::size_t n) {
  while (n > 0) {
    const ssize_t w = write_fn ? write_fn(fd, p, n) : ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return Unexpected(w < 0 ? errno : ENOSPC);
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

}  // namespace

Result<MasterReport> master_image(hostio::CommandContext& command, const MasterOptions& options,
                                  const WriteFn& write_fn) {
  const auto started = std::chrono::steady_clock::now();
  if (options.size < reference::kBytesNeeded)
    return fail(kExitUsage, "--size " + std::to_string(options.size) +
                                " is too small: the test reads up to byte " +
                                std::to_string(reference::kBytesNeeded) +
                                ", so the image needs at least " +
                                std::to_string(reference::kBytesNeeded) + " bytes");

  // Only a regular file or nothing may be replaced, --force or not; the
  // temporary file is created now, so an unwritable folder fails at once. A
  // stream (standard output, a pipe, /dev/null) is written in place.
  hostio::AtomicOutput temp;
  if (auto begun = temp.begin(command.inputs, options.out, hostio::excerpt(options.out)); !begun)
    return Unexpected(std::move(begun).error());
  struct stat st {};
  if (!options.force && !temp.is_stream() && ::stat(options.out.c_str(), &st) == 0)
    return fail(kExitCantCreate,
                hostio::excerpt(options.out) + " exists; use --force to replace it");

  // The stream is generated on this thread into a ring of chunks that a
  // writer thread empties; a chunk of length 0 tells the writer to stop.
  reference::StreamGenerator gen(0);
  const std::unique_ptr<std::uint8_t[]> ring(new std::uint8_t[kChunk * kSlots]);
  std::size_t lengths[kSlots] = {};
  std::counting_semaphore<kSlots> free_slots(kSlots), full_slots(0);
  std::atomic<bool> failed{false};
  std::atomic<std::uint64_t> written{0};
  int write_err = 0;  // the errno of the failed write, set before `failed`
  std::thread writer([&] {
    for (std::size_t slot = 0;; slot = (slot + 1) % kSlots) {
      full_slots.acquire();
      const std::size_t n = lengths[slot];
      if (n == 0) return;
      const std::uint64_t at = written.load(std::memory_order_relaxed);
      if (!failed.load(std::memory_order_relaxed)) {
        if (auto w = write_all(write_fn, temp.fd(), ring.get() + slot * kChunk, n); !w) {
          // A reader of standard output or a pipe that went away wants no more.
          if (w.error() == EPIPE) hostio::end_by_closed_pipe();
          write_err = w.error();
          failed.store(true);
        } else {
          if (options.sync)
            ::sync_file_range(temp.fd(), static_cast<off_t>(at), static_cast<off_t>(n),
                              SYNC_FILE_RANGE_WRITE);
          written.store(at + n, std::memory_order_relaxed);
        }
      }
      free_slots.release();
    }
  });
  Progress progress(command.messages, "master " + options.out, options.size, options.progress);
  std::size_t slot = 0;
  for (std::uint64_t pos = 0;; slot = (slot + 1) % kSlots) {
    free_slots.acquire();
    const std::size_t n =
        failed.load()
            ? 0
            : static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, options.size - pos));
    if (n > 0) gen.generate({ring.get() + slot * kChunk, n});
    lengths[slot] = n;
    full_slots.release();
    if (n == 0) break;
    pos += n;
    progress.update(written.load(std::memory_order_relaxed));
  }
  writer.join();
  if (failed)
    return fail(kExitIoErr, "cannot write " + hostio::excerpt(options.out) + " (at byte " +
                                std::to_string(written.load()) + "): " + std::strerror(write_err));

  if (auto done = temp.commit(options.force, options.sync, "use --force to replace it"); !done)
    return Unexpected(std::move(done).error());
  return MasterReport{
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()};
}

}  // namespace tarn::refdisc
