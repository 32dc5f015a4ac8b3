// tarnsim: runs a device image on the emulated core against the simulated
// device. The platform's options and its summary are shared with the other
// front ends; this file adds only the emulator's own options, loads the
// image and hands the run's figures to the platform. Tarnsim below is the
// emulator's side of the front end: its options, what it prepares before the
// model exists (the image, the observers of the run, the GDB listener) and
// how it runs the program and writes the profile and coverage files.
#include <fmt/format.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/exit_status.h"
#include "hostio/cli_validators.h"
#include "hostio/command_context.h"
#include "hostio/input_file.h"
#include "hostio/message.h"
#include "hostio/output_file.h"
#include "hostio/sha256.h"
#include "sim/emu/coverage.h"
#include "sim/emu/cycle_model.h"
#include "sim/emu/elf_image.h"
#include "sim/emu/emulator.h"
#include "sim/emu/gdb/gdb_server.h"
#include "sim/emu/gdb/recorder.h"
#include "sim/emu/profile.h"
#include "sim/emu/profile_costs.h"
#include "sim/emu/profile_output.h"
#include "sim/emu/shipped_image.h"
#include "sim/front_end/front_end.h"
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
  65  the image is malformed or does not fit the memory map, or an input is too
      large
  66  the image or another input file cannot be opened or is not a regular file
  73  an output (--log, --trace-file, --report, --profile, --profile-svg) is a
      directory, block device or socket, is an input or the same file as another
      output, or cannot be created
  74  an I/O error: reading an input, or writing an output, standard output or
      error
  130 stopped by SIGINT (Ctrl-C): console log and trace flushed, report
      written; or the debugger killed the program or went away (--gdb)
  141 a pipe it wrote to was closed (ended by SIGPIPE, without a message)
  143 stopped by SIGTERM, SIGHUP or SIGQUIT, the same way; a second signal
      ends it at once)";

// A profile file must be creatable where asked, and must not be the image
// or anything but a regular file (the shared output rules,
// hostio/output_file.h; other outputs are compared by the front end);
// checked before the run so a bad path does not cost a whole run. A refusal
// is kExitCantCreate (73).
Result<void> check_target(const hostio::InputRegistry& inputs, const std::string& option,
                          const std::string& path, const std::string& image_path) {
  const std::string what = hostio::quote_option(option, path);
  std::error_code ec;
  if (std::filesystem::equivalent(path, image_path, ec) || path == image_path) {
    return fail(kExitCantCreate,
                fmt::format("{}: the same file as the input {}; refusing to overwrite it", what,
                            hostio::quote_option("image", image_path)));
  }
  // A stream (a FIFO's reader, a pipe) is only looked at: opening it now
  // would wait for a reader or hand it an empty file.
  if (hostio::is_stream_output(path)) return hostio::output_allowed(inputs, path, what);
  hostio::AtomicOutput probe;  // removed again when it goes out of scope
  return probe.begin(inputs, path, what);
}

// "skipped draw" for "skipped_draw".
std::string unit_text(std::string unit) {
  std::replace(unit.begin(), unit.end(), '_', ' ');
  return unit;
}

// Writes the profile's files and adds its figures to the run's. A file that
// cannot be written fails with the output helper's status, its message
// led by the option that named the file.
Result<void> finish_profile(hostio::CommandContext& command, const emu::Profile& profile,
                            const std::string& collapsed_path, bool speedscope,
                            const std::string& svg_path, const std::string& image_path,
                            platform::CpuFigures* figures) {
  figures->costs = emu::device_costs(profile);
  for (const auto& f : profile.functions())
    figures->functions.push_back({f.name, f.inclusive, f.exclusive, f.calls});
  const auto under = [](const char* option, Result<void> done) -> Result<void> {
    if (!done) return fail(done.error().status, fmt::format("{} {}", option, done.error().message));
    return {};
  };
  Result<void> written;
  if (!collapsed_path.empty()) {
    written = under(
        "--profile",
        speedscope ? emu::write_speedscope(command.inputs, collapsed_path, profile,
                                           std::filesystem::path(image_path).filename().string())
                   : emu::write_collapsed(command.inputs, collapsed_path, profile));
  }
  if (written && !svg_path.empty()) {
    written = under("--profile-svg",
                    emu::write_flame_graph(command.inputs, svg_path, profile,
                                           std::filesystem::path(image_path).filename().string()));
  }
  std::string line = fmt::format("profile: {} instructions in {} functions", profile.total(),
                                 figures->functions.size());
  for (const auto& c : figures->costs)
    line += fmt::format("; per {} {:.2f}", unit_text(c.unit), c.instructions);
  command.messages.say("{}\n", line);
  return written;
}

class Tarnsim {
 public:
  explicit Tarnsim(hostio::CommandContext& command) : command_(command) {}

  // The front end's description of tarnsim, whose steps are this object's.
  platform::FrontEnd front_end();

 private:
  std::string version_details();
  void add_options(CLI::App& app);
  void name_files(std::vector<hostio::NamedFile>& inputs, std::vector<hostio::NamedFile>& outputs);
  Result<void> prepare();
  Result<platform::CpuFigures> run(platform::Platform& device, const platform::FreshDevice& fresh);
  // Under gdb: serves it, with restarts, going back and (--record) snapshots.
  Result<platform::CpuFigures> serve_gdb(platform::Platform& device,
                                         const platform::FreshDevice& fresh);

  // prepare's steps.
  Result<void> check_outputs();
  Result<void> check_cpu_model();
  void add_observers();
  // run's last step.
  Result<void> write_coverage();

  bool profiling() const { return !profile_path_.empty() || !profile_svg_path_.empty(); }
  bool covering() const { return !coverage_path_.empty(); }
  bool cycles() const { return cpu_model_ == "arm926"; }
  // Going back replays a fresh program to an earlier count, which needs the
  // model to run in virtual time alone, and no observer counting from the
  // first run.
  bool replayable() const { return realtime_option_->count() == 0 && observers_.empty(); }

  hostio::CommandContext& command_;
  emu::EmulatorOptions emu_options_;
  std::string image_path_;
  std::string core_ = "dynarmic";
  const CLI::Option* quiet_option_ = nullptr;
  const CLI::Option* realtime_option_ = nullptr;
  emu::ElfImage image_;
  std::unique_ptr<emu::Emulator> emulator_;
  std::string profile_path_, profile_svg_path_, profile_format_ = "collapsed";
  std::optional<emu::Profile> profile_;
  std::string coverage_path_;
  std::optional<emu::Coverage> coverage_;
  std::string cpu_model_ = "ipc1";
  emu::Arm926Params arm926_;
  std::optional<emu::CycleModel> cycle_model_;
  emu::BlockObservers observers_;
  std::string gdb_address_;
  CLI::Option* gdb_option_ = nullptr;
  bool gdb_listen_any_ = false;
  bool record_ = false;
  std::unique_ptr<emu::gdb::Listener> gdb_listener_;
};

platform::FrontEnd Tarnsim::front_end() {
  platform::FrontEnd fe;
  fe.name = "tarnsim";
  fe.version_details = [this] { return version_details(); };
  fe.description =
      "Runs a device image (big-endian ARM ELF) on an emulated ARM926 core (ARMv5TE) against "
      "the simulated device: kernel, disc drive, console and bus register.";
  fe.exit_statuses = kExitStatusHelp;
  fe.cpu_clock = true;
  fe.add_options = [this](CLI::App& app) { add_options(app); };
  fe.files = [this](std::vector<hostio::NamedFile>& inputs,
                    std::vector<hostio::NamedFile>& outputs) { name_files(inputs, outputs); };
  fe.prepare = [this] { return prepare(); };
  fe.run = [this](platform::Platform& device, const platform::FreshDevice& fresh) {
    return run(device, fresh);
  };
  return fe;
}

std::string Tarnsim::version_details() {
  auto shipped = emu::shipped_image();
  if (!shipped) return "image: none (" + shipped.error().message + ")";
  auto bytes = hostio::read_input(command_.inputs, *shipped, "image", emu::kMaxImageBytes);
  if (!bytes) return "image " + *shipped + ": " + bytes.error().message;
  return "image " + *shipped + " sha256 " +
         hostio::sha256_hex(
             std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

void Tarnsim::add_options(CLI::App& app) {
  app.add_option("IMAGE", image_path_,
                 "The device image to run; default: the read-stress test shipped with "
                 "tarnsim (share/dorn/stress_read_dorn.elf beside its bin folder)")
      ->type_name("IMAGE")
      ->check(hostio::file_validator());
  quiet_option_ = app.get_option("--quiet");  // the platform's, added before these
  realtime_option_ = app.get_option("--realtime");
  app.add_option("--core", core_,
                 "The CPU core: dynarmic (a JIT, fast) or unicorn (an independent cross-check)")
      ->check(hostio::choice_validator({"dynarmic", "unicorn"}))
      ->type_name("CORE")
      ->capture_default_str();
  app.add_flag("--exact-faults", emu_options_.exact_faults,
               "Have the dynarmic core stop right at every bad access, with the registers before "
               "it (2 to 3 times slower; without it the core names the instruction and runs to its "
               "block's end)");
  app.add_flag("--fast-memory", emu_options_.fast_memory,
               "The dynarmic core makes its loads and stores without the host's alignment check "
               "(the run takes about five sixths as long), so an unaligned access as the host "
               "makes it, not as the ARM926 does: for images known to make none");
  app.add_option("--max-instructions", emu_options_.max_instructions,
                 "End the run after about N instructions (0: no limit)")
      ->type_name("N")
      ->check(hostio::number_validator())
      ->capture_default_str();
  app.add_option("--watchdog", emu_options_.watchdog_seconds,
                 "End the run after SECONDS of wall-clock time (0: never)")
      ->type_name("SECONDS")
      ->check(hostio::seconds_validator())
      ->capture_default_str();
  app.add_flag(
      "--lenient-window", emu_options_.lenient_window,
      "Report byte and halfword stores into the word-only window instead of ending the run");
  app.add_option("--profile", profile_path_,
                 "Write the instructions executed per function as collapsed stacks "
                 "('a;b;c COUNT' lines); the report gains the counts per function and the "
                 "cost per skipped draw, generated byte, MD5 block and section byte")
      ->type_name("FILE")
      ->check(hostio::output_file_validator());
  app.add_option("--profile-format", profile_format_,
                 "The format of --profile: collapsed (the default) or speedscope (a JSON "
                 "file the speedscope viewer opens)")
      ->check(hostio::choice_validator({"collapsed", "speedscope"}))
      ->type_name("FORMAT");
  app.add_option("--coverage", coverage_path_,
                 "Write the lines and conditional branches of the image's sources that ran, "
                 "with their counts, as an lcov tracefile (from the image's line table)")
      ->type_name("FILE")
      ->check(hostio::output_file_validator());
  app.add_option("--cpu-model", cpu_model_,
                 "What an instruction costs the modelled CPU clock (--cpu-mhz): ipc1, one "
                 "cycle each; arm926, the ARM926EJ-S's published cycles by instruction class "
                 "(docs/cpu-model.md)")
      ->check(hostio::choice_validator({"ipc1", "arm926"}))
      ->type_name("MODEL")
      ->capture_default_str();
  app.add_option("--wait-states", arm926_.wait_states,
                 "With --cpu-model arm926: cycles added to every data access (word, halfword "
                 "or byte) for slow memory")
      ->type_name("N")
      ->check(hostio::number_validator(0, 1000))
      ->capture_default_str();
  app.add_option("--profile-svg", profile_svg_path_,
                 "Draw the profile as an interactive flame graph (SVG: click a box to "
                 "zoom, search by name) into FILE")
      ->type_name("FILE")
      ->check(hostio::output_file_validator());
  gdb_option_ =
      app.add_option("--gdb", gdb_address_,
                     "Wait for gdb on [HOST:]PORT (loopback; PORT 0 picks a free port) before the "
                     "first instruction, and let it control the run; in gdb, 'monitor help' "
                     "lists the run-time commands (status, faults, trace, reset)")
          ->type_name("[HOST:]PORT");
  app.add_flag("--gdb-listen-any", gdb_listen_any_,
               "Let --gdb listen on a HOST that is not a loopback address");
  app.add_flag("--record", record_,
               "With --gdb: keep snapshots of the run (forked processes) so that going back "
               "(reverse-stepi, reverse-continue, ...) replays from the nearest one, not from "
               "the first instruction; not with --realtime");
}

void Tarnsim::name_files(std::vector<hostio::NamedFile>& inputs,
                         std::vector<hostio::NamedFile>& outputs) {
  inputs.push_back({hostio::quote_option("image", image_path_), image_path_});
  outputs.push_back({hostio::quote_option("--profile", profile_path_), profile_path_});
  outputs.push_back({hostio::quote_option("--profile-svg", profile_svg_path_), profile_svg_path_});
  outputs.push_back({hostio::quote_option("--coverage", coverage_path_), coverage_path_});
}

// The image is checked before the model generates its disc; the GDB
// listener opens once the command line and the image are good, so a busy
// port costs nothing and gdb may connect while the model is built.
Result<void> Tarnsim::prepare() {
  emu::gdb::ListenAddress address;
  if (gdb_option_->count() > 0) {
    auto parsed = emu::gdb::parse_listen_address(gdb_address_, gdb_listen_any_);
    if (!parsed) return Unexpected(std::move(parsed).error());
    address = *parsed;
  } else if (gdb_listen_any_) {
    return fail(kExitUsage, "--gdb-listen-any needs --gdb");
  } else if (record_) {
    return fail(kExitUsage, "--record needs --gdb");
  }
  if (record_ && realtime_option_->count() > 0) {
    return fail(kExitUsage,
                "--record cannot go with --realtime: going back replays the run, which the "
                "wall clock would pace");
  }
  if (image_path_.empty()) {
    auto shipped = emu::shipped_image();
    if (!shipped) {
      return fail(shipped.error().status, "no IMAGE given, and " + shipped.error().message);
    }
    image_path_ = *shipped;
  }
  if (auto checked = check_outputs(); !checked) return checked;
  if (auto checked = check_cpu_model(); !checked) return checked;
  auto loaded = emu::load_elf_file(command_.inputs, image_path_);
  if (!loaded) return Unexpected(std::move(loaded).error());
  image_ = std::move(*loaded);
  add_observers();
  if (gdb_option_->count() > 0) {
    auto opened = emu::gdb::Listener::open(address);
    if (!opened) return Unexpected(std::move(opened).error());
    gdb_listener_ = std::move(*opened);
    command_.messages.say("tarnsim: waiting for gdb on {}\n", gdb_listener_->where());
    std::fflush(stderr);
  }
  return {};
}

// Standard output carries the console text unless --quiet, and one profile
// at most; each profile or coverage file must be creatable.
Result<void> Tarnsim::check_outputs() {
  std::string taken = quiet_option_->count() ? "" : "the console text";
  for (const auto& [option, path] :
       {std::pair<const char*, const std::string&>{"--profile", profile_path_},
        {"--profile-svg", profile_svg_path_}}) {
    if (!hostio::names_standard_output(path)) continue;
    if (!taken.empty())
      return fail(kExitUsage, fmt::format("{}: standard output already carries {}{}",
                                          hostio::quote_option(option, path), taken,
                                          quiet_option_->count() ? "" : " (add --quiet)"));
    taken = fmt::format("{}'s output", option);
  }
  for (const auto& [option, path] :
       {std::pair<const char*, const std::string&>{"--profile", profile_path_},
        {"--profile-svg", profile_svg_path_},
        {"--coverage", coverage_path_}}) {
    if (path.empty()) continue;
    if (auto allowed = check_target(command_.inputs, option, path, image_path_); !allowed)
      return allowed;
  }
  return {};
}

Result<void> Tarnsim::check_cpu_model() {
  if (arm926_.wait_states != 0 && !cycles()) {
    return fail(kExitUsage, "--wait-states needs --cpu-model arm926");
  }
  return {};
}

void Tarnsim::add_observers() {
  const auto read_memory = [this](uint32_t addr, std::span<uint8_t> out) {
    return emulator_->read_memory(addr, out);
  };
  if (profiling()) {
    profile_.emplace(emu::FunctionTable(image_.functions), emu::CallSites(image_.segments));
    observers_.add(&*profile_);
  }
  if (covering()) {
    coverage_.emplace(read_memory);
    observers_.add(&*coverage_);
  }
  if (cycles()) {
    cycle_model_.emplace(read_memory, arm926_);
    observers_.add(&*cycle_model_);
    emu_options_.cycle_model = &*cycle_model_;
  }
  if (!observers_.empty()) emu_options_.block_observer = observers_.target();
}

Result<platform::CpuFigures> Tarnsim::run(platform::Platform& device,
                                          const platform::FreshDevice& fresh) {
  emu_options_.core = core_ == "unicorn" ? emu::CoreKind::kUnicorn : emu::CoreKind::kDynarmic;
  // Under gdb every stop, a fault's included, is at its exact instruction.
  // Where the program can be replayed, the core runs at full speed and a
  // fault is shown from a replay to just before it (emulator_target.h);
  // elsewhere the core stops at it itself.
  if (gdb_listener_ && !replayable()) emu_options_.exact_faults = true;
  auto made = emu::Emulator::create(image_, device, emu_options_);
  if (!made) return Unexpected(std::move(made).error());
  emulator_ = std::move(*made);
  platform::CpuFigures figures;
  if (gdb_listener_) {
    auto served = serve_gdb(device, fresh);
    if (!served) return served;
    figures = std::move(*served);
  } else {
    figures = emulator_->run();
  }
  if (cycle_model_) {
    figures.cycles = cycle_model_->cycles();
    figures.cpu_model = cpu_model_;
  }
  if (auto written = write_coverage(); !written) return Unexpected(std::move(written).error());
  figures.program_sha256 = image_.sha256;
  if (profile_) {
    auto written =
        finish_profile(command_, *profile_, profile_path_, profile_format_ == "speedscope",
                       profile_svg_path_, image_path_, &figures);
    if (!written) return Unexpected(std::move(written).error());
  }
  return figures;
}

Result<platform::CpuFigures> Tarnsim::serve_gdb(platform::Platform& device,
                                                const platform::FreshDevice& fresh) {
  emu::gdb::ServeOptions serving;
  // gdb's run and monitor reset: a fresh model and emulator from the image's
  // first instruction. The profile, coverage and cycle model count from the
  // start of the process, so they rule it out.
  serving.restart = [this, &fresh]() -> Result<emu::gdb::Program> {
    if (!observers_.empty()) {
      return fail(kExitUsage,
                  "the program cannot start again with --profile, --coverage or --cpu-model "
                  "arm926, which count from the first run");
    }
    Result<platform::Platform*> model = fresh.make();
    if (!model) return Unexpected(std::move(model).error());
    auto again = emu::Emulator::create(image_, **model, emu_options_);
    if (!again) return Unexpected(std::move(again).error());
    emulator_ = std::move(*again);
    return emu::gdb::Program{emulator_.get(), *model};
  };
  if (replayable()) serving.echo = fresh.echo;
  // A run finished in another process (--record) is finished there as here;
  // the model gdb leaves is the one the front end made last.
  serving.finish = [this, &fresh](platform::Platform&, platform::CpuFigures f) {
    f.program_sha256 = image_.sha256;
    return fresh.finish(f);
  };
  emu::gdb::Recorder recorder;
  if (record_ && serving.echo) serving.recorder = &recorder;
  return emu::gdb::serve(*gdb_listener_, *emulator_, device, serving);
}

Result<void> Tarnsim::write_coverage() {
  if (!coverage_) return {};
  auto lines = emu::LineTable::read(image_path_);
  if (!lines) return Unexpected(std::move(lines).error());
  const std::string name = std::filesystem::path(image_path_).stem().string();
  auto written = emu::write_lcov(command_.inputs, coverage_path_, coverage_->lcov(*lines, name));
  if (!written) return fail(written.error().status, "--coverage " + written.error().message);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  tarn::hostio::CommandContext command;
  Tarnsim tarnsim(command);
  return tarn::platform::run_front_end(tarnsim.front_end(), command, argc, argv);
}
