// Messages on standard error that never fail the program: text from a bad
// input is shown bounded and escaped, and a failing standard error is noted
// (for exit status 74) instead of throwing or aborting.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace tarn::hostio {

// At most `limit` characters of text, control and non-ASCII bytes escaped
// ("\x1b", "\n"), followed by "..." when cut.
std::string excerpt(std::string_view text, size_t limit = 80);

// Writes text to standard error; never throws. A failed write is remembered.
void say(std::string_view text);

template <typename... Args>
void say(fmt::format_string<Args...> format, Args&&... args) {
  say(std::string_view(fmt::format(format, std::forward<Args>(args)...)));
}

// Whether a write to standard error (through say) has failed.
bool stderr_failed();

}  // namespace tarn::hostio
