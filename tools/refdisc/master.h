// Mastering the test-disc image: the reference stream written to a file.
//
// The image is written to a temporary file in the target's directory and
// then renamed over the target, so the target is either absent, the old file,
// or the complete image, never a partial one; on any failure, and on a
// signal that ends the command, the temporary file is removed (the shared
// output helper, hostio/output_file.h). Without `force` an existing target is
// left alone (the rename itself refuses to replace one); with it only a
// regular file is replaced, never a directory, device, FIFO or socket.
// Generation and writing overlap: chunks are generated on the calling thread
// while a writer thread writes the previous ones.
//
// Failures: 64 for a size below what the test reads, 73 when the target
// exists without force, is refused or cannot be created, 74 for a write or
// rename that failed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "common/result.h"
#include "hostio/command_context.h"
#include "reference/stream.h"

namespace tarn::refdisc {

struct MasterOptions {
  std::string out;
  std::uint64_t size = reference::kDiscImageSize;
  bool force = false;
  bool progress = false;  // progress line on standard error
  // Flush the image to the device before the rename (fsync), so that even a
  // power loss leaves the target either old or complete. Off by default: the
  // rename already guards against every failure of this program, write and
  // close report a full disc, and the flush runs at the device's speed (about
  // 0.4 of the generator's rate on the development machine) even though the
  // writeback of each chunk is started as soon as it is written.
  bool sync = false;
};

struct MasterReport {
  double seconds = 0;  // generating, writing and renaming into place
};

// The write(2) that master uses; a seam for injecting write failures.
using WriteFn = std::function<ssize_t(int fd, const void* data, size_t size)>;

// The image is written through the output helper, refused over one of the
// command's inputs; the progress line goes through its messages.
Result<MasterReport> master_image(hostio::CommandContext& command, const MasterOptions& options,
                                  const WriteFn& write_fn = {});

}  // namespace tarn::refdisc
