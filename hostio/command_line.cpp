// See command_line.h.
#include "hostio/command_line.h"

#include <fmt/format.h>

#include <iostream>
#include <regex>
#include <vector>

#include "common/exit_status.h"
#include "hostio/help_formatter.h"
#include "hostio/message.h"

namespace tarn::hostio {
namespace {

// "refdisc verify" while parsing verify's arguments, else "refdisc".
std::string command_of(const CLI::App& app) {
  std::string name = app.get_name();
  // Without a filter, get_subcommands gives only those met on the command line, so until one is
  // recognised the name is the program's alone.
  for (const CLI::App* sub : app.get_subcommands()) name += " " + sub->get_name();
  return name;
}

// Keeps CLI11 from throwing on leftovers, in the subcommands too, so that parse_command_line can
// collect them and name the first. The filter that accepts everything makes get_subcommands list
// the defined ones, not just the parsed ones.
void allow_extras_everywhere(CLI::App& app) {
  app.allow_extras();
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
    allow_extras_everywhere(*sub);
}

int refuse(const CLI::App& app, Messages& messages, const std::string& problem) {
  const std::string command = command_of(app);
  messages.say("{}: {}\nTry '{} --help' for more information.\n", command, problem, command);
  // Asked after say, so that failing to write this very message turns 64 into 74.
  return messages.failed() ? kExitIoErr : kExitUsage;
}

std::string names_of(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    names.push_back(sub->get_name());
  std::string out;
  // One name gives "a", two "a or b", three "a, b or c"; i == 0 is tested first, so a single name
  // gets no " or ".
  for (std::size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return out;
}

}  // namespace

// Matches CLI11's error names and English wording, so a change of either in the library can send a
// message to the more general sentences. For example, "--iterations: 1 required N missing" splits
// into the name --iterations and the rest, and comes out as "--iterations needs a value (N)".
std::string usage_problem(const CLI::ParseError& error) {
  const std::string what = error.what();
  const std::string kind = error.get_name();
  // Messages about one option or argument start with its name.
  static const std::regex named(R"(^(-{1,2}[^:\s]+|[A-Z][A-Z0-9_.\[\]:]*): (.*)$)");
  std::smatch m;
  const bool has_name = std::regex_match(what, m, named);
  const std::string name = has_name ? m[1].str() : std::string();
  const std::string rest = has_name ? m[2].str() : what;
  if (kind == "ArgumentMismatch") {
    if (rest.find("missing") != std::string::npos) {
      static const std::regex label(R"(required (\S+) missing)");
      std::smatch l;
      const bool labelled = std::regex_search(rest, l, label);
      return labelled ? fmt::format("{} needs a value ({})", name, l[1].str())
                      : fmt::format("{} needs a value", name);
    }
    if (rest.find("At Most") != std::string::npos) return name + " may be given only once";
    return fmt::format("{}: a wrong number of values", name);
  }
  if (kind == "RequiredError") {
    static const std::regex required(R"(^(\S+) is required$)");
    std::smatch r;
    // Only a single word before "is required" is taken as a name; "A subcommand is required" has a
    // space there and gets the general sentence.
    if (std::regex_match(what, r, required)) return fmt::format("{} is missing", r[1].str());
    return "an argument is missing";
  }
  if (kind == "ValidationError" || kind == "ConversionError") {
    // The project's validators say what is wrong in their own words.
    if (has_name && kind == "ValidationError") return name + ": " + rest;
    return has_name ? fmt::format("{}: a value it cannot take", name) : "a value is not valid";
  }
  if (kind == "ExtrasError") return "an argument it does not take";
  return "the command line cannot be read";
}

std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv, Messages& messages,
                                      bool subcommand_needed) {
  set_help_formatter(app);
  allow_extras_everywhere(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {  // --help (of the subcommand given) or --version
      app.exit(e);
      std::cout.flush();
      return std::cout ? kExitOk : kExitIoErr;
    }
    // A thrown refusal ends here, before leftovers are looked at, so a missing required option is
    // reported ahead of an unknown one.
    return refuse(app, messages, usage_problem(e));
  }
  // What no option or argument took, in the order given.
  // ("--", which ends the options, is kept there too).
  std::vector<std::string> extras = app.remaining(true);
  std::erase(extras, std::string("--"));
  const bool chosen = !app.get_subcommands().empty();
  if (!extras.empty()) {
    const std::string& first = extras.front();
    // A lone "-" does not count as an option and falls through to the command or argument
    // messages.
    if (first.size() > 1 && first[0] == '-')
      return refuse(app, messages, fmt::format("unknown option '{}'", excerpt(first)));
    // A stray word is taken for a mistyped command only while none was recognised; after one, it
    // is a surplus argument.
    if (subcommand_needed && !chosen)
      return refuse(
          app, messages,
          fmt::format("unknown command '{}' (the commands: {})", excerpt(first), names_of(app)));
    return refuse(app, messages, fmt::format("unexpected argument '{}'", excerpt(first)));
  }
  if (subcommand_needed && !chosen)
    return refuse(app, messages, fmt::format("a command is needed: {}", names_of(app)));
  return std::nullopt;
}

}  // namespace tarn::hostio
