// stress_read_dorn_host: the read-stress test compiled for the host, run at
// native speed against the simulated device. Same options and exit statuses
// as tarnsim; no image argument, since the program is linked in.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "sim/native/runner.h"
#include "sim/platform/exit_status.h"
#include "sim/platform/options.h"
#include "sim/platform/platform.h"

namespace {

constexpr const char* kStatuses = R"(Exit statuses:
  0   the test passed (or --iterations N matched iterations were seen)
  1   the test failed: a mismatch, a failed disc-ID read, an open error, no verdict
  3   deadlock: the program waits on a queue nothing can ever post to
  4   a disc or kernel protocol violation (strict mode)
  6   a CPU fault: an address the program passed does not fit in 32 bits
  64  bad command line
  65  bad input data
  66  an input file cannot be opened
  74  an I/O failure)";

}  // namespace

int main(int argc, char** argv) {
  using namespace tarn;
  CLI::App app{"Runs the read-stress test, built for the host, against the simulated device.",
               "stress_read_dorn_host"};
  platform::PlatformOptions options;
  platform::add_platform_options(app, options);
  app.footer(kStatuses);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 prints help (status 0) or the error; every error is a usage error.
    return app.exit(e) == 0 ? platform::kExitOk : platform::kExitUsage;
  }

  int status = platform::kExitOk;
  std::string error;
  auto device = platform::Platform::create(options, &status, &error);
  if (!device) {
    fmt::print(stderr, "stress_read_dorn_host: {}\n", error);
    return status;
  }
  const platform::CpuFigures figures = native::run_program(*device);
  return device->finish(figures);
}
