// Messages on standard error that never fail the program: text from a bad
// input is shown bounded and escaped, and a failing standard error is noted
// by the command that wrote (for exit status 74) instead of throwing or
// aborting.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace tarn::hostio {

// How escaped() spells a text's bytes: control and non-ASCII bytes as
// "\x1b", a line end as "\n"; by default also "\r" and "\t" by name, and
// a backslash or a double quote as it is.
struct EscapeRules {
  bool tab_and_return_by_name = true;  // false: "\x09", "\x0d"
  // For a text in double quotes that is read back: "\\" and "\"".
  bool backslash_and_quote = false;
};
std::string escaped(std::string_view text, EscapeRules rules = {});

// The one form in which a message quotes outside text (a path, an option's
// value, a line of an input, a library's error that quotes the command
// line): at most `limit` bytes of it, control and non-ASCII bytes written as
// "\x1b", "\n", "\r", "\t", and "..." after it when cut. A backslash stays
// as it is, so that escaping a text twice (a message quoting a message)
// changes nothing: what shows is what was typed, with only the bytes a
// terminal would act on spelt out.
// The default bound holds an ordinary path whole and keeps a line short.
std::string excerpt(std::string_view text, size_t limit = 160);

// An option and the value it was given, as messages name them:
// "--log 'a.log'", the value an excerpt.
std::string quote_option(std::string_view option, std::string_view value);

// Standard error as one command writes it. say never throws; a failed
// write is remembered, and the next is tried again; a closed pipe ends the
// program quietly (signals.h).
class Messages {
 public:
  void say(std::string_view text);
  template <typename... Args>
  void say(fmt::format_string<Args...> format, Args&&... args) {
    say(std::string_view(fmt::format(format, std::forward<Args>(args)...)));
  }
  // Whether a write has failed.
  bool failed() const { return failed_; }

 private:
  bool failed_ = false;
};

}  // namespace tarn::hostio
