// Fuzz target: the device model through its public API, as a CPU would drive
// it, over the in-memory fake program memory, with the outputs the front end
// makes around it.
//
// The input (read front to back, big-endian; missing bytes read as zero):
//   flags     1 byte: 1 lenient, 2 little-endian memory, 4 trace everything
//             to /dev/null, 8 first 0x100 bytes read-only, 16 finish the run
//   faults    1 byte count (0-3), each: kind (bit 7: ",always"), value (mode
//             byte, bit 0 set: one signed byte follows, else a word), target,
//             number word; made into a --fault value and kept if valid
//   steps     until the input ends (at most kMaxSteps), each an opcode byte:
//             0 kernel call   call selector, then one argument per arity slot
//             1 semihosting   operation selector, parameter argument
//             2 poke          offset (2 bytes), length (1 byte), the bytes
//             3 path          offset (2 bytes): writes "/dev/di" there
//             4 command block offset (2 bytes), command selector, address,
//                             length and word offset arguments
//             5 bus access    read/write byte, address argument, value word
//             6 CPU end       reason byte
// An argument is a mode byte and a value: a raw word, an address in program
// memory or in the kernel region (possibly running off its end), or a small
// signed number. Timer delays and periods are capped so virtual time, which
// runs inside a blocking receive, costs a bounded number of events.
//
// Checked: no crash, hang or sanitizer report; a result that stops the run
// comes with an ended run, and the run then stays stopped; calls the model
// does not serve and operations it does not support get error results.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kernel/syscall.h"
#include "reference/device_interface.h"
#include "sim/front_end/model_run.h"
#include "sim/front_end/stream_sink.h"
#include "sim/platform/fault_plan.h"
#include "sim/platform/kernel_call_table.h"
#include "sim/platform/kernel_objects.h"
#include "sim/platform/platform.h"
#include "tests/support/fake_guest_memory.h"
#include "tests/support/scratch_dir.h"

namespace {

using tarn::platform::FakeGuestMemory;
using tarn::platform::ModelRun;
using tarn::platform::Platform;

constexpr uint32_t kBase = 0x1000'0000;
constexpr uint32_t kSize = 0x2000;
constexpr size_t kMaxSteps = 256;
constexpr uint32_t kMaxDelayUs = 100'000;
constexpr uint32_t kMinPeriodUs = 1'000;

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

struct Input {
  const uint8_t* p;
  size_t n;
  bool empty() const { return n == 0; }
  uint8_t u8() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  uint16_t u16() { return static_cast<uint16_t>(u8() << 8 | u8()); }
  uint32_t u32() { return uint32_t{u16()} << 16 | u16(); }

  uint32_t arg() {
    switch (u8() % 4) {
      case 0:
        return u32();
      case 1:
        return kBase + u16() % (kSize + 64);
      case 2:
        return FakeGuestMemory::kKernelBase + u16() % (FakeGuestMemory::kKernelSize + 64);
      default:
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(u8())));
    }
  }
};

using tarn::platform::kKernelCalls;

std::string fault_text(Input& in) {
  static const char* const kKinds[] = {"status", "corrupt", "lose",    "refuse",    "receive-fail",
                                       "open",   "fail",    "no-disc", "short-disc"};
  static const char* const kValueless[] = {"lose", "no-disc"};
  const uint8_t kind_byte = in.u8();
  const std::string kind = kKinds[(kind_byte & 0x7F) % 9];
  // Mostly small values: the statuses and results that matter are.
  const auto value = in.u8() & 1 ? static_cast<int32_t>(static_cast<int8_t>(in.u8()))
                                 : static_cast<int32_t>(in.u32());
  const uint8_t target = in.u8();
  const uint32_t n = in.u32();
  std::string text = kind;
  if (kind != kValueless[0] && kind != kValueless[1]) text += "=" + std::to_string(value);
  switch (target % 4) {
    case 0:
      text += "@read:" + std::to_string(n % 8 + 1);
      break;
    case 1:
      text += "@offset:" + std::to_string(n);
      break;
    case 2: {
      const uint32_t call = kKernelCalls[(target >> 2) % kKernelCalls.size()].number;
      text += "@call:" + std::string(tarn::platform::kernel_call_name(call)) + ":" +
              std::to_string(n % 8 + 1);
      break;
    }
    default:
      text += "@disc";
      break;
  }
  if (kind_byte & 0x80) text += ",always";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  const uint8_t flags = in.u8();

  tarn::platform::RunOptions options;
  options.quiet = true;
  options.progress = tarn::platform::ProgressMode::kNever;
  options.lenient = flags & 1;
  if (flags & 4) {
    // Outputs are regular files only; one scratch file takes every trace.
    static const std::string trace_path = tarn::test::process_scratch().file("trace");
    options.trace = "all";
    options.trace_file = trace_path;
  }
  // For a person replaying an input: the whole trace on standard error.
  static tarn::platform::StreamSink standard_error(stderr, "standard error");
  tarn::platform::Host host;
  if (std::getenv("DORN_FUZZ_TRACE")) {
    options.trace = "all";
    options.trace_file.clear();
    host.trace_out = &standard_error;
  }
  for (unsigned count = in.u8() % 4; count > 0; --count) {
    const std::string text = fault_text(in);
    if (tarn::platform::FaultPlan::parse(text)) options.faults.push_back(text);
  }

  tarn::Result<std::unique_ptr<ModelRun>> made = ModelRun::make(options, host);
  require(static_cast<bool>(made), "valid options refused");
  const std::unique_ptr<ModelRun> run = std::move(*made);
  Platform* const platform = &run->model();
  FakeGuestMemory mem(kBase, kSize, !(flags & 2), (flags & 8) ? 0x100 : 0);

  bool stopped = false;
  const auto outcome = [&](tarn::platform::CallResult r) {
    if (r.stop) {
      require(platform->end() != tarn::platform::RunEnd::kRunning, "stopped without an end");
      stopped = true;
    }
    return r;
  };

  for (size_t step = 0; step < kMaxSteps && !in.empty() && !stopped; ++step) {
    switch (in.u8() % 7) {
      case 0: {
        const uint8_t selector = in.u8();
        const bool served = selector % 16 < kKernelCalls.size();
        const uint32_t number = served ? kKernelCalls[selector % 16].number : in.u8();
        std::vector<uint32_t> args(served ? kKernelCalls[selector % 16].arity : in.u8() % 9);
        for (uint32_t& a : args) a = in.arg();
        if (number == TARN_CALL_CreateTimer) {  // missing arguments read as 0
          if (args.size() > 0) args[0] %= kMaxDelayUs + 1;
          if (args.size() > 1 && args[1] != 0) args[1] = kMinPeriodUs + args[1] % kMaxDelayUs;
        }
        const auto r = outcome(platform->kernel_call(number, args, mem));
        if (!r.stop && tarn::platform::kernel_call_name(number).empty())
          require(static_cast<int32_t>(r.value) == tarn::platform::kErrInvalid,
                  "a call the model does not serve did not fail");
        break;
      }
      case 1: {
        static const uint32_t kOps[] = {0x03, 0x04, 0x10, 0x11, 0x30, 0x31};
        const uint8_t selector = in.u8();
        const bool known = selector % 8 < 6;
        const uint32_t op = known ? kOps[selector % 8] : in.u8();
        const auto r = outcome(platform->semihost(op, in.arg(), mem));
        const bool supported =
            op == 0x03 || op == 0x04 || op == 0x10 || op == 0x11 || op == 0x30 || op == 0x31;
        if (!r.stop && !supported)
          require(r.value == 0xFFFFFFFFu, "an unsupported operation did not fail");
        break;
      }
      case 2: {
        const uint32_t offset = in.u16() % kSize;
        const uint32_t length = std::min<uint32_t>(in.u8() % 65, kSize - offset);
        for (uint32_t i = 0; i < length; ++i) mem.raw(kBase + offset)[i] = in.u8();
        break;
      }
      case 3: {
        const uint32_t offset = in.u16() % (kSize - 8);
        mem.put_string(kBase + offset, "/dev/di");
        break;
      }
      case 4: {
        const uint32_t offset = (in.u16() % (kSize / 32)) * 32;
        static const uint8_t kCommands[] = {0x70, 0x71, 0x86};
        const uint8_t selector = in.u8();
        const uint8_t command = selector % 4 < 3 ? kCommands[selector % 4] : in.u8();
        const uint32_t address = in.arg(), length = in.arg(), word_offset = in.arg();
        std::fill(mem.raw(kBase + offset), mem.raw(kBase + offset) + 32, 0);
        mem.raw(kBase + offset)[0] = command;
        // Direct stores: the block may lie in the read-only part.
        const uint32_t fields[] = {address, length, word_offset};
        for (int f = 0; f < 3; ++f) {
          uint8_t* w = mem.raw(kBase + offset + 4 + 4 * f);
          for (int b = 0; b < 4; ++b) {
            const int shift = (flags & 2) ? 8 * b : 24 - 8 * b;
            w[b] = static_cast<uint8_t>(fields[f] >> shift);
          }
        }
        break;
      }
      case 5: {
        const bool write = in.u8() & 1;
        const uint32_t addr = in.u8() & 1 ? tarn::reference::kBusEnableRegister : in.arg();
        const uint32_t value = in.u32();
        if (write)
          platform->bus_write(addr, value);
        else
          (void)platform->bus_read(addr);
        break;
      }
      default: {
        using tarn::platform::RunEnd;
        static const RunEnd kEnds[] = {RunEnd::kMainReturned, RunEnd::kWindowStore,
                                       RunEnd::kCpuFault, RunEnd::kInstructionLimit,
                                       RunEnd::kWatchdog};
        const uint8_t why = in.u8();
        platform->end_by_cpu(kEnds[why % std::size(kEnds)], static_cast<int8_t>(why), "cpu end");
        require(platform->end() != RunEnd::kRunning, "a CPU end did not end the run");
        // A stopped run answers every further call with a stop.
        require(platform->kernel_call(TARN_CALL_SetThreadPriority, std::vector<uint32_t>{0, 1}, mem)
                    .stop,
                "a call after the end did not stop");
        stopped = true;
        break;
      }
    }
  }
  if (flags & 16) run->finish(tarn::platform::CpuFigures{.cpu = "host"});
  return 0;
}
