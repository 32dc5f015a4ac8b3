// tarnsim: runs a device image on the emulated core against the simulated
// device. The platform's options and its summary are shared with the other
// front ends; this file adds only the emulator's own options, loads the
// image and hands the run's figures to the platform.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "hostio/cli_validators.h"
#include "sim/emu/elf_image.h"
#include "sim/emu/emulator.h"
#include "sim/platform/exit_status.h"
#include "sim/platform/front_end.h"
#include "sim/platform/platform.h"

namespace {

using namespace tarn;

constexpr const char* kExitStatusHelp = R"(Exit status:
  0   the test passed, or the image ended its thread; for an image without the
      test's log, main's result when main returns
  1   the test failed: its own log shows a failure or no verdict
  3   deadlock: the program waits on a queue that nothing can post to
  4   a disc or kernel protocol violation (unless --lenient)
  5   a byte or halfword store into the word-only window 0x00000000-0x017FFFFF
      (unless --lenient-window)
  6   a CPU fault: unmapped or read-only access, bad bus register access,
      undefined instruction, unknown kernel call or SVC
  7   the instruction limit (--max-instructions) was reached
  8   the wall-clock watchdog (--watchdog) fired
  64  bad command line
  65  the image is malformed or does not fit the memory map, or an input is too large
  66  the image or another input file cannot be opened or is not a regular file
  73  an output (--log, --report, --trace-file) is not a regular file or is an input
  74  an I/O error: reading an input, or writing an output, standard output or error
  130 stopped by SIGINT (Ctrl-C): console log and trace flushed, report written
  143 stopped by SIGTERM, SIGHUP or SIGQUIT, the same way; a second signal ends at once)";

}  // namespace

int main(int argc, char** argv) {
  emu::EmulatorOptions emu_options;
  std::string image_path;
  emu::ElfImage image;
  std::unique_ptr<emu::Emulator> emulator;

  platform::FrontEnd front_end;
  front_end.name = "tarnsim";
  front_end.description =
      "Runs a device image (big-endian ARM ELF) on an emulated ARM926 core against the "
      "simulated device: kernel, disc drive, console and bus register.";
  front_end.exit_statuses = kExitStatusHelp;
  front_end.add_options = [&](CLI::App& app) {
    app.add_option("IMAGE", image_path, "The device image to run")
        ->required()
        ->type_name("IMAGE.elf");
    app.add_option("--max-instructions", emu_options.max_instructions,
                   "End the run after about N instructions (0: no limit)")
        ->type_name("N")
        ->check(hostio::number_validator())
        ->capture_default_str();
    app.add_option("--watchdog", emu_options.watchdog_seconds,
                   "End the run after SECONDS of wall-clock time (0: never)")
        ->type_name("SECONDS")
        ->check(hostio::seconds_validator())
        ->capture_default_str();
    app.add_flag(
        "--lenient-window", emu_options.lenient_window,
        "Report byte and halfword stores into the word-only window instead of ending the run");
  };
  // The image is checked before the model generates its disc.
  front_end.prepare = [&](std::string* error) {
    return emu::load_elf_file(image_path, image, *error);
  };
  front_end.run = [&](platform::Platform& device, platform::CpuFigures* figures,
                      std::string* error) {
    emu_options.kernel_call_arity = &platform::Platform::kernel_call_arity;
    emulator = emu::Emulator::create(image, device, emu_options, error);
    if (!emulator) return int{platform::kExitCpuFault};
    *figures = emulator->run();
    return int{platform::kExitOk};
  };
  return platform::run_front_end(front_end, argc, argv);
}
