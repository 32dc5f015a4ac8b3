// See front_end.h.
#include "sim/front_end/front_end.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <exception>
#include <new>
#include <utility>

#include "common/exit_status.h"
#include "hostio/cli_validators.h"
#include "hostio/command_line.h"
#include "hostio/message.h"
#include "hostio/signals.h"
#include "hostio/standard_streams.h"
#include "sim/front_end/cli.h"
#include "sim/front_end/host_real.h"
#include "sim/front_end/model_run.h"
#include "version/version.h"

namespace tarn::platform {

namespace {

// The console's echo as every model of the run sees it: a model closing it
// (at its end, or dropped for a fresh one) only flushes the shared stream,
// and a replay mutes it.
class EchoSink final : public TextSink {
 public:
  explicit EchoSink(TextSink& out) : out_(out) {}
  void mute(bool muted) { muted_ = muted; }
  void write(std::string_view text) override {
    if (!muted_) out_.write(text);
  }
  void flush() override { out_.flush(); }
  std::string failure() const override { return out_.failure(); }
  bool close() override {
    out_.flush();
    return out_.failure().empty();
  }

 private:
  TextSink& out_;
  bool muted_ = false;
};

int run_checked(const FrontEnd& fe, hostio::CommandContext& command, int argc, char** argv) {
  CLI::App app{fe.description, fe.name};
  RunOptions options;
  options.tool = fe.name;
  app.set_version_flag(
      "--version",
      [&fe] {
        std::string text = version::line(fe.name);
        if (fe.version_details) text += "\n" + fe.version_details();
        return text;
      },
      "Print the version and exit");
  add_platform_options(app, options, fe.cpu_clock);
  if (fe.add_options) fe.add_options(app);
  app.footer(fe.exit_statuses + "\n\nThe manual: man " + fe.name);
  if (const auto status = hostio::parse_command_line(app, argc, argv, command.messages))
    return *status;

  const auto failed = [&](const Error& error) {
    // No message: the run was finished and reported elsewhere (a process
    // of tarnsim --gdb --record).
    if (!error.message.empty()) command.messages.say("{}: {}\n", fe.name, error.message);
    return command.messages.failed() ? kExitIoErr : error.status;
  };
  // Every input and output named on the command line, before any is opened.
  std::vector<hostio::NamedFile> inputs = {
      {hostio::quote_option("--disc", options.disc_path), options.disc_path}};
  for (const std::string& path : options.fault_files)
    inputs.push_back({hostio::quote_option("--fault-file", path), path});
  // Standard error always carries text, standard output the console's unless
  // --quiet: an output path to the file they go to would overwrite it.
  std::vector<hostio::NamedFile> outputs = {
      {"standard error", "/dev/stderr"},
      {"standard output", options.quiet ? "" : "/dev/stdout"},
      {hostio::quote_option("--trace-file", options.trace_file), options.trace_file},
      {hostio::quote_option("--log", options.log_path), options.log_path},
      {hostio::quote_option("--report", options.report_path), options.report_path}};
  if (fe.files) fe.files(inputs, outputs);
  if (Result<void> distinct = hostio::distinct_outputs(inputs, outputs); !distinct) {
    return failed(distinct.error());
  }
  if (fe.prepare) {
    if (Result<void> prepared = fe.prepare(); !prepared) return failed(prepared.error());
  }
  // The model's host: the real pacer, standard output, the terminal,
  // standard error for the status and the trace, the stop signals and the
  // steady clock.
  const SignalStop stop;
  const SteadyClock wall;
  StderrStatus status(command.messages);
  WallClockPacer pacer(stop);
  StreamSink out(stdout, "standard output");
  StreamSink err(stderr, "standard error");
  EchoSink echo(out);
  const Host host{&pacer, &echo, probe_terminal(), &status, &stop, &wall, &command.inputs, &err};
  Result<std::unique_ptr<ModelRun>> device = ModelRun::make(options, host);
  if (!device) return failed(device.error());
  std::unique_ptr<ModelRun> retired;
  const FreshDevice fresh{[&]() -> Result<Platform*> {
                            Result<std::unique_ptr<ModelRun>> made = ModelRun::make(options, host);
                            if (!made) return Unexpected(made.error());
                            retired = std::exchange(*device, std::move(*made));
                            return &(*device)->model();
                          },
                          [&](bool on) { echo.mute(!on); },
                          [&](const CpuFigures& cpu) { return (*device)->finish(cpu); }};
  Result<CpuFigures> figures = fe.run((*device)->model(), fresh);
  if (!figures) return failed(figures.error());
  return (*device)->finish(*figures);
}

}  // namespace

int run_front_end(const FrontEnd& fe, hostio::CommandContext& command, int argc, char** argv) {
  // Before anything is opened, so no output takes a standard stream's number.
  if (!hostio::open_standard_descriptors()) return kExitIoErr;
  // A stop signal during the run ends it at the next safe point, with
  // everything flushed and reported.
  hostio::install_stop_handlers();
  try {
    return run_checked(fe, command, argc, argv);
  } catch (const std::bad_alloc&) {
    command.messages.say("{}: out of memory\n", fe.name);
  } catch (const std::exception& e) {
    command.messages.say("{}: {}\n", fe.name, e.what());
  }
  return kExitIoErr;
}

}  // namespace tarn::platform
