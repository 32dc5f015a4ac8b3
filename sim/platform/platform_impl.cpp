// The device model behind Platform: kernel calls, the event loop of virtual
// time, semihosting, the bus register, and the end of the run.
//
// Time advances only inside a blocking TARN_ReceiveMessage: the loop takes the
// earliest event of the two models (timers, drive completions), advances the
// clock to it and carries it out, until the awaited queue holds a message. If
// no pending event targets that queue, nothing ever can, and the run ends at
// once as a deadlock.
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <chrono>

#include "kernel/syscall.h"
#include "sim/platform/call_names.h"
#include "sim/platform/console.h"
#include "sim/platform/context.h"
#include "sim/platform/drive.h"
#include "sim/platform/kernel_objects.h"
#include "sim/platform/monitor.h"
#include "sim/platform/platform.h"
#include "sim/platform/report.h"

namespace tarn::platform {
namespace {

constexpr uint32_t kBusEnableRegister = 0x0D800074;
constexpr uint32_t kPathMax = 64;
constexpr uint32_t kWrite0Max = 4096;
constexpr size_t kMaxOpen = 4;
constexpr uint32_t kPollFlag = 1;  // ReceiveMessage flag: return kErrEmpty instead of waiting

constexpr uint32_t kSysWritec = 0x03, kSysWrite0 = 0x04, kSysClock = 0x10, kSysTime = 0x11,
                   kSysElapsed = 0x30, kSysTickfreq = 0x31;

CallResult ok(int32_t value) { return CallResult{static_cast<uint32_t>(value), false}; }

class PlatformImpl final : public Platform {
 public:
  explicit PlatformImpl(const PlatformOptions& options)
      : options_(options),
        run_(options.realtime, options.lenient),
        console_(run_, options.quiet, options.realtime),
        monitor_(run_.clock, options.iterations, options.progress),
        host_start_(std::chrono::steady_clock::now()) {}

  bool init(int* status, std::string* error);

  CallResult kernel_call(uint32_t number, std::span<const uint32_t> args,
                         GuestMemory& mem) override;
  CallResult semihost(uint32_t op, uint32_t param, GuestMemory& mem) override;
  uint32_t bus_read(uint32_t addr) override;
  void bus_write(uint32_t addr, uint32_t value) override;
  void end_by_cpu(RunEnd why, int32_t detail, const std::string& diagnosis) override;
  RunEnd end() const override { return end_; }
  void observe_console(std::function<void(std::string_view)> observer) override {
    console_.set_observer(std::move(observer));
  }
  uint64_t now_us() const override { return run_.clock.now(); }
  int finish(const CpuFigures& figures) override;

 private:
  CallResult receive(int32_t queue, uint32_t slot, uint32_t flags, GuestMemory& mem);
  CallResult open(uint32_t path, int32_t mode, GuestMemory& mem);
  CallResult disc_call(bool async, std::span<const uint32_t> a, GuestMemory& mem);
  CallResult create_queue(uint32_t storage, int32_t entries, GuestMemory& mem);
  CallResult create_timer(uint32_t delay, uint32_t period, int32_t queue, uint32_t message);
  void run_next_event(GuestMemory& mem);
  void post(int32_t queue, uint32_t message, GuestMemory& mem, const char* source);
  CallResult stop(RunEnd why, std::string diagnosis);
  void console_text(std::string_view text, CallResult* result);
  int exit_status() const;

  PlatformOptions options_;
  RunContext run_;
  std::optional<DiscDrive> drive_;
  MessageQueues queues_;
  Timers timers_;
  Console console_;
  Monitor monitor_;
  std::chrono::steady_clock::time_point host_start_;

  std::array<uint64_t, TARN_CALL_COUNT> calls_{};
  uint64_t unknown_calls_ = 0;
  uint64_t semihost_calls_ = 0;
  uint64_t messages_dropped_ = 0;
  std::array<bool, kMaxOpen> open_{};
  int32_t priority_ = -1;
  uint32_t bus_enable_ = 0;
  std::string text_;

  // The last timer request, for a deadlock diagnosis.
  struct {
    bool made = false;
    uint64_t time = 0;
    int32_t queue = -1, result = 0;
    const Fault* fault = nullptr;
  } last_timer_;

  RunEnd end_ = RunEnd::kRunning;
  int32_t end_detail_ = 0;
  std::string diagnosis_;
};

bool PlatformImpl::init(int* status, std::string* error) {
  *status = kExitUsage;
  unsigned mask = 0;
  if (!Trace::parse(options_.trace, &mask, error)) return false;
  for (const std::string& spec : options_.faults) {
    if (!run_.faults.add(spec, error)) return false;
  }
  for (const std::string& path : options_.fault_files) {
    if (!run_.faults.add_file(path, status, error)) return false;
  }
  *status = kExitIoErr;
  if (!run_.trace.open(mask, options_.trace_file, error)) return false;
  if (!console_.open_log(options_.log_path, error)) return false;
  if (!report_writable(options_.report_path, error)) return false;

  // The disc: absent, a file, or the reference disc; then cut short if asked.
  DiscImage image;
  Fault* no_disc = nullptr;
  for (Fault& f : run_.faults.faults()) {
    if (f.kind == FaultKind::kNoDisc) no_disc = &f;
  }
  if (no_disc) {
    image = DiscImage::none();
    run_.fire(*no_disc);
  } else if (!options_.disc_path.empty()) {
    if (!DiscImage::open_file(options_.disc_path, &image, status, error)) return false;
  } else {
    image = DiscImage::reference();
  }
  for (Fault& f : run_.faults.faults()) {
    if (f.kind == FaultKind::kShortDisc && image.present()) {
      image.truncate(static_cast<uint64_t>(f.value));
      run_.fire(f);
    }
  }
  drive_.emplace(std::move(image), run_);
  text_.reserve(kWrite0Max + 1);
  *status = kExitOk;
  return true;
}

CallResult PlatformImpl::stop(RunEnd why, std::string diagnosis) {
  if (end_ == RunEnd::kRunning) {
    end_ = why;
    diagnosis_ = std::move(diagnosis);
  }
  return CallResult{static_cast<uint32_t>(kErrInvalid), true};
}

// --- kernel calls ----------------------------------------------------------

CallResult PlatformImpl::kernel_call(uint32_t number, std::span<const uint32_t> args,
                                     GuestMemory& mem) {
  if (number < TARN_CALL_COUNT) ++calls_[number];
  if (end_ != RunEnd::kRunning) return CallResult{static_cast<uint32_t>(kErrInvalid), true};
  std::array<uint32_t, 8> a{};
  for (size_t i = 0; i < args.size() && i < a.size(); ++i) a[i] = args[i];
  const auto s = [&a](size_t i) { return static_cast<int32_t>(a[i]); };

  switch (number) {
    case TARN_CALL_DestroyThread:
      run_.trace.line(TraceCategory::kKernel, "DestroyThread thread={} arg={:#x}", s(0), a[1]);
      if (s(0) != 0) return ok(kErrInvalid);
      end_ = RunEnd::kThreadEnded;
      return CallResult{0, true};

    case TARN_CALL_SetThreadPriority: {
      const int32_t result = (s(0) == 0 && s(1) >= 0 && s(1) <= 127) ? 0 : kErrInvalid;
      if (result == 0) priority_ = s(1);
      run_.trace.line(TraceCategory::kKernel, "SetThreadPriority thread={} priority={} -> {}", s(0),
                      s(1), result);
      return ok(result);
    }

    case TARN_CALL_CreateMessageQueue:
      return create_queue(a[0], s(1), mem);
    case TARN_CALL_ReceiveMessage:
      return receive(s(0), a[1], a[2], mem);
    case TARN_CALL_CreateTimer:
      return create_timer(a[0], a[1], s(2), a[3]);

    case TARN_CALL_DestroyTimer: {
      const int32_t result = timers_.destroy(s(0));
      run_.trace.line(TraceCategory::kKernel, "DestroyTimer timer={} -> {}", s(0), result);
      return ok(result);
    }

    case TARN_CALL_Open:
      return open(a[0], s(1), mem);
    case TARN_CALL_Ioctl:
      return disc_call(false, a, mem);
    case TARN_CALL_IoctlAsync:
      return disc_call(true, a, mem);

    default:
      ++unknown_calls_;
      run_.trace.line(TraceCategory::kKernel, "warning unknown call {}", number);
      return ok(kErrInvalid);
  }
}

CallResult PlatformImpl::create_queue(uint32_t storage, int32_t entries, GuestMemory& mem) {
  int32_t result;
  const FaultSite site{TARN_CALL_CreateMessageQueue, calls_[TARN_CALL_CreateMessageQueue]};
  if (Fault* f = run_.faults.match(FaultKind::kFail, site)) {
    run_.fire(*f);
    result = static_cast<int32_t>(f->value);
  } else {
    result = queues_.create(storage, entries, mem);
  }
  run_.trace.line(TraceCategory::kKernel, "CreateMessageQueue storage=0x{:08x} entries={} -> {}",
                  storage, entries, result);
  return ok(result);
}

CallResult PlatformImpl::create_timer(uint32_t delay, uint32_t period, int32_t queue,
                                      uint32_t message) {
  int32_t result;
  const FaultSite site{TARN_CALL_CreateTimer, calls_[TARN_CALL_CreateTimer]};
  last_timer_ = {true, run_.clock.now(), queue, 0, nullptr};
  if (Fault* f = run_.faults.match(FaultKind::kFail, site)) {
    run_.fire(*f);
    result = static_cast<int32_t>(f->value);
    last_timer_.fault = f;
  } else if (!queues_.valid(queue)) {
    result = kErrInvalid;
  } else {
    result = timers_.create(run_.clock.now() + delay, ++run_.seq, period, queue, message);
  }
  last_timer_.result = result;
  run_.trace.line(TraceCategory::kKernel,
                  "CreateTimer delay={} period={} queue={} message={:#x} -> {}", delay, period,
                  queue, message, result);
  return ok(result);
}

CallResult PlatformImpl::receive(int32_t queue, uint32_t slot, uint32_t flags, GuestMemory& mem) {
  const auto done = [&](int32_t result, uint32_t message) {
    run_.trace.line(TraceCategory::kKernel,
                    "ReceiveMessage queue={} slot=0x{:08x} flags={:#x} message={:#x} -> {}", queue,
                    slot, flags, message, result);
    return ok(result);
  };
  const FaultSite site{TARN_CALL_ReceiveMessage, calls_[TARN_CALL_ReceiveMessage]};
  if (Fault* f = run_.faults.match(FaultKind::kReceiveFail, site)) {
    run_.fire(*f);
    return done(static_cast<int32_t>(f->value), 0);
  }
  uint32_t word = 0;
  if (!queues_.valid(queue) || slot % 4 != 0 || !mem.read_word(slot, word) ||
      !mem.write_word(slot, word)) {
    return done(kErrInvalid, 0);
  }
  while (queues_.empty(queue)) {
    if (flags & kPollFlag) return done(kErrEmpty, 0);
    if (!timers_.targets(queue) && !drive_->targets(queue)) {
      std::string timer_note = "no timer was created";
      if (last_timer_.made) {
        timer_note = fmt::format("last timer: CreateTimer queue={} at t={} -> {}",
                                 last_timer_.queue, last_timer_.time, last_timer_.result);
        if (last_timer_.fault) timer_note += fmt::format(" (fault {})", last_timer_.fault->text);
      }
      std::string diagnosis = fmt::format(
          "deadlock at t={}: ReceiveMessage on queue {} waits for a message nothing can post; {}; "
          "{}",
          run_.clock.now(), queue, drive_->last_request_note(), timer_note);
      run_.trace.line(TraceCategory::kKernel, "deadlock queue={}", queue);
      return stop(RunEnd::kDeadlock, std::move(diagnosis));
    }
    run_next_event(mem);
  }
  uint32_t message = 0;
  if (!queues_.take(queue, &message, mem) || !mem.write_word(slot, message)) {
    return done(kErrInvalid, 0);
  }
  return done(0, message);
}

void PlatformImpl::run_next_event(GuestMemory& mem) {
  const int32_t timer = timers_.next();
  uint64_t drive_due = kNever, drive_seq = 0;
  const bool drive_event = drive_->next(&drive_due, &drive_seq);
  const bool take_timer =
      timer >= 0 && (!drive_event || timers_.at(timer).due < drive_due ||
                     (timers_.at(timer).due == drive_due && timers_.at(timer).seq < drive_seq));
  if (take_timer) {
    Timer& t = timers_.at(timer);
    run_.clock.advance_to(t.due);
    if (t.period != 0) {
      t.due += t.period;
      t.seq = ++run_.seq;
    } else {
      t.armed = false;
    }
    run_.trace.line(TraceCategory::kKernel, "timer fired timer={} queue={} message={:#x}", timer,
                    t.queue, t.message);
    post(t.queue, t.message, mem, "timer");
  } else {
    run_.clock.advance_to(drive_due);
    int32_t queue = 0;
    uint32_t message = 0;
    drive_->complete_next(mem, &queue, &message);
    post(queue, message, mem, "completion");
  }
}

void PlatformImpl::post(int32_t queue, uint32_t message, GuestMemory& mem, const char* source) {
  const MessageQueues::Post r = queues_.post(queue, message, mem);
  if (r == MessageQueues::Post::kPosted) return;
  ++messages_dropped_;
  run_.trace.line(TraceCategory::kKernel, "warning {} message={:#x} refused by queue {}: {}",
                  source, message, queue,
                  r == MessageQueues::Post::kFull ? "full" : "storage not writable");
}

CallResult PlatformImpl::open(uint32_t path_addr, int32_t mode, GuestMemory& mem) {
  text_.clear();
  int32_t result;
  const FaultSite site{TARN_CALL_Open, calls_[TARN_CALL_Open]};
  const bool readable = mem.read_string(path_addr, kPathMax, text_);
  if (Fault* f = run_.faults.match(FaultKind::kOpen, site)) {
    run_.fire(*f);
    result = static_cast<int32_t>(f->value);
  } else if (!readable) {
    result = kErrInvalid;
  } else if (text_ != "/dev/di") {
    result = kErrNoPath;
  } else if (mode != 0) {
    result = kErrPermission;
  } else {
    result = kErrLimit;
    for (size_t fd = 0; fd < kMaxOpen; ++fd) {
      if (!open_[fd]) {
        open_[fd] = true;
        result = static_cast<int32_t>(fd);
        break;
      }
    }
  }
  run_.trace.line(TraceCategory::kKernel, "Open path={} mode={} ahb={} -> {}",
                  readable ? Trace::quote(text_) : fmt::format("0x{:08x}?", path_addr), mode,
                  bus_enable_ & 1, result);
  return ok(result);
}

CallResult PlatformImpl::disc_call(bool async, std::span<const uint32_t> a, GuestMemory& mem) {
  DiscCall call;
  call.fd = static_cast<int32_t>(a[0]);
  call.request = a[1];
  call.in = a[2];
  call.in_len = a[3];
  call.out = a[4];
  call.out_len = a[5];
  if (async) {
    call.queue = static_cast<int32_t>(a[6]);
    call.message = a[7];
  }
  call.call_count = calls_[async ? TARN_CALL_IoctlAsync : TARN_CALL_Ioctl];
  const bool fd_ok = call.fd >= 0 && static_cast<size_t>(call.fd) < kMaxOpen && open_[call.fd];
  if (!fd_ok || (async && !queues_.valid(call.queue))) {
    run_.trace.line(TraceCategory::kDisc, "{} fd={} request={:#x} queue={} -> {} (bad {})",
                    async ? "IoctlAsync" : "Ioctl", call.fd, call.request, call.queue, kErrInvalid,
                    fd_ok ? "queue" : "descriptor");
    drive_->note_rejected(call.request, kErrInvalid);
    return ok(kErrInvalid);
  }
  const DiscResult r = async ? drive_->ioctl_async(call, mem) : drive_->ioctl(call, mem);
  if (r.violation)
    return stop(RunEnd::kProtocolViolation, "protocol violation: " + run_.last_violation);
  return ok(r.value);
}

// --- semihosting, bus --------------------------------------------------------

void PlatformImpl::console_text(std::string_view text, CallResult* result) {
  monitor_.clear_progress();
  console_.write(text);
  if (monitor_.feed(text)) {
    end_ = RunEnd::kIterationsReached;
    result->stop = true;
  }
}

CallResult PlatformImpl::semihost(uint32_t op, uint32_t param, GuestMemory& mem) {
  ++semihost_calls_;
  CallResult r{0, end_ != RunEnd::kRunning};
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
      r.value = static_cast<uint32_t>(now / 10'000);
      return r;
    case kSysTime:
      r.value = static_cast<uint32_t>(now / 1'000'000);
      return r;
    case kSysTickfreq:
      r.value = 1'000'000;
      return r;
    case kSysElapsed:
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

uint32_t PlatformImpl::bus_read(uint32_t addr) {
  const uint32_t value = addr == kBusEnableRegister ? bus_enable_ : 0;
  run_.trace.line(TraceCategory::kBus, "read addr=0x{:08x} value=0x{:08x}", addr, value);
  return value;
}

void PlatformImpl::bus_write(uint32_t addr, uint32_t value) {
  if (addr == kBusEnableRegister) bus_enable_ = value;
  run_.trace.line(TraceCategory::kBus, "write addr=0x{:08x} value=0x{:08x}{}", addr, value,
                  addr == kBusEnableRegister ? "" : " (no register there)");
}

// --- end of the run ------------------------------------------------------------

void PlatformImpl::end_by_cpu(RunEnd why, int32_t detail, const std::string& diagnosis) {
  if (end_ != RunEnd::kRunning) return;
  end_ = why;
  end_detail_ = detail;
  diagnosis_ = diagnosis;
}

int PlatformImpl::exit_status() const {
  switch (end_) {
    case RunEnd::kDeadlock:
      return kExitDeadlock;
    case RunEnd::kProtocolViolation:
      return kExitProtocol;
    case RunEnd::kCpuFault:
      return end_detail_ == kExitWindowStore ? kExitWindowStore : kExitCpuFault;
    case RunEnd::kInstructionLimit:
      return kExitInstructionLimit;
    case RunEnd::kWatchdog:
      return kExitWatchdog;
    default:
      break;
  }
  switch (monitor_.verdict()) {
    case Verdict::kPassed:
      return kExitOk;
    case Verdict::kFailed:
      return kExitTestFailed;
    case Verdict::kNone:
      break;
  }
  if (end_ == RunEnd::kMainReturned) return static_cast<uint8_t>(end_detail_);
  return kExitOk;
}

int PlatformImpl::finish(const CpuFigures& figures) {
  monitor_.finish();
  const bool log_ok = console_.close();
  // On a shared terminal the summary starts on a line of its own, also after
  // a last console line without its end.
  if (!options_.quiet && !monitor_.at_line_start() && ::isatty(STDOUT_FILENO) &&
      ::isatty(STDERR_FILENO)) {
    std::fputc('\n', stderr);
  }
  int status = exit_status();
  const double host_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - host_start_).count();

  if (!diagnosis_.empty()) fmt::print(stderr, "{}\n", diagnosis_);
  std::string verdict = monitor_.verdict() == Verdict::kPassed   ? "passed"
                        : monitor_.verdict() == Verdict::kFailed ? "failed"
                                                                 : "no test log";
  if (!monitor_.failure().empty()) verdict += fmt::format(" ({})", monitor_.failure());

  if (!log_ok) {
    fmt::print(stderr, "--log '{}': write failed\n", options_.log_path);
    status = kExitIoErr;
  }
  if (!options_.report_path.empty()) {
    ReportData d;
    d.end = end_;
    d.diagnosis = diagnosis_;
    d.exit_status = status;
    d.verdict = verdict;
    d.iterations_seen = monitor_.iterations_seen();
    d.iterations_matched = monitor_.matched();
    d.iterations_requested = options_.iterations;
    d.virtual_us = run_.clock.now();
    d.host_s = host_s;
    for (uint32_t n = 0; n < TARN_CALL_COUNT; ++n) {
      if (calls_[n] && !kernel_call_name(n).empty())
        d.calls.emplace_back(kernel_call_name(n), calls_[n]);
    }
    d.unknown_calls = unknown_calls_;
    d.semihost_calls = semihost_calls_;
    d.messages_dropped = messages_dropped_;
    d.faults_fired = run_.faults_fired;
    d.faults = run_.fired;
    d.violation_count = run_.violation_count;
    d.violations = run_.violations;
    d.disc = drive_->image().present() ? drive_->image().description() : "none";
    d.disc_size = drive_->image().present() ? drive_->image().size() : 0;
    d.data_reads = drive_->data_reads();
    d.priority = priority_;
    d.cpu = figures;
    std::string error;
    if (!write_report(options_.report_path, d, &error)) {
      fmt::print(stderr, "{}\n", error);
      status = kExitIoErr;
    }
  }
  fmt::print(stderr,
             "run ended: {}; test {}; iterations {} seen, {} matched; device time {:.6f} s; host "
             "time {:.2f} s; {} faults fired, {} violations; exit status {}\n",
             run_end_name(end_), verdict, monitor_.iterations_seen(), monitor_.matched(),
             static_cast<double>(run_.clock.now()) / 1e6, host_s, run_.faults_fired,
             run_.violation_count, status);
  return status;
}

}  // namespace

std::unique_ptr<Platform> Platform::create(const PlatformOptions& options, int* status,
                                           std::string* error) {
  auto platform = std::make_unique<PlatformImpl>(options);
  if (!platform->init(status, error)) return nullptr;
  return platform;
}

unsigned Platform::kernel_call_arity(uint32_t number) {
  switch (number) {
    case TARN_CALL_DestroyTimer:
      return 1;
    case TARN_CALL_DestroyThread:
    case TARN_CALL_SetThreadPriority:
    case TARN_CALL_CreateMessageQueue:
    case TARN_CALL_Open:
      return 2;
    case TARN_CALL_ReceiveMessage:
      return 3;
    case TARN_CALL_CreateTimer:
      return 4;
    case TARN_CALL_Ioctl:
      return 6;
    case TARN_CALL_IoctlAsync:
      return 8;
    default:
      return 0;
  }
}

}  // namespace tarn::platform
