// Verifying a dump of a disc against the reference stream.
//
// Verifier takes the dump's bytes in order, in pieces of any size, compares
// them with the stream generated alongside, and collects the first differing
// byte, the count of differing bytes and the differing 2,048-byte sectors as
// merged ranges. A dump may be longer than the image (the stream has no end);
// one shorter than the bytes the test reads is reported as short.
//
// verify_file fails only when the dump cannot be opened (66) or read (74); a
// dump that differs is a report like any other, with the status 1.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/exit_status.h"
#include "common/result.h"
#include "reference/stream.h"

namespace tarn::refdisc {

inline constexpr std::uint64_t kSectorSize = 2048;

struct SectorRange {
  std::uint64_t first = 0;  // sector numbers, both included
  std::uint64_t last = 0;
  friend bool operator==(const SectorRange&, const SectorRange&) = default;
};

struct Difference {
  std::uint64_t offset = 0;
  std::uint8_t expected = 0;
  std::uint8_t found = 0;
};

struct VerifyReport {
  std::uint64_t size = 0;  // bytes compared: the whole dump
  std::uint64_t differing_bytes = 0;
  std::uint64_t differing_sectors = 0;
  std::optional<Difference> first_difference;
  std::vector<SectorRange> ranges;

  bool short_dump() const { return size < reference::kBytesNeeded; }
  bool matches() const { return differing_bytes == 0 && !short_dump(); }
  // kExitOk for a match, else kExitTestFailed (differs or short).
  int status() const { return matches() ? kExitOk : kExitTestFailed; }
};

class Verifier {
 public:
  void feed(std::span<const std::uint8_t> data);
  const VerifyReport& report() const { return report_; }

 private:
  void note_sector(std::uint64_t sector, std::span<const std::uint8_t> got,
                   std::span<const std::uint8_t> want, std::uint64_t at);

  reference::StreamGenerator gen_;
  std::vector<std::uint8_t> expected_;
  VerifyReport report_;
};

Result<VerifyReport> verify_file(const std::string& path, bool progress);

}  // namespace tarn::refdisc
