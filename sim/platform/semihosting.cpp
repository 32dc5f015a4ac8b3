// See semihosting.h.
#include "sim/platform/semihosting.h"

namespace tarn::platform {
namespace {

// Answers the program's semihosting operations. Each call is counted, then the run record may stop
// the run before anything is carried out, and only then is the operation number looked at. Both
// write operations pass their text through console_text, which can end the run, while the clock
// operations work from one reading of virtual microseconds.
constexpr uint32_t kSysWritec = 0x03, kSysWrite0 = 0x04, kSysClock = 0x10, kSysTime = 0x11,
                   kSysElapsed = 0x30, kSysTickfreq = 0x31;

}  // namespace

void Semihosting::console_text(std::string_view text, CallResult* result) {
  Monitor& monitor = record_.monitor();
  monitor.before_console();
  console_.write(text);
  // The text is written before the monitor can end the run on it, so the console has the deciding
  // line.
  if (monitor.feed(text)) {
    record_.end_run(RunEnd::kIterationsReached, 0, {});
    result->stop = true;
  }
}

CallResult Semihosting::call(uint32_t op, uint32_t param, GuestMemory& mem) {
  ++calls_;
  CallResult r{0, record_.must_stop()};
  if (r.stop) return r;
  const uint64_t now = run_.clock.now();
  switch (op) {
    case kSysWrite0:
      if (!mem.read_string(param, kWrite0Max, text_)) {
        run_.trace.line(TraceCategory::kConsole, "warning SYS_WRITE0 text at 0x{:08x} unreadable",
                        param);
        r.value = 0xFFFFFFFFu;
        return r;
      }
      console_text(text_, &r);
      return r;
    case kSysWritec: {
      uint8_t c = 0;
      if (!mem.read_bytes(param, std::span<uint8_t>(&c, 1))) {
        run_.trace.line(TraceCategory::kConsole, "warning SYS_WRITEC at 0x{:08x} unreadable",
                        param);
        r.value = 0xFFFFFFFFu;
        return r;
      }
      const char ch = static_cast<char>(c);
      console_text(std::string_view(&ch, 1), &r);
      return r;
    }
    case kSysClock:
      // Hundredths of a second: 12,345,678 us gives 1234.
      r.value = static_cast<uint32_t>(now / 10'000);
      return r;
    case kSysTime:
      r.value = static_cast<uint32_t>(now / 1'000'000);
      return r;
    case kSysTickfreq:
      // One tick is a microsecond, matching the unfiltered clock value that kSysElapsed stores.
      r.value = 1'000'000;
      return r;
    case kSysElapsed:
      // The 64-bit count goes out as two words, low word first.
      if (!mem.write_word(param, static_cast<uint32_t>(now)) ||
          !mem.write_word(param + 4, static_cast<uint32_t>(now >> 32))) {
        r.value = 0xFFFFFFFFu;
      }
      return r;
    default:
      run_.trace.line(TraceCategory::kConsole, "warning unsupported semihosting operation {:#x}",
                      op);
      r.value = 0xFFFFFFFFu;
      return r;
  }
}

}  // namespace tarn::platform
