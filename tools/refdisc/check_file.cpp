// A log file into the log checker (see check_file.h).
#include "tools/refdisc/check_file.h"

#include "tools/refdisc/read_pieces.h"

namespace tarn::refdisc {

// Passes the file's bytes piece by piece to one LogChecker and asks it for the report once the
// reading has ended.
Result<CheckReport> check_file(hostio::CommandContext& command, const std::string& path,
                               bool progress) {
  LogChecker checker;
  const auto read = read_in_pieces(
      command, path, std::size_t{64} * 1024, "check " + path, progress,
      [&checker](std::span<const std::uint8_t> piece) {
        return checker.feed({reinterpret_cast<const char*>(piece.data()), piece.size()});
      });
  // A failed read gives no report, even for lines already checked.
  if (!read) return Unexpected(read.error());
  return checker.finish();
}

}  // namespace tarn::refdisc
