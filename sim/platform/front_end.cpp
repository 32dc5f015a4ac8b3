// See front_end.h.
#include "sim/platform/front_end.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <exception>
#include <new>

#include "common/exit_status.h"
#include "hostio/cli_validators.h"
#include "hostio/message.h"
#include "hostio/signals.h"
#include "sim/platform/host_real.h"
#include "sim/platform/options.h"
#include "version/version.h"

namespace tarn::platform {

namespace {

// Turns a command line into one run of the device model and an exit status. run_front_end installs
// the stop handlers and calls run_checked, which parses the options, runs the optional prepare
// hook, creates the device and passes it to fe.run. The figures filled there go to finish, whose
// value is the exit status, while an escaping standard exception ends in kExitIoErr.
int run_checked(const FrontEnd& fe, int argc, char** argv) {
  CLI::App app{fe.description, fe.name};
  PlatformOptions options;
  options.tool = fe.name;
  app.set_version_flag("--version", version::line(fe.name), "Print the version and exit");
  add_platform_options(app, options, fe.cpu_clock);
  if (fe.add_options) fe.add_options(app);
  app.footer(fe.exit_statuses + "\n\nThe manual: man " + fe.name);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return hostio::parse_error_status(app, e);
  }

  std::string error;
  // Reads error by reference, so the text must be filled in before the call. A message that could
  // not be written replaces the given status with kExitIoErr.
  auto fail = [&](int status) {
    hostio::say("{}: {}\n", fe.name, error);
    return hostio::stderr_failed() ? kExitIoErr : status;
  };
  if (fe.prepare) {
    if (int status = fe.prepare(&error); status != kExitOk) return fail(status);
  }
  // The model's host: the real pacer, standard output and the terminal.
  WallClockPacer pacer;
  StreamSink out(stdout, "standard output");
  // Host holds bare pointers, so the pacer and the sink are declared before the device and outlive
  // it.
  Host host{&pacer, &out, probe_terminal()};
  int status = kExitOk;
  auto device = Platform::create(options, &status, &error, host);
  if (!device) return fail(status);
  CpuFigures figures;
  if (int run_status = fe.run(*device, &figures, &error); run_status != kExitOk) {
    return fail(run_status);
  }
  return device->finish(figures);
}

}  // namespace

int run_front_end(const FrontEnd& fe, int argc, char** argv) {
  // A stop signal during the run ends it at the next safe point, with
  // everything flushed and reported.
  hostio::install_stop_handlers();
  try {
    return run_checked(fe, argc, argv);
  } catch (const std::bad_alloc&) {
    hostio::say("{}: out of memory\n", fe.name);
  } catch (const std::exception& e) {
    hostio::say("{}: {}\n", fe.name, e.what());
  }
  return kExitIoErr;
}

}  // namespace tarn::platform
