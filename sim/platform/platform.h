// The simulated device: kernel, "/dev/di", console, bus register, fault plan,
// virtual clock and run monitor, behind one object that a CPU drives. It knows
// nothing of any CPU: the CPU side decodes a trap, gathers the arguments and
// calls in here; the model reaches program memory only through GuestMemory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/exit_status.h"
#include "common/result.h"
#include "reference/log.h"
#include "sim/platform/event.h"
#include "sim/platform/guest_memory.h"
#include "sim/platform/host.h"
#include "sim/platform/options.h"

namespace tarn::platform {

// Why the run ended.
enum class RunEnd {
  kRunning,            // not ended yet
  kThreadEnded,        // TARN_DestroyThread(0, 0)
  kMainReturned,       // main returned; see main_result
  kIterationsReached,  // --iterations N matched iterations seen
  kDeadlock,           // waiting on a queue that nothing pending can post to
  kProtocolViolation,  // strict mode
  kWindowStore,        // CPU side: a byte or halfword store into the word-only window
  kCpuFault,           // CPU side: unmapped access, bad instruction, ...
  kInstructionLimit,   // reported by the CPU side
  kWatchdog,           // reported by the CPU side
  kInterrupted,        // a stop signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT); detail: the signal
  kOutputFailed,       // writing the console's standard output, log or trace failed
  kKilled,             // the debugger killed the program or went away
};

// What a call from the program into the model gives back.
struct CallResult {
  uint32_t value = 0;  // the word returned to the program
  bool stop = false;   // the run has ended: the CPU stops running the program at once
};

// Figures only the CPU side knows, for the report and the summary.
struct CpuFigures {
  std::string cpu;                       // "emulator" or "host"
  std::optional<uint64_t> instructions;  // emulator only
  // With a modelled ARM926 clock (tarnsim --cpu-model arm926): its cycles,
  // which the clock counts instead of instructions.
  std::optional<uint64_t> cycles;
  std::string cpu_model = "ipc1";             // "ipc1" (one cycle an instruction) or "arm926"
  std::optional<uint32_t> stack_high_water;   // bytes of _initStack ever used
  std::optional<std::string> core;            // emulator only: "dynarmic" or "unicorn"
  std::optional<std::string> program_sha256;  // emulator only: of the image file, hex
  // With a profile (tarnsim --profile): instructions per unit of the program's
  // work ("skipped_draw", ...), and per function.
  struct Cost {
    std::string unit;
    double instructions = 0;  // per unit
    uint64_t units = 0;       // units done in the run
  };
  std::vector<Cost> costs;
  struct FunctionCount {
    std::string name;
    uint64_t inclusive = 0, exclusive = 0, calls = 0;
  };
  std::vector<FunctionCount> functions;
};

// What the parts of the model counted, as the report and the summary show it.
struct ModelFigures {
  std::vector<std::pair<std::string_view, uint64_t>> calls;  // kernel calls made, by name
  uint64_t unknown_calls = 0, messages_dropped = 0;
  int32_t priority = -1;  // the thread priority the program set
  uint64_t semihost_calls = 0;
  std::string disc;  // the drive's disc: "reference", a path, "none"
  uint64_t disc_size = 0, data_reads = 0;
  uint64_t cpu_us = 0;  // the part of the device time the program's instructions took
};

// The facts of a finished run, from which the front end writes the summary
// line and the report.
struct RunFacts {
  RunEnd end = RunEnd::kRunning;
  std::string diagnosis;  // why the run was cut short, or empty
  int exit_status = 0;    // what the end, the log's verdict and main's result earn
  reference::Verdict verdict = reference::Verdict::kNone;
  std::string decided_by;     // the kind of line that failed the test, or empty
  bool test_log = false;      // the console's text was the test's log
  bool at_line_start = true;  // the console's text ends with a whole line
  uint64_t iterations_seen = 0, iterations_matched = 0;
  uint64_t virtual_us = 0;
  double host_s = 0;  // wall-clock seconds from the model's making to its end
  // Whether the console's sinks and the trace closed without a failed
  // write, and the first such failure as one line.
  bool outputs_closed = true;
  std::string output_failure;
  ModelFigures model;
  uint64_t faults_fired = 0;
  std::vector<std::string> faults;  // the first ones fired
  uint64_t violation_count = 0;
  std::vector<std::string> violations;  // the first ones
};

// The run as a debugger sees it while the program stands still.
struct RunState {
  uint64_t iterations_seen = 0, iterations_matched = 0;
  uint64_t now_us = 0;
  struct PlannedFault {
    std::string text;
    bool spent = false;  // a once-fault that has fired
  };
  std::vector<PlannedFault> faults;
  uint64_t faults_fired = 0;
  std::vector<PendingEvent> pending;  // the timers' and the drive's, in time order
};

class Platform {
 public:
  // Builds the model; bad options or an unusable input fail with their exit
  // status (64, 65, 66, 74) and one line. The host's seams (host.h),
  // the sinks the trace and the console's log go to among them, must
  // outlive the model; without them nothing is paced, echoed, traced, logged
  // or said, nothing asks the run to stop, host time stands still and no
  // stream is a terminal.
  static Result<std::unique_ptr<Platform>> create(const PlatformOptions& options,
                                                  const Host& host = {});
  virtual ~Platform() = default;

  // Kernel call `number` with its arguments. Blocking calls run virtual time
  // inside the call until they can return (or the run ends).
  virtual CallResult kernel_call(uint32_t number, std::span<const uint32_t> args,
                                 GuestMemory& mem) = 0;
  // Semihosting operation `op` with its parameter word.
  virtual CallResult semihost(uint32_t op, uint32_t param, GuestMemory& mem) = 0;
  // The instructions the program has executed since the start, told by a CPU
  // that counts them before each call above and at the end. With a modelled
  // CPU clock (--cpu-mhz) the model turns their growth into virtual time;
  // without one, or from a CPU that counts nothing, program code costs no time.
  virtual void cpu_progress(uint64_t instructions) { (void)instructions; }
  // 32-bit accesses to the bus register page (0x0D800000-0x0D800FFF).
  virtual uint32_t bus_read(uint32_t addr) = 0;
  virtual void bus_write(uint32_t addr, uint32_t value) = 0;

  // The CPU side reports an end the model did not see: main returning
  // (detail = its result), or a window store, fault, limit or watchdog with
  // its diagnosis (detail 0). For kInterrupted, detail is the signal (see
  // hostio/signals.h). The exit status follows from the reason alone.
  // The first end reported (by the model or the CPU) is the one that counts.
  virtual void end_by_cpu(RunEnd why, int32_t detail, const std::string& diagnosis) = 0;
  virtual RunEnd end() const = 0;
  // Whether the console's text so far ends a line: a run stopped from
  // outside (a stop signal) ends only there, so its log holds whole lines.
  virtual bool between_lines() const { return true; }
  // The signal that asks the run to stop, from the host's stop source, or
  // 0; a CPU that runs long between calls into the model asks at its own
  // safe points.
  virtual int stop_signal() const { return 0; }
  // The exit status the run has earned so far (the front end may still make
  // it 74 if an output cannot be written).
  virtual int exit_status() const = 0;

  // Every console text (one batch per SYS_WRITE0, one character per
  // SYS_WRITEC) is also handed to the observer, e.g. a test's recorder.
  virtual void observe_console(std::function<void(std::string_view)> observer) = 0;
  // Virtual time in microseconds since the start of the run.
  virtual uint64_t now_us() const = 0;
  // The debugger holds the program (true) or lets it run on (false); the
  // progress line says so.
  virtual void debugger_stopped(bool stopped) { (void)stopped; }

  // For a debugger, between instructions: the run's state; one more fault
  // in the --fault syntax (64 and the reason if it is not one, or acts only
  // when the run starts); trace categories ("disc,kernel", "all") switched on
  // or off, to the trace's file or standard error (64 for an unknown one).
  virtual RunState run_state() const { return {}; }
  virtual Result<void> add_fault(std::string_view text) {
    (void)text;
    return fail(kExitUsage, "this model takes no faults during the run");
  }
  virtual Result<void> switch_trace(std::string_view categories, bool on) {
    (void)categories;
    (void)on;
    return fail(kExitUsage, "this model has no trace");
  }

  // Ends the run: the monitor takes the console's last line, the console's
  // sinks and the trace are closed, and the run's facts are given. The
  // CPU's figures give its last count, for the program's time.
  virtual RunFacts finish(const CpuFigures& figures) = 0;
};

}  // namespace tarn::platform
