// refdisc: the command for people who run the read-stress test on hardware.
// It masters the test-disc image, verifies a dump of a disc against it,
// prints the reference digest of a section and the sections the test reads,
// and checks a console log captured from a run. Each subcommand is a thin
// front end over reference/ and this folder's modules; results go to standard
// output (as JSON with --json), diagnostics to standard error.
//
// A subcommand returns the exit status of the work it did (its results are
// printed by then) or a failure, which run() prints as one line, "refdisc
// SUBCOMMAND: MESSAGE", and whose status it returns: 64 for a bad argument,
// 66, 73 and 74 for files. CLI11 refuses the command line itself by throwing
// CLI::ParseError, which run() catches at the parse.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "common/exit_status.h"
#include "common/json_order.h"
#include "hostio/cli_validators.h"
#include "hostio/command_context.h"
#include "hostio/command_line.h"
#include "hostio/input_file.h"
#include "hostio/message.h"
#include "hostio/number.h"
#include "hostio/output_file.h"
#include "hostio/signals.h"
#include "hostio/standard_streams.h"
#include "reference/sections.h"
#include "reference/stream.h"
#include "tools/refdisc/check.h"
#include "tools/refdisc/check_file.h"
#include "tools/refdisc/master.h"
#include "tools/refdisc/progress.h"
#include "tools/refdisc/render.h"
#include "tools/refdisc/verify.h"
#include "version/version.h"

namespace tarn::refdisc {
namespace {

// Progress is for people: with --json, auto means never.
bool progress_for(ProgressMode mode, bool json) {
  return Progress::wanted(json && mode == ProgressMode::kAuto ? ProgressMode::kNever : mode);
}

// What a subcommand gives: the exit status of the work done, or a failure.
using Outcome = Result<int>;

// The argument `name` (as the usage shows it) as a number no greater than
// max; a usage error (64) naming it otherwise.
Result<std::uint64_t> number_arg(const std::string& name, const std::string& text,
                                 std::uint64_t max) {
  const auto n = hostio::parse_number(text, max);
  if (n) return *n;
  return fail(kExitUsage,
              fmt::format("{}: {}", name, hostio::number_problem(text, n.error(), max)));
}

// A file name in the text results: whole, but with the bytes a terminal
// would act on escaped, as in messages.
std::string shown(const std::string& name) { return hostio::excerpt(name, 4096); }

// The schemas of the other subcommands' JSON (see render.h for verify's and check's).
constexpr int kMasterSchema = 1, kDigestSchema = 1, kSectionsSchema = 1;

// Prints a subcommand's JSON with the fields every report carries.
void print_json(const char* command, int schema, nlohmann::json j) {
  j["tool"] = "refdisc";
  j["command"] = command;
  j["version"] = version::number();
  j["revision"] = version::revision();
  j["schema"] = schema;
  // A file name need not be UTF-8: a byte that is not becomes U+FFFD rather
  // than ending the command.
  std::cout << leading_fields_first(j, {"tool", "command", "version", "revision", "schema"})
                   .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
            << '\n';
}

// The command line as parsed: the subcommand given (the one whose App was
// parsed) and its arguments. Numbers are read as text, and an option given
// as "" is not one left out.
struct Arguments {
  bool json = false;
  ProgressMode progress = ProgressMode::kAuto;

  CLI::App* master = nullptr;
  std::string out;
  std::optional<std::string> size_text;
  bool force = false, sync = false;

  CLI::App* verify = nullptr;
  std::string file;
  bool whole_image = false;

  CLI::App* digest = nullptr;
  std::string offset_text, size;

  CLI::App* sections = nullptr;
  std::optional<std::string> from_text, count_text;

  CLI::App* check = nullptr;
  std::string log;
  bool allow_drive_errors = false;
};

Outcome run_master(hostio::CommandContext& command, const Arguments& a) {
  const std::string& out = a.out;
  const bool json = a.json;
  MasterOptions options;
  options.out = out;
  options.force = a.force;
  options.sync = a.sync;
  options.progress = progress_for(a.progress, json);
  if (a.size_text) {
    const auto size = number_arg("--size", *a.size_text, UINT64_MAX);
    if (!size) return Unexpected(size.error());
    options.size = *size;
  }
  // The image itself may go to standard output; the summary then goes to
  // standard error, and JSON, which could not, is refused.
  const bool image_on_stdout = hostio::names_standard_output(out);
  if (image_on_stdout && json)
    return fail(kExitUsage, fmt::format("--json: the image goes to standard output ('{}'); write "
                                        "it to a file for a JSON report",
                                        hostio::excerpt(out)));
  const auto mastered = master_image(command, options);
  if (!mastered) return Unexpected(mastered.error());
  const double seconds = mastered->seconds;
  const double mbps = seconds > 0 ? static_cast<double>(options.size) / seconds / 1e6 : 0;
  if (json) {
    print_json(
        "master", kMasterSchema,
        {{"image", out}, {"size", options.size}, {"seconds", seconds}, {"mb_per_second", mbps}});
    return kExitOk;
  }
  const std::string summary =
      fmt::format("wrote {} bytes of the reference stream to {} in {:.2f} s ({:.0f} MB/s)\n",
                  options.size, image_on_stdout ? "standard output" : shown(out), seconds, mbps);
  if (image_on_stdout)
    command.messages.say(summary);
  else
    std::cout << summary;
  return kExitOk;
}

Outcome run_verify(hostio::CommandContext& command, const Arguments& a) {
  const std::string& file = a.file;
  const auto verified =
      verify_file(command, file, progress_for(a.progress, a.json),
                  a.whole_image ? reference::kDiscImageSize : reference::kBytesNeeded);
  if (!verified) return Unexpected(verified.error());
  if (a.json)
    print_json("verify", kVerifySchema, verify_json(file, *verified));
  else
    std::cout << verify_text(shown(file), *verified);
  return verified->status();
}

Outcome run_digest(hostio::CommandContext& command, const Arguments& a) {
  const auto offset_arg = number_arg("OFFSET", a.offset_text, UINT32_MAX);
  if (!offset_arg) return Unexpected(offset_arg.error());
  const auto size_arg = number_arg("SIZE", a.size, UINT32_MAX);
  if (!size_arg) return Unexpected(size_arg.error());
  const auto offset = static_cast<std::uint32_t>(*offset_arg);
  const auto size = static_cast<std::uint32_t>(*size_arg);
  const std::uint32_t start = offset & ~std::uint32_t{3};
  if (start != offset)
    command.messages.say(
        "refdisc digest: warning: offset {} is not a multiple of 4; the section starts at {}, "
        "as on the device\n",
        offset, start);
  if (size % 4 != 0)
    command.messages.say(
        "refdisc digest: warning: size {} is not a multiple of 4; the device's reference "
        "digest refuses such a size (this is the digest of the {} bytes)\n",
        size, size);
  const std::string hex = reference::to_hex(reference::section_digest(offset, size));
  if (a.json)
    print_json("digest", kDigestSchema,
               {{"offset", offset}, {"start", start}, {"size", size}, {"digest", hex}});
  else
    std::cout << hex << '\n';
  return kExitOk;
}

Outcome run_sections(const Arguments& a) {
  const bool json = a.json;
  const auto n = static_cast<std::uint64_t>(reference::kIterations);
  const auto from = a.from_text ? number_arg("--from", *a.from_text, n - 1) : 0;
  if (!from) return Unexpected(from.error());
  const auto count = a.count_text ? number_arg("--count", *a.count_text, n) : n - *from;
  if (!count) return Unexpected(count.error());
  if (*from + *count > n)
    return fail(kExitUsage, fmt::format("--from {} --count {} goes past the last iteration ({})",
                                        *from, *count, n - 1));
  const auto& all = reference::test_sections();
  nlohmann::json list = nlohmann::json::array();
  std::string text;
  for (std::uint64_t i = *from; i < *from + *count; ++i) {
    const reference::Section& s = all[i];
    if (json)
      list.push_back(
          {{"iteration", s.iteration}, {"size", s.size}, {"offset", s.offset}, {"end", s.end()}});
    else
      text += fmt::format("{} {} {} {}\n", s.iteration, s.size, s.offset, s.end());
  }
  if (json)
    print_json("sections", kSectionsSchema, {{"sections", list}});
  else
    std::cout << text;
  return kExitOk;
}

Outcome run_check(hostio::CommandContext& command, const Arguments& a) {
  const std::string& file = a.log;
  const bool json = a.json, allow_drive_errors = a.allow_drive_errors;
  const auto checked = check_file(command, file, progress_for(a.progress, json));
  if (!checked) return Unexpected(checked.error());
  const CheckReport& report = *checked;
  if (json)
    print_json("check", kCheckSchema, check_json(file, report, allow_drive_errors));
  else
    std::cout << check_text(shown(file), report, allow_drive_errors);
  if (report.violation && report.violation->too_long)
    command.messages.say(
        "refdisc check: {} is not a log of the read-stress test (line {} is longer than "
        "{} bytes)\n",
        hostio::excerpt(file), report.violation->line, kMaxLineBytes);
  else if (report.violation)
    command.messages.say(
        "refdisc check: {} is not a genuine log of the read-stress test (line {})\n",
        hostio::excerpt(file), report.violation->line);
  else if (!report.test_log)
    command.messages.say("refdisc check: {} is not a log of the read-stress test\n",
                         hostio::excerpt(file));
  return report.status(allow_drive_errors);
}

void json_flag(CLI::App* sub, Arguments& a) {
  sub->add_flag("--json", a.json, "Write the result as JSON");
}

void progress_option(CLI::App* sub, Arguments& a) {
  hostio::add_progress_option(*sub, &a.progress,
                              "When to show progress on standard error: auto (only on a "
                              "terminal and without --json, the default), always, never");
}

void add_master(CLI::App& app, Arguments& a) {
  a.master = app.add_subcommand("master", "Write the reference disc image to OUT");
  a.master
      ->add_option("OUT", a.out,
                   "The image file to write; - for standard output (written as a stream, as "
                   "are a pipe, FIFO or character device)")
      ->required()
      ->type_name("FILE")
      ->check(hostio::output_file_validator());
  a.master
      ->add_option("--size", a.size_text,
                   fmt::format("The image's size in bytes (default {}, at least {})",
                               reference::kDiscImageSize, reference::kBytesNeeded))
      ->type_name("BYTES");
  a.master->add_flag("--force", a.force,
                     "Replace OUT if it exists (only a regular file is ever replaced)");
  a.master->add_flag("--sync", a.sync,
                     "Flush the image to the device before renaming it into place");
  json_flag(a.master, a);
  progress_option(a.master, a);
}

void add_verify(CLI::App& app, Arguments& a) {
  a.verify = app.add_subcommand("verify", "Compare a dump of a disc with the reference stream");
  a.verify->add_option("FILE", a.file, "The dump (a regular file: copy the disc with dd first)")
      ->required()
      ->type_name("FILE")
      ->check(hostio::file_validator());
  a.verify->add_flag(
      "--whole-image", a.whole_image,
      fmt::format("Compare the whole image ({} bytes), not only the {} the test reads",
                  reference::kDiscImageSize, reference::kBytesNeeded));
  json_flag(a.verify, a);
  progress_option(a.verify, a);
}

void add_digest(CLI::App& app, Arguments& a) {
  a.digest = app.add_subcommand(
      "digest",
      "Print the reference digest of a section, as the log's \"Rand MD5 Sum\" line shows it");
  a.digest->add_option("OFFSET", a.offset_text, "The byte offset (taken down to a multiple of 4)")
      ->required()
      ->type_name("NUMBER");
  a.digest->add_option("SIZE", a.size, "The length in bytes")->required()->type_name("NUMBER");
  json_flag(a.digest, a);
}

void add_sections(CLI::App& app, Arguments& a) {
  a.sections = app.add_subcommand(
      "sections",
      "List the sections the test reads, in order: iteration, size, offset, end (offset + size)");
  a.sections->add_option("--from", a.from_text, "The first iteration (default 0)")->type_name("I");
  a.sections->add_option("--count", a.count_text, "How many iterations (default: to the last)")
      ->type_name("N");
  json_flag(a.sections, a);
}

void add_check(CLI::App& app, Arguments& a) {
  a.check = app.add_subcommand(
      "check",
      "Check a console log of a run: the order of its lines, iterations, digests, errors, "
      "verdict; exit 0 only for a complete passing run without drive errors");
  a.check
      ->add_option("LOG", a.log,
                   "The captured console log (LF or CRLF; a terminal capture is read as the "
                   "screen showed it: carriage returns, erases and other control sequences "
                   "are applied or ignored)")
      ->required()
      ->type_name("FILE")
      ->check(hostio::file_validator());
  a.check->add_flag("--allow-drive-errors", a.allow_drive_errors,
                    "Exit 0 also for a run that passed although the drive reported read errors");
  json_flag(a.check, a);
  progress_option(a.check, a);
}

constexpr const char* kFooter =
    "Numbers are decimal or 0x hexadecimal, without a sign.\n\n"
    "Exit status:\n"
    "  0   success: the image written, the dump matching, a complete passing run\n"
    "  1   the dump differs or is short; the run failed, is incomplete, or passed\n"
    "      with drive errors (0 then with --allow-drive-errors)\n"
    "  64  bad command line\n"
    "  65  not a log of the test, or not a genuine one\n"
    "  66  an input cannot be opened or is not a regular file\n"
    "  73  the output is a directory, block device or socket, exists (without\n"
    "      --force) or cannot be created\n"
    "  74  an I/O error\n"
    "  141 a pipe it wrote to was closed (ended by SIGPIPE, without a message)\n\n"
    "The manual: man refdisc";

// The subcommand the command line gave.
Outcome run_subcommand(hostio::CommandContext& command, const Arguments& a) {
  if (*a.master) return run_master(command, a);
  if (*a.verify) return run_verify(command, a);
  if (*a.digest) return run_digest(command, a);
  if (*a.sections) return run_sections(a);
  if (*a.check) return run_check(command, a);
  return kExitTestFailed;  // parse_command_line refuses a command line without one
}

int run(hostio::CommandContext& command, int argc, char** argv) {
  CLI::App app{
      "Masters, verifies and checks the disc of the read-stress test, and checks the "
      "test's console log.",
      "refdisc"};
  app.set_version_flag("--version", version::line("refdisc"), "Print the version and exit");
  app.footer(kFooter);
  Arguments args;
  add_master(app, args);
  add_verify(app, args);
  add_digest(app, args);
  add_sections(app, args);
  add_check(app, args);
  if (const auto status = hostio::parse_command_line(app, argc, argv, command.messages,
                                                     /*subcommand_needed=*/true))
    return *status;
  Outcome outcome = kExitTestFailed;
  try {
    outcome = run_subcommand(command, args);
  } catch (const std::bad_alloc&) {
    command.messages.say("refdisc: out of memory\n");
    return kExitIoErr;
  }
  if (outcome) return *outcome;
  command.messages.say("refdisc {}: {}\n", app.get_subcommands().front()->get_name(),
                       outcome.error().message);
  return outcome.error().status;
}

// Results go to standard output: a write that failed there (a full disc)
// makes the status 74, as does a failing standard error; a closed pipe ends
// refdisc quietly, as it ends the commands of coreutils.
int finish(hostio::CommandContext& command, int status) {
  std::cout.flush();
  if (!std::cout || std::fflush(stdout) != 0) {
    if (errno == EPIPE) hostio::end_by_closed_pipe();
    command.messages.say("refdisc: standard output: write failed: {}\n",
                         std::strerror(errno ? errno : EIO));
    return kExitIoErr;
  }
  return command.messages.failed() ? kExitIoErr : status;
}

}  // namespace
}  // namespace tarn::refdisc

int main(int argc, char** argv) {
  // Before anything is opened, so no output takes a standard stream's number.
  if (!tarn::hostio::open_standard_descriptors()) return tarn::kExitIoErr;
  // A signal that ends refdisc first removes its temporary files and clears
  // the progress line.
  tarn::hostio::install_fatal_handlers();
  tarn::hostio::CommandContext command;
  return tarn::refdisc::finish(command, tarn::refdisc::run(command, argc, argv));
}
