// stress_read_dorn_host: the read-stress test compiled for the host, run at
// native speed against the simulated device. Same options and exit statuses
// as tarnsim; no image argument, since the program is linked in.
#include <string>

#include "common/exit_status.h"
#include "sim/front_end/front_end.h"
#include "sim/native/runner.h"

namespace {

// Fills a front-end description with a name, help texts and a run callback, then passes it and the
// command line to the shared run_front_end, whose result becomes the process's exit status.
// Control comes back through the callback, which runs the linked-in program against the device it
// is given.
constexpr const char* kStatuses = R"(Exit statuses:
  0   the test passed (or --iterations N matched iterations were seen)
  1   the test failed: a mismatch, a failed disc-ID read, an open error, no verdict
  3   deadlock: the program waits on a queue nothing can ever post to
  4   a disc or kernel protocol violation (strict mode)
  6   a CPU fault: an address the program passed does not fit in 32 bits
  64  bad command line
  65  bad input data, or an input is too large
  66  an input file cannot be opened or is not a regular file
  73  an output (--log, --report, --trace-file) is a directory, block device or
      socket, is an input or the same file as another output, or cannot be created
  74  an I/O failure: reading an input, or writing an output, standard output
      or error
  130 stopped by SIGINT (Ctrl-C): console log and trace flushed, report written
  141 a pipe it wrote to was closed (ended by SIGPIPE, without a message)
  143 stopped by SIGTERM, SIGHUP or SIGQUIT, the same way; a second signal
      ends it at once)";

}  // namespace

int main(int argc, char** argv) {
  using namespace tarn;
  platform::FrontEnd front_end;
  front_end.name = "stress_read_dorn_host";
  front_end.description =
      "Runs the read-stress test, built for the host, against the simulated device.";
  front_end.exit_statuses = kStatuses;
  // The second argument stays unused: the program is linked into this process, and the callback
  // runs it once, on the device passed in.
  front_end.run = [](platform::Platform& device,
                     const platform::FreshDevice&) -> Result<platform::CpuFigures> {
    // The stack size is left at its default, 32 MiB or 256 MiB under AddressSanitizer, because the
    // model's own frames run on that stack too.
    return native::run_program(device);
  };
  hostio::CommandContext command;
  return platform::run_front_end(front_end, command, argc, argv);
}
