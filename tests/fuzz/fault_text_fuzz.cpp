// Fuzz target: the --fault parser and the --fault-file reader.
//
// The input is one fault. It must parse or be refused with a message, never
// crash. A parsed fault, written back in canonical form (the value always
// explicit, the target always given), parses to the same fault; FaultPlan::add
// agrees with parse. The input is also read as a fault file: it loads exactly
// when each of its lines, without comment and surrounding blanks, parses.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "common/exit_status.h"
#include "sim/platform/fault_plan.h"
#include "sim/platform/kernel_call_table.h"
#include "tests/support/scratch_dir.h"

namespace {

using tarn::platform::Fault;
using tarn::platform::FaultKind;
using tarn::platform::FaultPlan;
using tarn::platform::FaultTarget;

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

std::string canonical(const Fault& f) {
  std::string out;
  switch (f.kind) {
    case FaultKind::kStatus:
      out = "status";
      break;
    case FaultKind::kCorrupt:
      out = "corrupt";
      break;
    case FaultKind::kLose:
      out = "lose";
      break;
    case FaultKind::kRefuse:
      out = "refuse";
      break;
    case FaultKind::kReceiveFail:
      out = "receive-fail";
      break;
    case FaultKind::kOpen:
      out = "open";
      break;
    case FaultKind::kFail:
      out = "fail";
      break;
    case FaultKind::kNoDisc:
      out = "no-disc";
      break;
    case FaultKind::kShortDisc:
      out = "short-disc";
      break;
  }
  if (f.kind != FaultKind::kLose && f.kind != FaultKind::kNoDisc)
    out += "=" + std::to_string(f.value);
  switch (f.target) {
    case FaultTarget::kRead:
      out += "@read:" + std::to_string(f.n);
      break;
    case FaultTarget::kOffset:
      out += "@offset:" + std::to_string(f.n);
      break;
    case FaultTarget::kCall:
      out += "@call:" + std::string(tarn::platform::kernel_call_name(f.call)) + ":" +
             std::to_string(f.n);
      break;
    case FaultTarget::kDisc:
      out += "@disc";
      break;
  }
  if (f.always) out += ",always";
  return out;
}

bool same(const Fault& a, const Fault& b) {
  return a.kind == b.kind && a.value == b.value && a.target == b.target && a.n == b.n &&
         a.call == b.call && a.always == b.always;
}

bool file_should_load(std::string_view text) {
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    const size_t b = line.find_first_not_of(" \t\r");
    if (b == std::string::npos) continue;
    const size_t e = line.find_last_not_of(" \t\r");
    if (!FaultPlan::parse(line.substr(b, e - b + 1))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const tarn::Result<Fault> parsed = FaultPlan::parse(text);
  require(parsed || (parsed.error().status == tarn::kExitUsage && !parsed.error().message.empty()),
          "refused without status 64 and a message");
  require(!parsed || parsed->text == text, "the fault does not keep its text");

  FaultPlan plan;
  require(static_cast<bool>(plan.add(text)) == static_cast<bool>(parsed), "add and parse disagree");
  if (parsed) {
    const Fault& fault = *parsed;
    require(plan.faults().size() == 1 && same(plan.faults()[0], fault), "add keeps another fault");
    require(plan.any(fault.kind), "add does not note the kind");
    const tarn::Result<Fault> again = FaultPlan::parse(canonical(fault));
    require(static_cast<bool>(again), "the canonical form is refused");
    require(same(*again, fault), "the canonical form parses to another fault");
  }

  // One scratch file per process, removed with its folder at exit.
  static const std::string path = tarn::test::process_scratch().file("faults.txt");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  FaultPlan from_file;
  tarn::hostio::InputRegistry inputs;
  const tarn::Result<void> loaded = from_file.add_file(inputs, path);
  require(static_cast<bool>(loaded) == file_should_load(text),
          "the fault file loads against its lines");
  require(loaded || (loaded.error().status == tarn::kExitUsage && !loaded.error().message.empty()),
          "a bad fault file without status 64 and a message");
  return 0;
}
