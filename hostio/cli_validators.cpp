// See cli_validators.h.
#include "hostio/cli_validators.h"

#include <fmt/format.h>

#include <iostream>
#include <map>

#include "common/exit_status.h"
#include "hostio/message.h"
#include "hostio/number.h"

namespace tarn::hostio {

// max goes to parse_number, and only the lower bound is tested here. With the default min of 0
// that test cannot fail, since the value is unsigned.
CLI::Validator number_validator(uint64_t min, uint64_t max) {
  return CLI::Validator(
      [min, max](std::string& text) -> std::string {
        // CLI11's convention: an empty string accepts the text.
        const NumberResult<uint64_t> n = parse_number(text, max);
        if (!n) return number_problem(text, n.error(), max);
        if (*n < min) return fmt::format("{} is out of range (at least {})", excerpt(text), min);
        text = std::to_string(*n);
        return {};
      },
      "");
}

CLI::Validator seconds_validator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // Nothing is assigned to text here, unlike in number_validator, so the option's own
        // conversion gets what was typed.
        if (!parse_seconds(text))
          return fmt::format("'{}' is not a number of seconds (digits, optionally with a fraction)",
                             excerpt(text));
        return {};
      },
      "");
}

CLI::Validator file_validator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // An empty text has to be caught first: its text[0] is the terminating null, which would
        // pass the test for '-'.
        if (text.empty()) return "the file name is empty";
        if (text[0] == '-')
          return fmt::format(
              "'{}' looks like an option: the file name is missing (write ./{} for "
              "a file of that name)",
              excerpt(text), excerpt(text));
        return {};
      },
      "");
}

CLI::Validator output_file_validator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // A lone "-" is let through before file_validator runs, since that refuses every text
        // starting with '-'; "-x" still gets its refusal.
        return text == "-" ? std::string() : file_validator()(text);
      },
      "");
}

int parse_error_status(CLI::App& app, const CLI::ParseError& error) {
  if (error.get_exit_code() == 0) {
    app.exit(error);  // --help
    // A failed write of buffered text, to a full disk for example, may show only when it is
    // flushed, so the stream is tested after this.
    std::cout.flush();
    return std::cout ? kExitOk : kExitIoErr;
  }
  // The message may quote the command line, which may hold anything; the
  // validators' messages in it are excerpts already, which stay as they are.
  say("{}\nRun with --help for more information.\n", excerpt(error.what(), 500));
  return stderr_failed() ? kExitIoErr : kExitUsage;
}

// Both options write through mode while app parses, so what it points at must live at least that
// long.
void add_progress_option(CLI::App& app, ProgressMode* mode, const std::string& help) {
  app.add_option("--progress", *mode, help)
      ->transform(CLI::CheckedTransformer(
                      std::map<std::string, ProgressMode>{{"auto", ProgressMode::kAuto},
                                                          {"always", ProgressMode::kAlways},
                                                          {"never", ProgressMode::kNever}})
                      .description(""))
      ->type_name("WHEN");
  app.add_flag_callback(
      "--no-progress", [mode] { *mode = ProgressMode::kNever; }, "Same as --progress=never");
}

}  // namespace tarn::hostio
