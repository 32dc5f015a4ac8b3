// gdb's "monitor" commands (qRcmd) for tarnsim: the run's state, faults and
// trace categories added during the run, the stack's high-water mark, and
// the program's console text in gdb. Each command answers with lines of text
// for gdb's console; a command that cannot be done says why and fails.
#pragma once

#include <string_view>

#include "sim/emu/debug.h"
#include "sim/emu/gdb/debug_target.h"
#include "sim/platform/platform.h"

namespace tarn::emu::gdb {

class MonitorCommands {
 public:
  MonitorCommands(Debuggee& debuggee, platform::Platform& platform)
      : debuggee_(&debuggee), platform_(&platform) {}
  // The program started again: its new emulator and model.
  void rebind(Debuggee& debuggee, platform::Platform& platform) {
    debuggee_ = &debuggee;
    platform_ = &platform;
  }

  MonitorReply run(std::string_view line);
  // "monitor console on": the program's console text also goes to gdb.
  bool console_to_gdb() const { return console_; }

 private:
  MonitorReply status() const;

  Debuggee* debuggee_;
  platform::Platform* platform_;
  bool console_ = false;
};

}  // namespace tarn::emu::gdb
