// Semihosting, the debugger's side of the program's SVC calls: console
// output (SYS_WRITE0, SYS_WRITEC) and the clock operations, all in virtual
// time. Console text goes to the console and to the run monitor; when the
// monitor has seen the requested matched iterations, the run ends there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sim/platform/console.h"
#include "sim/platform/context.h"
#include "sim/platform/guest_memory.h"
#include "sim/platform/platform.h"
#include "sim/platform/run_record.h"

namespace tarn::platform {

class Semihosting {
 public:
  static constexpr uint32_t kWrite0Max = 4096;  // longest SYS_WRITE0 text taken

  Semihosting(RunContext& run, Console& console, RunRecord& record)
      : run_(run), console_(console), record_(record) {
    text_.reserve(kWrite0Max + 1);
  }

  // Operation `op` with its parameter word.
  CallResult call(uint32_t op, uint32_t param, GuestMemory& mem);
  // Operations asked for so far, for the report.
  uint64_t calls() const { return calls_; }

 private:
  void console_text(std::string_view text, CallResult* result);

  RunContext& run_;
  Console& console_;
  RunRecord& record_;
  uint64_t calls_ = 0;
  std::string text_;  // the SYS_WRITE0 text being read
};

}  // namespace tarn::platform
