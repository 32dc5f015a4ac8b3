// The fault plan: misbehaviour asked for on the command line.
//
//   FAULT   := KIND[=VALUE]@TARGET[,always]
//   KIND   := status=V | corrupt[=MASK] | lose | refuse[=V] | receive-fail[=V]
//           | open=V | fail[=V] | no-disc | short-disc=BYTES
//   TARGET := read:N | offset:O | call:NAME:N | disc
//
// read:N is the Nth data read (1-based); offset:O the data read whose range
// covers disc byte O; call:NAME:N the Nth call of kernel call NAME (without
// the TARN_ prefix). no-disc and short-disc act on the disc and may omit the
// target. A fault fires once, at its first match, or with ",always" at every
// match from then on (read:N and call:NAME:N then match N and every later
// one). Numbers are decimal or 0x hexadecimal (hostio/number.h); values may
// be negative ("open=-5"), read numbers, offsets and call counts may not.
//
// Which kinds go with which targets:
//   status, lose     read, offset, call:IoctlAsync
//   refuse           read, offset, call:IoctlAsync, call:Ioctl
//   corrupt          offset (the byte at O is XORed with MASK, default 0x01)
//   receive-fail     call:ReceiveMessage
//   open             call:Open
//   fail             call:CreateMessageQueue, call:CreateTimer
//   no-disc, short-disc   disc
//
// Matching walks a small vector and is skipped entirely when no fault of the
// kind in question was planned, so a run without faults pays nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "hostio/input_file.h"

namespace tarn::platform {

enum class FaultKind {
  kStatus,
  kCorrupt,
  kLose,
  kRefuse,
  kReceiveFail,
  kOpen,
  kFail,
  kNoDisc,
  kShortDisc
};
enum class FaultTarget { kRead, kOffset, kCall, kDisc };

struct Fault {
  std::string text;  // the fault as given
  FaultKind kind = FaultKind::kStatus;
  int64_t value = 0;
  FaultTarget target = FaultTarget::kDisc;
  uint64_t n = 0;     // read number, disc offset or call number N
  uint32_t call = 0;  // kernel call number for call targets
  bool always = false;
  bool spent = false;  // a once-fault that has fired
};

// What a request looks like to the matcher.
struct FaultSite {
  uint32_t call = 0;         // kernel call number
  uint64_t call_count = 0;   // 1-based count of that call, this one included
  uint64_t read_index = 0;   // 1-based data-read number, 0 for other requests
  uint64_t range_begin = 0;  // disc bytes the data read covers
  uint64_t range_end = 0;
};

class FaultPlan {
 public:
  // Parses one fault; a bad one fails with status 64 and the reason
  // ("unknown target 'reed'").
  static Result<Fault> parse(std::string_view text);

  // Adds a fault; the reason is prefixed with the option and the fault.
  Result<void> add(std::string_view text);
  // Largest fault file taken.
  static constexpr uint64_t kMaxFileBytes = 1 << 20;

  // Adds every fault of a file (one a line, # comments, blank lines skipped).
  // Fails with 66 if it cannot be opened or is not a regular file, 65 if it
  // is larger than kMaxFileBytes, 74 for a read error, 64 for a bad line.
  Result<void> add_file(hostio::InputRegistry& inputs, const std::string& path);

  bool any(FaultKind kind) const { return (kinds_ >> static_cast<unsigned>(kind)) & 1u; }

  // The first unspent fault of this kind matching the site, or null. The
  // caller fires it (fire) when it takes effect.
  Fault* match(FaultKind kind, const FaultSite& site);
  // Calls f(fault) for every unspent fault of this kind matching the site.
  template <typename F>
  void for_each_match(FaultKind kind, const FaultSite& site, F&& f) {
    for (Fault& fault : faults_) {
      if (fault.kind == kind && !fault.spent && matches(fault, site)) f(fault);
    }
  }
  static bool matches(const Fault& fault, const FaultSite& site);
  // Marks a fault fired: once-faults are spent.
  static void fire(Fault& fault) {
    if (!fault.always) fault.spent = true;
  }

  std::vector<Fault>& faults() { return faults_; }
  const std::vector<Fault>& faults() const { return faults_; }

 private:
  // Parses a fault and keeps it, or fails with the parser's reason.
  Result<void> keep(std::string_view text);

  std::vector<Fault> faults_;
  unsigned kinds_ = 0;
};

}  // namespace tarn::platform
