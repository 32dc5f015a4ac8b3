// See front_end.h.
#include "sim/platform/front_end.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>

#include "sim/platform/exit_status.h"
#include "sim/platform/options.h"
#include "version/version.h"

namespace tarn::platform {

namespace {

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
    // CLI11 prints the help (status 0) or the error; every error is a usage error.
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }

  std::string error;
  auto fail = [&](int status) {
    fmt::print(stderr, "{}: {}\n", fe.name, error);
    return status;
  };
  if (fe.prepare) {
    if (int status = fe.prepare(&error); status != kExitOk) return fail(status);
  }
  int status = kExitOk;
  auto device = Platform::create(options, &status, &error);
  if (!device) return fail(status);
  CpuFigures figures;
  if (int run_status = fe.run(*device, &figures, &error); run_status != kExitOk) {
    return fail(run_status);
  }
  return device->finish(figures);
}

}  // namespace

int run_front_end(const FrontEnd& fe, int argc, char** argv) {
  try {
    return run_checked(fe, argc, argv);
  } catch (const std::exception& e) {
    fmt::print(stderr, "{}: {}\n", fe.name, e.what());
    return kExitIoErr;
  }
}

}  // namespace tarn::platform
