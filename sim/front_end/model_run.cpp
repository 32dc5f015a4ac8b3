// See model_run.h.
#include "sim/front_end/model_run.h"

#include <fmt/format.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "common/exit_status.h"
#include "hostio/message.h"
#include "reference/log.h"
#include "sim/front_end/report.h"

namespace tarn::platform {

namespace {

// Standard output carries the console text unless --quiet: an output there
// would be mixed into it, and two outputs there into each other.
Result<void> check_standard_output(const RunOptions& o) {
  const std::pair<const char*, const std::string*> outputs[] = {
      {"--trace-file", &o.trace_file}, {"--log", &o.log_path}, {"--report", &o.report_path}};
  std::string taken = o.quiet ? "" : "the console text";
  for (const auto& [option, path] : outputs) {
    if (path->empty() || !hostio::names_standard_output(*path)) continue;
    if (!taken.empty())
      return fail(kExitUsage,
                  fmt::format("{} '{}': standard output already carries {}{}", option,
                              hostio::excerpt(*path), taken, o.quiet ? "" : " (add --quiet)"));
    taken = fmt::format("{}'s output", option);
  }
  return {};
}

// The test's outcome as the summary line says it: the program's verdict,
// and for none, whether the run was cut short or the program ended first.
std::string verdict_text(const RunFacts& f) {
  switch (f.verdict) {
    case reference::Verdict::kPassed:
      return "test passed";
    case reference::Verdict::kFailed:
      return fmt::format("test failed ({})", f.decided_by);
    case reference::Verdict::kNone:
      break;
  }
  if (!f.test_log) return "no test log";
  const bool program_ended = f.end == RunEnd::kThreadEnded || f.end == RunEnd::kMainReturned;
  return program_ended ? "test ended without a verdict" : "test unfinished";
}

std::string summary_line(const RunFacts& f, const CpuFigures& cpu, uint32_t cpu_mhz, int status) {
  const std::string cpu_time = cpu_mhz
                                   ? fmt::format(" ({:.6f} s of it the program at {} MHz)",
                                                 static_cast<double>(f.model.cpu_us) / 1e6, cpu_mhz)
                                   : "";
  // The program that ran, by the start of its file's SHA-256 (the report
  // has all of it): enough to tell images apart and to match `sha256sum`.
  const std::string program =
      cpu.program_sha256 ? fmt::format("; program sha256 {}", cpu.program_sha256->substr(0, 16))
                         : "";
  return fmt::format(
      "run ended: {}; {}; iterations {} seen, {} matched; device time {:.6f} s{}; host "
      "time {:.2f} s; {} fault{} fired, {} violation{}{}; exit status {}\n",
      run_end_name(f.end), verdict_text(f), f.iterations_seen, f.iterations_matched,
      static_cast<double>(f.virtual_us) / 1e6, cpu_time, f.host_s, f.faults_fired,
      f.faults_fired == 1 ? "" : "s", f.violation_count, f.violation_count == 1 ? "" : "s", program,
      status);
}

}  // namespace

PlatformOptions model_options(const RunOptions& options) {
  PlatformOptions m = options;
  // A trace file without categories asked for traces everything.
  if (m.trace.empty() && !options.trace_file.empty()) m.trace = "all";
  // A trace or log on standard error would mix with the progress line.
  if ((!options.trace.empty() && options.trace_file.empty()) ||
      hostio::names_descriptor(options.trace_file, STDERR_FILENO) ||
      hostio::names_descriptor(options.log_path, STDERR_FILENO)) {
    m.progress = ProgressMode::kNever;
  }
  return m;
}

ModelRun::ModelRun(const RunOptions& options, const Host& host) : options_(options), host_(host) {
  if (!host_.inputs) host_.inputs = &own_inputs_;
  if (!options_.trace_file.empty()) host_.trace_out = &trace_file_;
  host_.log_out = options_.log_path.empty() ? nullptr : &log_;
}

Result<std::unique_ptr<ModelRun>> ModelRun::make(const RunOptions& options, const Host& host) {
  if (auto checked = check_standard_output(options); !checked)
    return Unexpected(std::move(checked).error());
  std::unique_ptr<ModelRun> run(new ModelRun(options, host));
  Result<std::unique_ptr<Platform>> model = Platform::create(model_options(options), run->host_);
  if (!model) return Unexpected(std::move(model).error());
  run->model_ = std::move(*model);

  // The outputs, once every input is open (none may be one of them), and
  // before anything runs.
  const hostio::InputRegistry& inputs = *run->host_.inputs;
  const RunOptions& o = run->options_;
  if (!o.trace_file.empty()) {
    if (auto opened = run->trace_file_.open(inputs, o.trace_file,
                                            hostio::quote_option("--trace-file", o.trace_file));
        !opened)
      return Unexpected(std::move(opened).error());
  }
  if (!o.log_path.empty()) {
    if (auto opened = run->log_.open(inputs, o.log_path, hostio::quote_option("--log", o.log_path));
        !opened)
      return Unexpected(std::move(opened).error());
  }
  if (!o.report_path.empty()) {
    if (auto begun = run->report_.begin(inputs, o.report_path,
                                        hostio::quote_option("--report", o.report_path));
        !begun)
      return Unexpected(std::move(begun).error());
  }
  return run;
}

int ModelRun::finish(const CpuFigures& cpu) {
  const RunFacts f = model_->finish(cpu);
  StatusSink& status = host_.status ? *host_.status : no_status();
  // On a shared terminal the summary starts on a line of its own, also after
  // a last console line without its end.
  if (!options_.quiet && !f.at_line_start && host_.terminal.stdout_is_terminal &&
      host_.terminal.stderr_is_terminal) {
    status.say("\n");
  }
  int exit_status = f.exit_status;
  if (!f.diagnosis.empty()) status.say(fmt::format("{}\n", f.diagnosis));
  // A write failure noticed only at the end (at the last flush) is said
  // here; one that ended the run is its diagnosis already.
  if (!f.outputs_closed) {
    if (f.end != RunEnd::kOutputFailed) status.say(fmt::format("{}\n", f.output_failure));
    exit_status = kExitIoErr;
  }
  // The summary line below cannot reach a standard error that was closed at
  // the start; the report gives the status that earns.
  if (status.unreachable()) exit_status = kExitIoErr;
  if (!options_.report_path.empty()) {
    ReportData d;
    d.tool = options_.tool;
    d.log_path = options_.log_path;
    d.exit_status = exit_status;
    d.iterations_requested = options_.iterations;
    d.cpu_mhz = options_.cpu_mhz;
    d.run = f;
    d.cpu = cpu;
    if (auto written = write_report(report_, d); !written) {
      status.say(fmt::format("{}\n", written.error().message));
      exit_status = kExitIoErr;
    }
  }
  status.say(summary_line(f, cpu, options_.cpu_mhz, exit_status));
  // Standard error itself failing leaves only the status to tell.
  if (status.failed()) exit_status = kExitIoErr;
  return exit_status;
}

}  // namespace tarn::platform
