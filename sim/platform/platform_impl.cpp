// Builds the device model from the options (the trace, the fault plan, the
// disc the drive serves, the console's sinks) and gathers the parts' figures
// for the end of the run.
#include "sim/platform/platform_impl.h"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "common/exit_status.h"
#include "sim/platform/kernel_call_table.h"

namespace tarn::platform {

// Builds the model from its options and later reads the parts' counters back as figures. create
// runs init right after construction and hands out no model if it fails. init makes the drive,
// which model_figures dereferences, so finish relies on a successful init. In between, run_state,
// add_fault and switch_trace work on the same run_ the parts were built with.
Result<void> PlatformImpl::init() {
  Result<unsigned> mask = Trace::parse(options_.trace);
  if (!mask) return Unexpected(std::move(mask).error());
  for (const std::string& fault : options_.faults) {
    if (auto added = run_.faults.add(fault); !added) return added;
  }
  for (const std::string& path : options_.fault_files) {
    if (auto added = run_.faults.add_file(inputs_, path); !added) return added;
  }

  // The disc: absent, a file, or the reference disc; then cut short if asked.
  DiscImage image;
  Fault* no_disc = nullptr;
  // Options and fault files are both in the plan by now, so a fault from either can take the disc
  // away. It also beats a disc path, whose file is then not opened.
  for (Fault& f : run_.faults.faults()) {
    if (f.kind == FaultKind::kNoDisc) no_disc = &f;
  }
  if (no_disc) {
    image = DiscImage::none();
    run_.fire(*no_disc);
  } else if (!options_.disc_path.empty()) {
    Result<DiscImage> file = DiscImage::open_file(inputs_, options_.disc_path);
    if (!file) return Unexpected(std::move(file).error());
    image = std::move(*file);
  } else {
    image = DiscImage::reference();
  }
  for (Fault& f : run_.faults.faults()) {
    // With no disc there is nothing to cut, so the fault does not fire.
    if (f.kind == FaultKind::kShortDisc && image.present()) {
      image.truncate(static_cast<uint64_t>(f.value));
      run_.fire(f);
    }
  }
  // The kernel was constructed while drive_ was still empty, so it gets the drive only here.
  drive_.emplace(std::move(image), run_);
  kernel_.attach(*drive_);

  // Sinks are connected after the last step that can fail, so a failed init leaves none attached.
  run_.trace.start(*mask, host_.trace_out);
  if (!options_.quiet && host_.console_out)
    console_.add_sink(*host_.console_out, options_.realtime);
  if (host_.log_out) console_.add_sink(*host_.log_out);
  return {};
}

ModelFigures PlatformImpl::model_figures() const {
  ModelFigures m;
  for (const KernelCall& c : kKernelCalls) {
    // Calls the program did not make are left out of the list.
    if (kernel_.calls(c.number)) m.calls.emplace_back(c.name, kernel_.calls(c.number));
  }
  m.unknown_calls = kernel_.unknown_calls();
  m.messages_dropped = kernel_.messages_dropped();
  m.priority = kernel_.priority();
  m.semihost_calls = semihosting_.calls();
  const DiscImage& image = drive_->image();
  m.disc = image.present() ? image.description() : "none";
  m.disc_size = image.present() ? image.size() : 0;
  m.data_reads = drive_->data_reads();
  m.cpu_us = cpu_clock_.program_us();
  return m;
}

RunFacts PlatformImpl::finish(const CpuFigures& figures) {
  // The CPU's last count, for the program time of the summary and report.
  if (figures.cycles) {
    // Cycles win when both figures are given. This must come before model_figures, which reads the
    // program time from the clock.
    cpu_clock_.progress(*figures.cycles);
  } else if (figures.instructions) {
    cpu_clock_.progress(*figures.instructions);
  }
  return record_.finish(model_figures());
}

Result<std::unique_ptr<Platform>> Platform::create(const PlatformOptions& options,
                                                   const Host& host) {
  auto platform = std::make_unique<PlatformImpl>(options, host);
  if (auto made = platform->init(); !made) return Unexpected(std::move(made).error());
  return std::unique_ptr<Platform>(std::move(platform));
}

RunState PlatformImpl::run_state() const {
  RunState state;
  state.iterations_seen = record_.monitor().iterations_seen();
  state.iterations_matched = record_.monitor().matched();
  state.now_us = run_.clock.now();
  for (const Fault& f : run_.faults.faults()) {
    state.faults.push_back({f.text, f.spent});
  }
  state.faults_fired = run_.faults_fired;
  state.pending = kernel_.pending_events();
  return state;
}

Result<void> PlatformImpl::add_fault(std::string_view text) {
  auto parsed = FaultPlan::parse(text);
  if (!parsed) return fail(kExitUsage, parsed.error().message);
  // init has already applied the disc faults and built the drive, so one added now would change
  // nothing.
  if (parsed->target == FaultTarget::kDisc) {
    return fail(kExitUsage, "no-disc and short-disc act only when the run starts");
  }
  // The parse above only checks the text; the plan is given the text itself.
  return run_.faults.add(text);
}

Result<void> PlatformImpl::switch_trace(std::string_view categories, bool on) {
  auto mask = Trace::parse(categories);
  if (!mask) return Unexpected(std::move(mask).error());
  // Only the named categories change: with bits 011 set, switching 100 on gives 111, and switching
  // 010 off gives 001.
  run_.trace.set_mask(on ? run_.trace.mask() | *mask : run_.trace.mask() & ~*mask);
  return {};
}

}  // namespace tarn::platform
