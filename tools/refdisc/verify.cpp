// Comparison of a dump with the reference stream (see verify.h).
#include "tools/refdisc/verify.h"

#include <algorithm>
#include <cstring>

#include "tools/refdisc/read_pieces.h"

namespace tarn::refdisc {

std::string_view result_name(VerifyResult r) {
  switch (r) {
    case VerifyResult::kMatch:
      return "match";
    case VerifyResult::kDiffers:
      return "differs";
    default:
      return "short";
  }
}

void Verifier::feed(std::span<const std::uint8_t> data) {
  if (data.empty()) return;
  expected_.resize(data.size());
  gen_.generate(expected_);
  const std::uint64_t base = report_.size;
  report_.size += data.size();
  if (std::memcmp(data.data(), expected_.data(), data.size()) == 0) return;

  // The piece may straddle the end of the compared bytes.
  const std::span<const std::uint8_t> want(expected_);
  const auto counted = static_cast<std::size_t>(
      std::min<std::uint64_t>(data.size(), report_.compared > base ? report_.compared - base : 0));
  compare(data.first(counted), want.first(counted), base);
  note_past(data.subspan(counted), want.subspan(counted), base + counted);
}

void Verifier::note_past(std::span<const std::uint8_t> got, std::span<const std::uint8_t> want,
                         std::uint64_t base) {
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] == want[i]) continue;
    ++report_.past_differing_bytes;
    if (!report_.past_first_difference)
      report_.past_first_difference = Difference{base + i, want[i], got[i]};
  }
}

void Verifier::compare(std::span<const std::uint8_t> data, std::span<const std::uint8_t> want,
                       std::uint64_t base) {
  const std::uint64_t end = base + data.size();
  if (data.empty() || std::memcmp(data.data(), want.data(), data.size()) == 0) return;

  // Walk the sectors the piece touches; the first and last may be partial.
  for (std::uint64_t at = base; at < end;) {
    const std::uint64_t sector = at / kSectorSize;
    const std::uint64_t stop = std::min(end, (sector + 1) * kSectorSize);
    const auto k = static_cast<std::size_t>(at - base);
    const auto n = static_cast<std::size_t>(stop - at);
    if (std::memcmp(data.data() + k, want.data() + k, n) != 0)
      note_sector(sector, data.subspan(k, n), want.subspan(k, n), at);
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

Result<VerifyReport> verify_file(hostio::CommandContext& command, const std::string& path,
                                 bool progress, std::uint64_t compared) {
  // A regular file only: a device, FIFO or socket could block or never end
  // (copy a disc to a file first, as dd does).
  Verifier verifier(compared);
  const auto read = read_in_pieces(command, path, std::size_t{4} << 20, "verify " + path, progress,
                                   [&verifier](std::span<const std::uint8_t> piece) {
                                     verifier.feed(piece);
                                     return true;
                                   });
  if (!read) return Unexpected(read.error());
  return verifier.report();
}

}  // namespace tarn::refdisc
