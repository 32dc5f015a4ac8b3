// Verifying a dump of a disc against the reference stream.
//
// Verifier takes the dump's bytes in order, in pieces of any size, compares
// them with the stream generated alongside, and collects the first differing
// byte, the count of differing bytes and the differing 2,048-byte sectors as
// merged ranges. Only the first `compared` bytes count: by default the bytes
// the test reads, since a real disc's dump is normally longer than the image
// and what lies past them never reaches the test. The bytes past them are
// still compared with the stream (which has no end) and reported apart, as
// information. A dump shorter than `compared` is reported as short.
//
// verify_file fails only when the dump cannot be opened (66) or read (74); a
// dump that differs is a report like any other, with the status 1.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/exit_status.h"
#include "common/result.h"
#include "hostio/command_context.h"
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

// The outcome, in the order it is decided: a difference in the compared
// bytes, else a dump too short, else a match.
enum class VerifyResult { kMatch, kDiffers, kShort };

// "match", "differs", "short": the JSON's `result`; the text's result line
// shows it in capitals.
std::string_view result_name(VerifyResult r);

struct VerifyReport {
  std::uint64_t compared = reference::kBytesNeeded;  // bytes that count, from 0
  std::uint64_t size = 0;                            // the dump's length
  std::uint64_t differing_bytes = 0;                 // all of these within `compared`
  std::uint64_t differing_sectors = 0;
  std::optional<Difference> first_difference;
  std::vector<SectorRange> ranges;
  // The bytes past `compared`, for information.
  std::uint64_t past_differing_bytes = 0;
  std::optional<Difference> past_first_difference;

  std::uint64_t past_bytes() const { return size > compared ? size - compared : 0; }
  bool short_dump() const { return size < compared; }
  VerifyResult result() const {
    if (differing_bytes) return VerifyResult::kDiffers;
    return short_dump() ? VerifyResult::kShort : VerifyResult::kMatch;
  }
  bool matches() const { return result() == VerifyResult::kMatch; }
  // kExitOk for a match, else kExitTestFailed (differs or short).
  int status() const { return matches() ? kExitOk : kExitTestFailed; }
};

class Verifier {
 public:
  explicit Verifier(std::uint64_t compared = reference::kBytesNeeded) {
    report_.compared = compared;
  }
  void feed(std::span<const std::uint8_t> data);
  const VerifyReport& report() const { return report_; }

 private:
  void compare(std::span<const std::uint8_t> data, std::span<const std::uint8_t> want,
               std::uint64_t base);
  void note_past(std::span<const std::uint8_t> got, std::span<const std::uint8_t> want,
                 std::uint64_t base);
  void note_sector(std::uint64_t sector, std::span<const std::uint8_t> got,
                   std::span<const std::uint8_t> want, std::uint64_t at);

  reference::StreamGenerator gen_;
  std::vector<std::uint8_t> expected_;
  VerifyReport report_;
};

// compared: the bytes that count (reference::kBytesNeeded, or
// reference::kDiscImageSize for verify --whole-image).
Result<VerifyReport> verify_file(hostio::CommandContext& command, const std::string& path,
                                 bool progress, std::uint64_t compared = reference::kBytesNeeded);

}  // namespace tarn::refdisc
