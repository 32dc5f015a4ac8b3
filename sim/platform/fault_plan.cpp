// Parsing and matching of the fault plan.
#include "sim/platform/fault_plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/exit_status.h"
#include "common/result.h"
#include "hostio/input_file.h"
#include "hostio/message.h"
#include "hostio/number.h"
#include "sim/platform/kernel_call_table.h"

namespace tarn::platform {
namespace {

// Numbers of the fault plan have the strict syntax (hostio/number.h); only
// the values the model hands to the program may be negative.
hostio::NumberResult<int64_t> parse_value(std::string_view text) {
  // The full 64-bit range is taken here because the limits differ by kind; FaultPlan::parse
  // narrows the value once the kind is known.
  return hostio::parse_signed(text, INT64_MIN, INT64_MAX);
}

using hostio::excerpt;

// One row of the grammar. The unnamed enum says whether "=VALUE" is refused, may be left out or
// must be given. default_value counts when no value is written, so the 0 of a kRequired row never
// reaches a finished fault.
struct KindInfo {
  std::string_view name;
  FaultKind kind;
  enum { kNone, kOptional, kRequired } value;
  int64_t default_value;
};

constexpr KindInfo kKinds[] = {
    {"status", FaultKind::kStatus, KindInfo::kRequired, 0},
    {"corrupt", FaultKind::kCorrupt, KindInfo::kOptional, 0x01},
    {"lose", FaultKind::kLose, KindInfo::kNone, 0},
    {"refuse", FaultKind::kRefuse, KindInfo::kOptional, -1},
    {"receive-fail", FaultKind::kReceiveFail, KindInfo::kOptional, -1},
    {"open", FaultKind::kOpen, KindInfo::kRequired, 0},
    {"fail", FaultKind::kFail, KindInfo::kOptional, -1},
    {"no-disc", FaultKind::kNoDisc, KindInfo::kNone, 0},
    {"short-disc", FaultKind::kShortDisc, KindInfo::kRequired, 0},
};

// Whether the kind can act on the target; a failure says what fits.
Result<void> compatible(const Fault& f) {
  // A data read can be named by its number or by a disc byte it covers, and several kinds accept
  // either form.
  const bool read_like = f.target == FaultTarget::kRead || f.target == FaultTarget::kOffset;
  const auto call_is = [&](uint32_t n) { return f.target == FaultTarget::kCall && f.call == n; };
  // The message is a fragment: parse puts the quoted kind before it, giving "'corrupt' takes
  // offset:O".
  const auto fits = [](bool ok, const char* what) -> Result<void> {
    if (ok) return {};
    return fail(kExitUsage, what);
  };
  switch (f.kind) {
    case FaultKind::kStatus:
    case FaultKind::kLose:
      return fits(read_like || call_is(TARN_CALL_IoctlAsync),
                  "takes read:N, offset:O or call:IoctlAsync:N");
    case FaultKind::kRefuse:
      return fits(read_like || call_is(TARN_CALL_IoctlAsync) || call_is(TARN_CALL_Ioctl),
                  "takes read:N, offset:O, call:IoctlAsync:N or call:Ioctl:N");
    // Corruption needs a particular byte to XOR, which a read number or call count does not
    // supply.
    case FaultKind::kCorrupt:
      return fits(f.target == FaultTarget::kOffset, "takes offset:O");
    case FaultKind::kReceiveFail:
      return fits(call_is(TARN_CALL_ReceiveMessage), "takes call:ReceiveMessage:N");
    case FaultKind::kOpen:
      return fits(call_is(TARN_CALL_Open), "takes call:Open:N");
    case FaultKind::kFail:
      return fits(call_is(TARN_CALL_CreateMessageQueue) || call_is(TARN_CALL_CreateTimer),
                  "takes call:CreateMessageQueue:N or call:CreateTimer:N");
    case FaultKind::kNoDisc:
    case FaultKind::kShortDisc:
      return fits(f.target == FaultTarget::kDisc, "takes the target disc");
  }
  return fail(kExitUsage, "has no target it takes");
}

// Sets the target of the fault being parsed, or says what is wrong with it.
Result<void> parse_target(std::string_view text, Fault* f) {
  // Without a colon, substr(0, npos) makes the whole text the name and rest stays empty.
  const size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  const std::string_view rest =
      colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  if (name == "disc") {
    // The test is for the colon, not for text after it, so "disc:" is refused as well.
    if (colon != std::string_view::npos) {
      return fail(kExitUsage, fmt::format("target 'disc' takes no argument"));
    }
    f->target = FaultTarget::kDisc;
    return {};
  }
  if (name == "read" || name == "offset") {
    const bool read = name == "read";
    // Reads are numbered from 1 and FaultSite uses read_index 0 for other requests, so read:0 is
    // refused. Offset 0 is a real disc byte and is accepted; offsets end at 0xFFFFFFFF.
    const auto n = hostio::parse_number(rest, read ? UINT64_MAX : 0xFFFFFFFFu);
    if (!n || *n < (read ? 1u : 0u)) {
      return fail(kExitUsage,
                  fmt::format("target '{}' needs {}, not '{}'", excerpt(name),
                              read ? "a read number from 1" : "a disc offset", excerpt(rest)));
    }
    f->target = read ? FaultTarget::kRead : FaultTarget::kOffset;
    f->n = *n;
    return {};
  }
  if (name == "call") {
    // For "call:IoctlAsync:3" rest is "IoctlAsync:3", which splits into the call name and the
    // count "3". A further colon would stay in the count and go to the number parser.
    const size_t colon2 = rest.find(':');
    const std::string_view call = rest.substr(0, colon2);
    const std::string_view count =
        colon2 == std::string_view::npos ? std::string_view() : rest.substr(colon2 + 1);
    const std::optional<uint32_t> number = kernel_call_number(call);
    if (!number) return fail(kExitUsage, fmt::format("unknown kernel call '{}'", excerpt(call)));
    f->call = *number;
    const auto n = hostio::parse_number(count, UINT64_MAX);
    if (!n || *n < 1) {
      return fail(kExitUsage, fmt::format("target 'call:{}' needs a call number from 1, not '{}'",
                                          excerpt(call), excerpt(count)));
    }
    f->target = FaultTarget::kCall;
    f->n = *n;
    return {};
  }
  return fail(kExitUsage, fmt::format("unknown target '{}'", excerpt(name)));
}

}  // namespace

// Works from the outside in: strip the suffix, split at the first '@', then split the head at the
// first '='. For "corrupt=0x80@offset:64,always" this gives always, kind corrupt, value 128 and
// offset 64. Errors surface in the order kind, value, target, fit between the two.
Result<Fault> FaultPlan::parse(std::string_view fault_text) {
  Fault f;
  f.text = std::string(fault_text);
  std::string_view rest = fault_text;
  constexpr std::string_view kAlways = ",always";
  // The suffix must go before the split at '@'; otherwise it would end up in the target's number,
  // or in the kind's name for a bare "no-disc,always".
  if (rest.size() >= kAlways.size() && rest.substr(rest.size() - kAlways.size()) == kAlways) {
    f.always = true;
    rest.remove_suffix(kAlways.size());
  }
  const size_t at = rest.find('@');
  const std::string_view head = rest.substr(0, at);
  const size_t eq = head.find('=');
  const std::string_view kind_name = head.substr(0, eq);
  const KindInfo* info = nullptr;
  for (const KindInfo& k : kKinds) {
    if (k.name == kind_name) info = &k;
  }
  if (!info) {
    return fail(kExitUsage, fmt::format("unknown fault kind '{}'", excerpt(kind_name)));
  }
  f.kind = info->kind;
  f.value = info->default_value;
  // What counts is the '=' itself, so "lose=" is refused although nothing follows it.
  if (eq != std::string_view::npos) {
    const std::string_view value = head.substr(eq + 1);
    if (info->value == KindInfo::kNone) {
      return fail(kExitUsage, fmt::format("'{}' takes no value", kind_name));
    }
    const auto parsed = parse_value(value);
    if (!parsed) {
      return fail(kExitUsage, fmt::format("bad value '{}' for '{}'", excerpt(value), kind_name));
    }
    f.value = *parsed;
  } else if (info->value == KindInfo::kRequired) {
    return fail(kExitUsage, fmt::format("'{}' needs a value ({}=V)", kind_name, kind_name));
  }
  // Values the model hands to the program are 32-bit words.
  const bool word = f.kind != FaultKind::kShortDisc && f.kind != FaultKind::kCorrupt;
  // The range joins the signed and unsigned 32-bit ranges, so a word can be written as -1 or as
  // 0xFFFFFFFF. Both have the same low 32 bits, but f.value keeps them as different 64-bit
  // numbers.
  if (word && (f.value < -0x80000000ll || f.value > 0xFFFFFFFFll)) {
    return fail(kExitUsage,
                fmt::format("value {} of '{}' does not fit in 32 bits", f.value, kind_name));
  }
  // The mask is XORed into one byte: 0 would change nothing, and more than 0xFF would not fit.
  if (f.kind == FaultKind::kCorrupt && (f.value < 1 || f.value > 0xFF)) {
    return fail(kExitUsage, fmt::format("corrupt mask {} must be 1 to 0xff", f.value));
  }
  if (f.kind == FaultKind::kShortDisc && f.value < 0) {
    return fail(kExitUsage, fmt::format("short-disc size {} is negative", f.value));
  }
  // With no '@' a disc kind gets its one possible target. An '@' with nothing after it takes the
  // other branch and fails as an unknown target.
  if (at == std::string_view::npos) {
    if (f.kind != FaultKind::kNoDisc && f.kind != FaultKind::kShortDisc) {
      return fail(kExitUsage,
                  fmt::format("'{}' needs a target (@read:N, @offset:O, @call:NAME:N)", kind_name));
    }
    f.target = FaultTarget::kDisc;
  } else if (auto target = parse_target(rest.substr(at + 1), &f); !target) {
    return Unexpected(std::move(target).error());
  }
  // This has to follow the target parsing, since it reads f.target and f.call.
  if (auto fits = compatible(f); !fits) {
    return fail(kExitUsage, fmt::format("'{}' {}", kind_name, fits.error().message));
  }
  return f;
}

// A text that fails to parse leaves the plan unchanged. Duplicates are kept as separate entries,
// so two equal once-faults on an offset can fire at two successive reads covering it.
Result<void> FaultPlan::keep(std::string_view fault_text) {
  Result<Fault> f = parse(fault_text);
  if (!f) return Unexpected(std::move(f).error());
  // Sets the bit that any() tests. It is not cleared when a fault is spent, so any() means a kind
  // was planned, not that one is still due.
  kinds_ |= 1u << static_cast<unsigned>(f->kind);
  // Growing the vector can move its elements, so a Fault pointer obtained from match earlier must
  // not be used after this.
  faults_.push_back(std::move(*f));
  return {};
}

Result<void> FaultPlan::add(std::string_view fault_text) {
  if (auto kept = keep(fault_text); !kept) {
    return fail(kExitUsage,
                fmt::format("--fault '{}': {}", excerpt(fault_text), kept.error().message));
  }
  return {};
}

// Faults are kept line by line, so those before a bad line are already in the plan when the call
// fails.
Result<void> FaultPlan::add_file(hostio::InputRegistry& inputs, const std::string& path) {
  auto read =
      hostio::read_input(inputs, path, hostio::quote_option("--fault-file", path), kMaxFileBytes);
  // The reader's error is passed on whole, which preserves its exit status.
  if (!read) return Unexpected(std::move(read).error());
  // The views below point into these bytes. Nothing refers to them after the return, because parse
  // copies the text into the Fault.
  const std::vector<uint8_t> bytes = std::move(*read);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  size_t at = 0;
  // The number advances in the loop header, so lines skipped by continue still count and an error
  // names the true line of the file.
  for (unsigned number = 1; at < text.size(); ++number) {
    // A last line without a newline ends at the text's size. For the 11 characters "lose@read:1"
    // end is 11 and at becomes 12, which stops the loop.
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (const size_t hash = line.find('#'); hash != std::string_view::npos)
      line = line.substr(0, hash);
    // Trimming '\r' lets files with CRLF line ends through. Blanks inside the fault are left for
    // the parser to judge.
    const size_t b = line.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) continue;
    const size_t e = line.find_last_not_of(" \t\r");
    const std::string_view fault_text = line.substr(b, e - b + 1);
    if (auto kept = keep(fault_text); !kept) {
      return fail(kExitUsage,
                  fmt::format("{} line {}: '{}': {}", hostio::quote_option("--fault-file", path),
                              number, excerpt(fault_text), kept.error().message));
    }
  }
  return {};
}

// Compares positions only; whether a once-fault is spent is for the callers to check.
bool FaultPlan::matches(const Fault& f, const FaultSite& site) {
  switch (f.target) {
    case FaultTarget::kRead:
      // read:3 matches read 3 alone, or reads 3, 4, 5 and on with always.
      return site.read_index != 0 && (f.always ? site.read_index >= f.n : site.read_index == f.n);
    case FaultTarget::kOffset:
      // The range is half-open: a 32-byte read at 64 covers offset 95 but not 96. The always flag
      // is not needed here, since a fault that is not spent simply matches again.
      return site.read_index != 0 && site.range_begin <= f.n && f.n < site.range_end;
    case FaultTarget::kCall:
      return site.call == f.call && (f.always ? site.call_count >= f.n : site.call_count == f.n);
    // Disc faults belong to no request, so match and for_each_match pass them over; they are
    // reached through faults().
    case FaultTarget::kDisc:
      return false;
  }
  return false;
}

// Where several faults fit, the one added first wins. The match alone does not spend it, so until
// fire is called the same site finds the same fault again.
Fault* FaultPlan::match(FaultKind kind, const FaultSite& site) {
  if (!any(kind)) return nullptr;
  for (Fault& fault : faults_) {
    if (fault.kind == kind && !fault.spent && matches(fault, site)) return &fault;
  }
  return nullptr;
}

}  // namespace tarn::platform
