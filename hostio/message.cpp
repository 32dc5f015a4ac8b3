// See message.h.
#include "hostio/message.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "hostio/signals.h"

namespace tarn::hostio {

// Makes outside text printable and writes messages to standard error, remembering in failed_ that
// a write failed. escaped works byte by byte, excerpt bounds the text before escaping it, and
// quote_option puts the option's name in front; say writes text as it is given, so quoting is up
// to the caller.
std::string escaped(std::string_view text, EscapeRules rules) {
  std::string out;
  out.reserve(text.size());
  for (const unsigned char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (rules.tab_and_return_by_name && c == '\r') {
      out += "\\r";
    } else if (rules.tab_and_return_by_name && c == '\t') {
      out += "\\t";
    } else if (rules.backslash_and_quote && (c == '\\' || c == '"')) {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c >= 0x7f) {
      // Works on bytes, not characters: a UTF-8 "é" comes out as "\xc3\xa9".
      out += fmt::format("\\x{:02x}", c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string excerpt(std::string_view text, size_t limit) {
  if (text.size() <= limit) return escaped(text);
  // The limit counts bytes before escaping: 160 control bytes can become 640 characters, plus the
  // dots.
  std::string cut = escaped(text.substr(0, limit));
  cut += "...";
  return cut;
}

std::string quote_option(std::string_view option, std::string_view value) {
  return fmt::format("{} '{}'", option, excerpt(value));
}

void Messages::say(std::string_view text) {
  // Standard error is unbuffered; a failed write leaves its error flag set,
  // which is cleared so the next line is tried again.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size() || std::fflush(stderr) != 0) {
    if (errno == EPIPE) end_by_closed_pipe();
    failed_ = true;
    std::clearerr(stderr);
  }
}

}  // namespace tarn::hostio
