// What every part of the model shares: the clock, the trace, the fault plan,
// the event sequence counter, and the tallies of fired faults and protocol
// violations that end up in the report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/platform/clock.h"
#include "sim/platform/event.h"
#include "sim/platform/fault_plan.h"
#include "sim/platform/trace.h"

namespace tarn::platform {

struct RunContext {
  RunContext(Pacer* pacer, bool lenient_mode) : clock(pacer), trace(clock), lenient(lenient_mode) {}

  static constexpr size_t kKept = 64;  // entries kept in each list for the report

  VirtualClock clock;
  Trace trace;
  FaultPlan faults;
  bool lenient;
  uint64_t seq = 0;  // orders events due at the same time

  // When an event scheduled now for `time` is due.
  Due due_at(uint64_t time) { return Due{time, ++seq}; }

  uint64_t faults_fired = 0;
  std::vector<std::string> fired;  // texts of the first kKept faults fired
  uint64_t violation_count = 0;
  std::vector<std::string> violations;  // the first kKept violations
  std::string last_violation;

  void fire(Fault& fault) {
    FaultPlan::fire(fault);
    ++faults_fired;
    if (fired.size() < kKept) fired.push_back(fault.text);
    trace.line(TraceCategory::kFault, "fired {}", fault.text);
  }

  void violation(std::string text) {
    ++violation_count;
    trace.line(TraceCategory::kDisc, "violation {}", text);
    last_violation = text;
    if (violations.size() < kKept) violations.push_back(std::move(text));
  }
};

}  // namespace tarn::platform
