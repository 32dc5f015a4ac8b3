// Reading a command line with CLI11, in the project's words. Every refusal
// is one line on standard error, "PROGRAM[ SUBCOMMAND]: what is wrong with
// which argument", then "Try 'PROGRAM[ SUBCOMMAND] --help' for more
// information.", and status 64; CLI11's own texts never reach the user:
// each kind of refusal it throws is said again here, unknown options,
// arguments and subcommands are named as given, first one first.
//
// --help is printed by HelpFormatter (help_formatter.h), within 80 columns.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "hostio/message.h"

namespace tarn::hostio {

// Parses argv into app (and its subcommands). nullopt: go on with the
// command; otherwise the status to exit with (0 after --help or --version,
// 64 for a bad command line, 74 if that could not be written). A refusal is
// said through `messages`. With `subcommand_needed`, a command line without
// one is refused.
std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv, Messages& messages,
                                      bool subcommand_needed = false);

// The one line for a refusal CLI11 threw, without the program's prefix
// ("--iterations needs a value (N)"); used by parse_command_line.
std::string usage_problem(const CLI::ParseError& error);

}  // namespace tarn::hostio
