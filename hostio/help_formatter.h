// --help as the project prints it: within 80 columns (descriptions wrapped
// under their column, the footer's long lines too), a positional shown by
// its name alone.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>

namespace tarn::hostio {

inline constexpr std::size_t kHelpWidth = 80;

class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter();
  std::string make_option(const CLI::Option* opt, bool is_positional) const override;
  std::string make_subcommand(const CLI::App* sub) const override;
  std::string make_description(const CLI::App* app) const override;
  std::string make_footer(const CLI::App* app) const override;
};

// Gives app and all its subcommands the formatter.
void set_help_formatter(CLI::App& app);

// text folded at spaces into lines of at most `width` columns, every line
// after the first indented by `indent` spaces; line ends in text are kept.
std::string wrap(const std::string& text, std::size_t width, std::size_t indent = 0);

}  // namespace tarn::hostio
