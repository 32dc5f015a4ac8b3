// Builds the device model from the options (the trace, the fault plan, the
// console log, the disc the drive serves, the report's output) and gathers
// the parts' figures for the end of the run.
#include "sim/platform/platform_impl.h"

#include "sim/platform/kernel_call_table.h"

namespace tarn::platform {

bool PlatformImpl::init(int* status, std::string* error) {
  *status = kExitUsage;
  unsigned mask = 0;
  if (!Trace::parse(options_.trace, &mask, error)) return false;
  // A trace file without categories asked for traces everything.
  if (options_.trace.empty() && !options_.trace_file.empty()) Trace::parse("all", &mask, error);
  for (const std::string& fault : options_.faults) {
    if (!run_.faults.add(fault, error)) return false;
  }
  for (const std::string& path : options_.fault_files) {
    if (!run_.faults.add_file(path, status, error)) return false;
  }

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
  kernel_.attach(*drive_);

  // The outputs, once every input is open (none may be one of them), and
  // before anything runs.
  *status = kExitCantCreate;
  if (!run_.trace.open(mask, options_.trace_file, error)) return false;
  if (!options_.quiet && host_.console_out)
    console_.add_sink(*host_.console_out, options_.realtime);
  if (!options_.log_path.empty()) {
    if (!log_.open(options_.log_path, "--log '" + options_.log_path + "'", error)) return false;
    console_.add_sink(log_);
  }
  if (!record_.open_report(error)) return false;
  *status = kExitOk;
  return true;
}

ModelFigures PlatformImpl::model_figures() const {
  ModelFigures m;
  for (const KernelCall& c : kKernelCalls) {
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

int PlatformImpl::finish(const CpuFigures& figures) {
  // The CPU's last count, for the program time of the summary and report.
  if (figures.instructions) cpu_clock_.progress(*figures.instructions);
  return record_.finish(model_figures(), figures);
}

std::unique_ptr<Platform> Platform::create(const PlatformOptions& options, int* status,
                                           std::string* error, const Host& host) {
  auto platform = std::make_unique<PlatformImpl>(options, host);
  if (!platform->init(status, error)) return nullptr;
  return platform;
}

}  // namespace tarn::platform
