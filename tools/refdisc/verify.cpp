// Comparison of a dump with the reference stream (see verify.h).
#include "tools/refdisc/verify.h"

#include <algorithm>
#include <cstring>

#include "tools/refdisc/read_pieces.h"

namespace tarn::refdisc {

void Verifier::feed(std::span<const std::uint8_t> data) {
  if (data.empty()) return;
  expected_.resize(data.size());
  gen_.generate(expected_);
  const std::uint64_t base = report_.size;
  report_.size += data.size();
  if (std::memcmp(data.data(), expected_.data(), data.size()) == 0) return;

  // Walk the sectors the piece touches; the first and last may be partial.
  for (std::uint64_t at = base; at < report_.size;) {
    const std::uint64_t sector = at / kSectorSize;
    const std::uint64_t stop = std::min(report_.size, (sector + 1) * kSectorSize);
    const auto k = static_cast<std::size_t>(at - base);
    const auto n = static_cast<std::size_t>(stop - at);
    if (std::memcmp(data.data() + k, expected_.data() + k, n) != 0)
      note_sector(sector, data.subspan(k, n),
                  std::span<const std::uint8_t>(expected_).subspan(k, n), at);
    at = stop;
  }
}

void Verifier::note_sector(std::uint64_t sector, std::span<const std::uint8_t> got,
                           std::span<const std::uint8_t> want, std::uint64_t at) {
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] == want[i]) continue;
    ++report_.differing_bytes;
    if (!report_.first_difference) report_.first_difference = Difference{at + i, want[i], got[i]};
  }
  // A sector split across two pieces is counted once.
  if (!report_.ranges.empty() && report_.ranges.back().last == sector) return;
  ++report_.differing_sectors;
  if (!report_.ranges.empty() && report_.ranges.back().last + 1 == sector)
    report_.ranges.back().last = sector;
  else
    report_.ranges.push_back({sector, sector});
}

Result<VerifyReport> verify_file(const std::string& path, bool progress) {
  // A regular file only: a device, FIFO or socket could block or never end
  // (copy a disc to a file first, as dd does).
  Verifier verifier;
  const auto read = read_in_pieces(path, std::size_t{4} << 20, "verify " + path, progress,
                                   [&verifier](std::span<const std::uint8_t> piece) {
                                     verifier.feed(piece);
                                     return true;
                                   });
  if (!read) return Unexpected(read.error());
  return verifier.report();
}

}  // namespace tarn::refdisc
