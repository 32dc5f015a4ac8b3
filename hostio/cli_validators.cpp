// See cli_validators.h.
#include "hostio/cli_validators.h"

#include <fmt/format.h>

#include <iostream>
#include <map>

#include "common/exit_status.h"
#include "hostio/message.h"
#include "hostio/number.h"

namespace tarn::hostio {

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
        return text == "-" ? std::string() : file_validator()(text);
      },
      "");
}

CLI::Validator choice_validator(const std::vector<std::string>& choices) {
  return CLI::Validator(
      [choices](std::string& text) -> std::string {
        for (const std::string& c : choices)
          if (text == c) return {};
        std::string list;
        for (std::size_t i = 0; i < choices.size(); ++i) list += (i == 0 ? "" : ", ") + choices[i];
        return fmt::format("'{}' is not one of {}", excerpt(text), list);
      },
      "");
}

void add_progress_option(CLI::App& app, ProgressMode* mode, const std::string& help) {
  app.add_option_function<std::string>(
         "--progress",
         [mode](const std::string& when) {
           *mode = when == "always"  ? ProgressMode::kAlways
                   : when == "never" ? ProgressMode::kNever
                                     : ProgressMode::kAuto;
         },
         help)
      ->check(choice_validator({"auto", "always", "never"}))
      ->type_name("WHEN");
  app.add_flag_callback(
      "--no-progress", [mode] { *mode = ProgressMode::kNever; }, "Same as --progress=never");
}

}  // namespace tarn::hostio
