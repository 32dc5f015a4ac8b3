// The console log that the test prints, synthesised from what the host knows
// of the test: for tests and benchmarks of the log's readers, where a real run
// (20,000 s of pauses) is out of reach.
#pragma once

#include <span>
#include <string>

#include "reference/digest.h"
#include "reference/sections.h"

namespace tarn::reference {

struct SynthOptions {
  int matched = kIterations;  // iterations that match, from iteration 0
  bool failing = false;       // then one more whose disc digest is wrong, and the run fails
  bool verdict = true;  // end with the verdict line (else the log stops after the last iteration)
  bool crlf = false;    // "\r\n" line ends
};

// digests[i] is the reference digest of test_sections()[i]; it must cover
// every iteration printed. Options outside 0 to kIterations iterations, or
// too few digests, are a fault of the caller (tests and benchmarks choose
// them; no input reaches here): std::invalid_argument.
std::string synthesize_log(const SynthOptions& options, std::span<const Digest> digests);

// The same, computing the digests it needs.
std::string synthesize_log(const SynthOptions& options);

}  // namespace tarn::reference
