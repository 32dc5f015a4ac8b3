// Piecewise reading of an input file (see read_pieces.h).
#include "tools/refdisc/read_pieces.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "hostio/input_file.h"
#include "hostio/message.h"
#include "tools/refdisc/progress.h"

namespace tarn::refdisc {

// Opens the input, then loops over read, counting the bytes for the progress line before handing
// each piece to the callback. A single buffer is reused, so a piece is valid only during its call
// to take. After the open, every way out of the loop leads to the one close.
Result<void> read_in_pieces(hostio::CommandContext& command, const std::string& path,
                            std::size_t piece_size, const std::string& label, bool progress,
                            const PieceFn& take) {
  auto opened = hostio::open_input(command.inputs, path, hostio::excerpt(path), UINT64_MAX);
  if (!opened) return Unexpected(std::move(opened).error());
  const hostio::InputFile in = *opened;
  Progress shown(command.messages, label, in.size, progress);
  std::vector<std::uint8_t> piece(piece_size);
  std::uint64_t done = 0;
  // Stays a success at end of file and when take stops early; only a read error replaces it.
  Result<void> result;
  for (;;) {
    const ssize_t r = ::read(in.fd, piece.data(), piece.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      result =
          fail(kExitIoErr, "cannot read " + hostio::excerpt(path) + ": " + std::strerror(errno));
      break;
    }
    if (r == 0) break;
    // A read may return less than piece_size before the end.
    done += static_cast<std::uint64_t>(r);
    shown.update(done);
    if (!take({piece.data(), static_cast<std::size_t>(r)})) break;
  }
  ::close(in.fd);
  return result;
}

}  // namespace tarn::refdisc
