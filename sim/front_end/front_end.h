// The command-line front end shared by tarnsim and the host build: the same
// platform options, the same error handling and the same exit statuses; each
// CPU side adds only its own options and the way it runs the program.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/result.h"
#include "hostio/command_context.h"
#include "hostio/distinct_outputs.h"
#include "sim/platform/platform.h"

namespace CLI {
class App;
}

namespace tarn::platform {

// Fresh models from the same options, for a debugger starting the program
// again or replaying it to an earlier point, and the end of the run for a
// process that finishes it itself (tarnsim --gdb --record).
struct FreshDevice {
  // Builds one; it becomes the one finished at the end. The model before it
  // is never finished (no summary, no report) and lives on, unused, until
  // the next call or the end of the run, so what was made for it can go
  // after the call. A failure leaves the model as it was.
  std::function<Result<Platform*>()> make;
  // Whether the console's text reaches standard output (a replay of what
  // was shown once shows nothing).
  std::function<void(bool)> echo;
  // Finishes the model last made with the CPU side's figures: the summary
  // and the report; returns the command's exit status.
  std::function<int(const CpuFigures&)> finish;
};

struct FrontEnd {
  std::string name;           // program name, prefix of its error messages
  std::string description;    // first line of --help
  std::string exit_statuses;  // footer of --help
  bool cpu_clock = false;     // the CPU counts instructions: --cpu-mhz is offered
  // Lines --version adds after the version (tarnsim: the shipped image).
  std::function<std::string()> version_details;
  // The CPU side's own options and positionals.
  std::function<void(CLI::App&)> add_options;
  // The files the CPU side reads and writes besides the platform's, added
  // once the command line is parsed: no output may be an input or another
  // output.
  std::function<void(std::vector<hostio::NamedFile>& inputs,
                     std::vector<hostio::NamedFile>& outputs)>
      files;
  // Work before the model exists (loading an image); a failure ends the
  // command with its status and message.
  std::function<Result<void>()> prepare;
  // Runs the program on the model and gives the CPU side's figures for the
  // summary of the model last made; a failure ends the command with its
  // status and message.
  std::function<Result<CpuFigures>(Platform& device, const FreshDevice& fresh)> run;
};

// Parses the command line, builds the model, runs and finishes: returns the
// process exit status. Never exits the process itself. The command's inputs
// and messages are `command`'s, which the CPU side's callbacks share.
int run_front_end(const FrontEnd& front_end, hostio::CommandContext& command, int argc,
                  char** argv);

}  // namespace tarn::platform
