// Synthesis of the test's console log (see log_synth.h). The lines and their
// order are those of a run on a drive that returns the test disc correctly,
// their texts those of the log's table (log.h); the failing iteration's disc
// digest has its first byte flipped.
#include "reference/log_synth.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "reference/log.h"

namespace tarn::reference {

std::string synthesize_log(const SynthOptions& options, std::span<const Digest> digests) {
  const int printed = options.matched + (options.failing ? 1 : 0);
  if (options.matched < 0 || printed > kIterations ||
      static_cast<std::size_t>(printed) > digests.size())
    throw std::invalid_argument("synthesize_log: iterations out of range");
  const std::string_view nl = options.crlf ? "\r\n" : "\n";
  std::string log;
  log.reserve(static_cast<std::size_t>(printed) * 320 + 256);
  // Every line is the table's pattern with its values (format_line).
  auto line = [&](const LogLine& l) { log.append(format_line(l)).append(nl); };
  auto plain = [&](LineKind kind) { line(LogLine{.kind = kind}); };
  auto sleep = [&](std::int64_t seconds) {
    line(LogLine{.kind = LineKind::kSleeping, .value = seconds});
    plain(LineKind::kDoneSleeping);
  };

  plain(LineKind::kStartBanner);
  sleep(10);
  plain(LineKind::kAhbEnable);
  plain(LineKind::kOpenSucceeded);
  const auto& sections = test_sections();
  for (int i = 0; i < printed; ++i) {
    const Section& s = sections[i];
    line(LogLine{.kind = LineKind::kIteration, .value = i, .size = s.size, .offset = s.offset});
    plain(LineKind::kRunningRng);
    plain(LineKind::kGeneratingSequence);
    Digest disk = digests[i];
    const bool bad = i == options.matched;
    if (bad) disk[0] ^= 0xFF;
    line(LogLine{.kind = LineKind::kDiskDigest, .digest = disk});
    line(LogLine{.kind = LineKind::kRandDigest, .digest = digests[i]});
    if (bad) {
      plain(LineKind::kStringsDiffer);
      break;
    }
    plain(LineKind::kStringsMatched);
    sleep(2);
  }
  if (options.verdict) plain(options.failing ? LineKind::kStressFailed : LineKind::kPassed);
  return log;
}

std::string synthesize_log(const SynthOptions& options) {
  const int printed =
      std::max(0, std::min(kIterations, options.matched + (options.failing ? 1 : 0)));
  const auto& all = test_sections();
  return synthesize_log(options,
                        section_digests(std::span(all).first(static_cast<std::size_t>(printed))));
}

}  // namespace tarn::reference
