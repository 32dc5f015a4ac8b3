// Synthesis of the test's console log (see log_synth.h). The lines and their
// order are those of a run on a drive that returns the test disc correctly;
// the failing iteration's disc digest has its first byte flipped.
#include "reference/log_synth.h"

#include <algorithm>
#include <stdexcept>

namespace tarn::reference {

std::string synthesize_log(const SynthOptions& options, std::span<const Digest> digests) {
  const int printed = options.matched + (options.failing ? 1 : 0);
  if (options.matched < 0 || printed > kIterations ||
      static_cast<std::size_t>(printed) > digests.size())
    throw std::invalid_argument("synthesize_log: iterations out of range");
  const std::string_view nl = options.crlf ? "\r\n" : "\n";
  std::string log;
  log.reserve(static_cast<std::size_t>(printed) * 320 + 256);
  auto line = [&](std::string_view a, std::string_view b = {}) {
    log.append(a).append(b).append(nl);
  };

  line("Stress tests starting in 10 seconds");
  line("(doSleep) Sleeping for 10 seconds.");
  line("(doSleep) Done sleeping.");
  line("*** Enabling AHB IO MEM ***");
  line("(DVDLowInit) TARN_Open succeeded");
  const auto& sections = test_sections();
  for (int i = 0; i < printed; ++i) {
    const Section& s = sections[i];
    line("Iteration " + std::to_string(i) + ": Reading " + std::to_string(s.size) +
         " bytes from offset " + std::to_string(s.offset));
    line("Running RNG forward.");
    line("Generating random sequence");
    Digest disk = digests[i];
    const bool bad = i == options.matched;
    if (bad) disk[0] ^= 0xFF;
    line("Disk MD5 Sum: ", to_hex(disk));
    line("Rand MD5 Sum: ", to_hex(digests[i]));
    if (bad) {
      line("Strings differ");
      break;
    }
    line("Strings matched");
    line("(doSleep) Sleeping for 2 seconds.");
    line("(doSleep) Done sleeping.");
  }
  if (options.verdict)
    line(options.failing ? "do_read_stress failed" : "(dvd_main) Exiting normally (PASSED)");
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
