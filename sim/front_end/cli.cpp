// The platform's command-line options, shared by every front end.

#include "sim/front_end/cli.h"

#include <CLI/CLI.hpp>
#include <map>

#include "hostio/cli_validators.h"

namespace tarn::platform {

// Repeatable options take one value per occurrence and keep them all, so a
// positional argument after them is not swallowed.
void add_platform_options(CLI::App& app, RunOptions& o, bool cpu_clock) {
  // CLI11 binds these options to the fields of o by reference and fills them while parsing, so o
  // must outlive the parse. An option left off leaves its field as it was.
  app.add_option("--disc", o.disc_path,
                 "Disc image file served by /dev/di (read into memory at the start); default: "
                 "the reference disc generated in memory")
      ->type_name("FILE")
      ->check(hostio::file_validator());
  // Each occurrence adds one string, so "--fault lose@read:3 --fault no-disc@disc" gives two. No
  // check is attached, so parsing the command line does not test the fault syntax.
  app.add_option("--fault", o.faults,
                 "Planned fault, repeatable: KIND[=VALUE]@TARGET[,always]; KIND is status=V, "
                 "corrupt[=MASK], lose, refuse[=V], receive-fail[=V], open=V, fail[=V], no-disc, "
                 "short-disc=BYTES; TARGET is read:N, offset:O, call:NAME:N or disc")
      ->type_name("FAULT")
      ->allow_extra_args(false);
  app.add_option("--fault-file", o.fault_files,
                 "File of faults, one a line, # comments; repeatable")
      ->type_name("FILE")
      ->check(hostio::file_validator())
      ->allow_extra_args(false);
  app.add_option("--trace", o.trace,
                 "Trace categories, comma-separated: kernel, disc, console, bus, fault, or all")
      ->type_name("LIST");
  // The "all" default is not set here: model_options fills it in when the categories are empty and
  // a trace file is named.
  app.add_option("--trace-file", o.trace_file,
                 "Write the trace here instead of standard error (without --trace: all "
                 "categories); - for standard output")
      ->type_name("FILE")
      ->check(hostio::output_file_validator());
  app.add_option("--log", o.log_path, "Copy the console text to this file")
      ->type_name("FILE")
      ->check(hostio::output_file_validator());
  // check_standard_output refuses standard output here without --quiet, and even with it when
  // --trace-file or --log already goes there.
  app.add_option(
         "--report", o.report_path,
         "Write a JSON report of the run to this file; - for standard output (with --quiet)")
      ->type_name("FILE")
      ->check(hostio::output_file_validator());
  // The callback runs only when the option is given, so without it o.iterations keeps its initial
  // value.
  app.add_option_function<uint64_t>(
         "--iterations", [&o](const uint64_t& n) { o.iterations = n; },
         "Stop the run after N matched iterations (the test then counts as passed)")
      ->type_name("N")
      ->check(hostio::number_validator(1));
  app.add_flag("--realtime", o.realtime, "Pace virtual time by the wall clock");
  app.add_flag("--lenient", o.lenient,
               "Trace protocol violations instead of ending the run on the first one");
  app.add_flag("--quiet", o.quiet, "Do not copy the console text to standard output");
  // model_options overrides this with never when the trace or the log goes to standard error, even
  // if the user asked for always.
  hostio::add_progress_option(app, &o.progress,
                              "When to draw the progress line on standard error: auto (only on a "
                              "terminal, the default), always, never");
  // Without a CPU clock the option is never registered, so the parser rejects it as unknown and
  // o.cpu_mhz keeps its initial value.
  if (cpu_clock) {
    app.add_option("--cpu-mhz", o.cpu_mhz,
                   "Model a CPU clock of N MHz, one instruction per cycle: the program's "
                   "instructions advance device time (0: program code costs no time)")
        ->type_name("N")
        ->check(hostio::number_validator(0, UINT32_MAX))
        ->capture_default_str();
  }
}

}  // namespace tarn::platform
