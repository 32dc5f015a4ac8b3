// See help_formatter.h.
#include "hostio/help_formatter.h"

#include <algorithm>
#include <memory>
#include <sstream>

namespace tarn::hostio {
namespace {

constexpr std::size_t kColumn = 30;  // where descriptions start

// "  NAME" padded to the column, then the description wrapped under it; a
// name too long for the column puts the description on the next line.
std::string two_columns(const std::string& name, const std::string& description) {
  std::string out = "  " + name;
  if (description.empty()) return out + "\n";
  if (out.size() + 1 > kColumn) {
    out += "\n" + std::string(kColumn, ' ');
  } else {
    out.resize(kColumn, ' ');
  }
  return out + wrap(description, kHelpWidth - kColumn, kColumn) + "\n";
}

}  // namespace

std::string wrap(const std::string& text, std::size_t width, std::size_t indent) {
  std::string out;
  std::istringstream lines(text);
  std::string line;
  for (bool first = true; std::getline(lines, line); first = false) {
    if (!first) out += "\n" + std::string(indent, ' ');
    if (line.size() <= width) {
      out += line;  // as written: a table's columns stay
      continue;
    }
    // A long line hangs under its text: "  65  text..." continues at the
    // column of "text", other lines at their own indentation.
    const std::size_t lead = std::min(line.find_first_not_of(' '), line.size());
    std::size_t hang = lead;
    if (const std::size_t gap = line.find("  ", lead); gap != std::string::npos) {
      const std::size_t next = line.find_first_not_of(' ', gap);
      if (next != std::string::npos && next < width / 2) hang = next;
    }
    std::size_t column = 0;
    std::size_t at = 0;
    while (at < line.size()) {
      const std::size_t end =
          std::min(line.find(' ', line.find_first_not_of(' ', at)), line.size());
      const std::string word = line.substr(at, end - at);  // with its leading spaces
      if (column > hang && column + word.size() > width) {
        out += "\n" + std::string(indent + hang, ' ');
        column = hang;
        const std::size_t start = word.find_first_not_of(' ');
        out += word.substr(start);
        column += word.size() - start;
      } else {
        out += word;
        column += word.size();
      }
      at = end;
    }
  }
  return out;
}

HelpFormatter::HelpFormatter() { column_width(kColumn); }

std::string HelpFormatter::make_option(const CLI::Option* opt, bool is_positional) const {
  const std::string name =
      is_positional ? opt->get_name(true) : make_option_name(opt, false) + make_option_opts(opt);
  return two_columns(name, make_option_desc(opt));
}

std::string HelpFormatter::make_subcommand(const CLI::App* sub) const {
  return two_columns(sub->get_display_name(), sub->get_description());
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
  const std::string description = app->get_description();
  return description.empty() ? std::string() : wrap(description, kHelpWidth) + "\n";
}

std::string HelpFormatter::make_footer(const CLI::App* app) const {
  const std::string footer = app->get_footer();
  return footer.empty() ? std::string() : wrap(footer, kHelpWidth) + "\n";
}

void set_help_formatter(CLI::App& app) {
  app.formatter(std::make_shared<HelpFormatter>());
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
    set_help_formatter(*sub);
}

}  // namespace tarn::hostio
