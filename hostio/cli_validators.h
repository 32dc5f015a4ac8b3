// CLI11 validators shared by the commands. Numbers: the strict syntax of
// number.h; the option's text is checked and rewritten to plain decimal
// before CLI11 converts it, so no other syntax (signs, spaces, octal,
// CLI11's own prefixes) gets through. Files: a value that looks like an
// option means the file name was left out.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

#include "hostio/progress_line.h"

namespace tarn::hostio {

// An unsigned number from min to max.
CLI::Validator number_validator(uint64_t min = 0, uint64_t max = UINT64_MAX);
// Seconds: decimal digits with an optional fraction.
CLI::Validator seconds_validator();
// A file name: not empty and not starting with '-' (write ./-name for such a
// file), so that "--disc --log x" is a missing FILE, not a disc named --log.
CLI::Validator file_validator();
// The same for an output, where "-" alone is standard output.
CLI::Validator output_file_validator();

// --progress=auto|always|never into *mode (`help` says what each means for
// the command), and --no-progress as its alias for never.
void add_progress_option(CLI::App& app, ProgressMode* mode, const std::string& help);

// Ends a command whose command line CLI11 refused: the help (0), or the
// error as one bounded, escaped line and 64; 74 if even that could not be
// written.
int parse_error_status(CLI::App& app, const CLI::ParseError& error);

}  // namespace tarn::hostio
