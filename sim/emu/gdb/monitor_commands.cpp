// See monitor_commands.h.
#include "sim/emu/gdb/monitor_commands.h"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace tarn::emu::gdb {
namespace {

// Answers one line of gdb's monitor command with text and a success flag. MonitorCommands::run
// splits the line into words and picks a command by its first word and word count; the work goes
// to the platform and the debuggee, and only the console switch is kept here. Words echoed from
// the client pass through shown first, unless they are known to be "on" or "off".
constexpr std::string_view kHelp =
    "monitor help                     this list\n"
    "monitor status                   iterations, device time, instructions, faults, pending "
    "events\n"
    "monitor fault FAULT              add a fault, as --fault FAULT (e.g. status=2@read:3)\n"
    "monitor trace CATEGORIES on|off  switch trace categories (kernel,disc,console,bus,fault "
    "or all)\n"
    "monitor stack                    the stack's high-water mark\n"
    "monitor console on|off           show the program's console text in gdb too\n";

// The words are views into line, not copies, so they are good only as long as the caller's text.
// Runs of blanks count as one separator, and a blank line gives an empty list.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  while (!line.empty()) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    size_t end = line.find_first_of(" \t");
    out.push_back(line.substr(0, end));
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  }
  return out;
}

// A word of the client's as it may appear in a reply: printable, bounded.
std::string shown(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 80)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  return out;
}

MonitorReply failed(std::string text) { return {false, std::move(text) + "\n"}; }

// "on" or "off" as the last word of a command.
std::optional<bool> on_off(std::string_view word) {
  if (word == "on") return true;
  if (word == "off") return false;
  return std::nullopt;
}

}  // namespace

// A known command with the wrong number of words, such as "stack now", matches no branch and ends
// in the unknown-command reply. An empty line gets the help.
MonitorReply MonitorCommands::run(std::string_view line) {
  const std::vector<std::string_view> w = words(line);
  if (w.empty() || w[0] == "help") return {true, std::string(kHelp)};
  const std::string_view command = w[0];
  if (command == "status" && w.size() == 1) return status();
  if (command == "stack" && w.size() == 1) {
    auto high_water = debuggee_.figures().stack_high_water;
    if (!high_water) return failed("the image has no _initStack to measure");
    return {true, fmt::format("stack high-water mark: {} bytes\n", *high_water)};
  }
  if (command == "fault" && w.size() == 2) {
    if (auto added = platform_.add_fault(w[1]); !added) return failed(added.error().message);
    return {true, fmt::format("fault {} added\n", shown(w[1]))};
  }
  // on_off is tested for having a value, not for being true: "off" gives an optional that holds
  // false and passes, while "maybe" gives nullopt and falls through.
  if (command == "trace" && w.size() == 3 && on_off(w[2])) {
    if (auto switched = platform_.switch_trace(w[1], *on_off(w[2])); !switched) {
      return failed(switched.error().message);
    }
    return {true, fmt::format("trace {} {}\n", shown(w[1]), w[2])};
  }
  if (command == "console" && w.size() == 2 && on_off(w[1])) {
    console_ = *on_off(w[1]);
    return {true, fmt::format("console text in gdb {}\n", w[1])};
  }
  return failed(
      fmt::format("unknown monitor command '{}'; 'monitor help' lists them", shown(line)));
}

MonitorReply MonitorCommands::status() const {
  // A copy or view taken once, so the counts and the lists below come from the same call.
  const platform::RunState s = platform_.run_state();
  const platform::CpuFigures figures = debuggee_.figures();
  // now_us is in microseconds: 1500000 prints as 1.500000 s. An instruction count the debuggee
  // cannot give shows as 0.
  std::string text = fmt::format(
      "iterations {} seen, {} matched\ndevice time {:.6f} s\ninstructions {}\n", s.iterations_seen,
      s.iterations_matched, static_cast<double>(s.now_us) / 1e6, figures.instructions.value_or(0));
  text += fmt::format("faults planned {}, fired {}\n", s.faults.size(), s.faults_fired);
  for (const auto& f : s.faults) text += fmt::format("  {}{}\n", f.text, f.spent ? " (spent)" : "");
  text += fmt::format("pending events {}\n", s.pending.size());
  for (const auto& e : s.pending) text += fmt::format("  t={} us: {}\n", e.due_us, e.what);
  return {true, text};
}

}  // namespace tarn::emu::gdb
