// What a terminal shows of one captured line. A capture of a terminal
// session (tmux, script) keeps the control sequences a program drew with,
// such as a progress line rewritten in place ("\r...\033[K") between the
// console's lines; refdisc check reads the text as it appeared on screen:
// a carriage return goes back to the start of the line, later text
// overwrites earlier, ESC [ K erases to the end of the line and ESC [ 2K the
// whole line, a backspace steps back, and every other escape sequence (CSI,
// OSC, two-byte) is dropped.
#pragma once

#include <string>
#include <string_view>

namespace tarn::refdisc {

// Whether the line holds anything a terminal would not show as it stands.
bool has_terminal_control(std::string_view line);

// The line as the terminal shows it.
std::string terminal_text(std::string_view line);

}  // namespace tarn::refdisc
