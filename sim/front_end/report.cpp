// The JSON run report.
#include "sim/front_end/report.h"

#include <nlohmann/json.hpp>

#include "common/json_order.h"
#include "reference/log.h"
#include "sim/platform/run_prediction.h"
#include "version/version.h"

namespace tarn::platform {

// Turns the facts of a finished run into one JSON text and stores it in an output that was begun
// earlier. Control runs from write_report to report_json, which gathers every field in a single
// JSON value and calls run_end_name for the fixed word under "end". Nothing is kept between calls:
// the text depends on the ReportData passed in and the build's version strings.
const char* run_end_name(RunEnd end) {
  switch (end) {
    case RunEnd::kRunning:
      return "running";
    case RunEnd::kThreadEnded:
      return "thread-ended";
    case RunEnd::kMainReturned:
      return "main-returned";
    case RunEnd::kIterationsReached:
      return "iterations-reached";
    case RunEnd::kDeadlock:
      return "deadlock";
    case RunEnd::kProtocolViolation:
      return "protocol-violation";
    case RunEnd::kWindowStore:  // a CPU fault to readers of the report, as before
    case RunEnd::kCpuFault:
      return "cpu-fault";
    case RunEnd::kInstructionLimit:
      return "instruction-limit";
    case RunEnd::kWatchdog:
      return "watchdog";
    case RunEnd::kInterrupted:
      return "interrupted";
    case RunEnd::kOutputFailed:
      return "output-failed";
    case RunEnd::kKilled:
      return "killed";
  }
  // Reached only by a value outside the cases above; without a default label, a compiler's switch
  // warning can point out an enumerator left unhandled.
  return "unknown";
}

std::string report_json(const ReportData& d) {
  nlohmann::json j;
  j["tool"] = d.tool;
  j["version"] = version::number();
  j["revision"] = version::revision();
  j["schema"] = kReportSchema;
  // Follows the exit status alone, so a run with a good verdict but a non-zero status is reported
  // as not passed.
  j["passed"] = d.exit_status == 0;
  const RunFacts& r = d.run;
  j["log"] = d.log_path.empty() ? nlohmann::json(nullptr) : nlohmann::json(d.log_path);
  j["end"] = run_end_name(r.end);
  j["diagnosis"] = r.diagnosis;
  j["exit_status"] = d.exit_status;
  j["verdict"] = std::string(reference::verdict_name(r.verdict));
  j["decided_by"] = r.decided_by.empty() ? nlohmann::json(nullptr) : nlohmann::json(r.decided_by);
  j["iterations"] = {{"seen", r.iterations_seen}, {"matched", r.iterations_matched}};
  // Has to come after the braced assignment above, which replaces the whole "iterations" value.
  j["iterations"]["requested"] =
      d.iterations_requested ? nlohmann::json(*d.iterations_requested) : nlohmann::json(nullptr);
  j["virtual_time_us"] = r.virtual_us;
  j["cpu_clock"] = {{"mhz", d.cpu_mhz}, {"program_time_us", r.model.cpu_us}};
  j["cpu_clock"]["model"] = d.cpu.cpu_model;
  // Falls back to the instruction count when there is no cycle count: no cycles and 5000
  // instructions gives 5000, and neither gives null.
  j["cpu_clock"]["cycles"] = d.cpu.cycles         ? nlohmann::json(*d.cpu.cycles)
                             : d.cpu.instructions ? nlohmann::json(*d.cpu.instructions)
                                                  : nlohmann::json(nullptr);
  // A clock of 0 means none is modelled, so there is no prediction and the field is null, though
  // "mhz" still shows 0.
  j["cpu_clock"]["full_run_program_time_us"] =
      d.cpu_mhz ? nlohmann::json(predicted_full_program_us(r.model.cpu_us, r.iterations_seen))
                : nlohmann::json(nullptr);
  j["host_time_s"] = r.host_s;
  // Starts as an empty object because a default JSON value is null; a run without calls then
  // reports {}.
  nlohmann::json calls = nlohmann::json::object();
  for (const auto& [name, count] : r.model.calls) calls[std::string(name)] = count;
  j["calls"] = calls;
  j["unknown_calls"] = r.model.unknown_calls;
  j["semihosting_calls"] = r.model.semihost_calls;
  j["messages_dropped"] = r.model.messages_dropped;
  j["faults"] = {{"fired", r.faults_fired}, {"list", r.faults}};
  j["violations"] = {{"count", r.violation_count}, {"list", r.violations}};
  j["disc"] = {
      {"image", r.model.disc}, {"size", r.model.disc_size}, {"data_reads", r.model.data_reads}};
  j["thread_priority"] = r.model.priority;
  nlohmann::json cpu = {{"cpu", d.cpu.cpu}};
  // The core and the hash are left out when absent, while the two figures after them stay as null.
  if (d.cpu.core) cpu["core"] = *d.cpu.core;
  if (d.cpu.program_sha256) cpu["program_sha256"] = *d.cpu.program_sha256;
  cpu["instructions"] =
      d.cpu.instructions ? nlohmann::json(*d.cpu.instructions) : nlohmann::json(nullptr);
  cpu["stack_high_water"] =
      d.cpu.stack_high_water ? nlohmann::json(*d.cpu.stack_high_water) : nlohmann::json(nullptr);
  if (!d.cpu.costs.empty()) {
    nlohmann::json costs = nlohmann::json::object();
    // Keyed by unit, so if a unit came twice the later entry would win.
    for (const auto& c : d.cpu.costs)
      costs[c.unit] = {{"instructions_per_unit", c.instructions}, {"units", c.units}};
    cpu["costs"] = costs;
  }
  if (!d.cpu.functions.empty()) {
    // An array keeps the order given and any repeated names, which an object would not.
    nlohmann::json functions = nlohmann::json::array();
    for (const auto& f : d.cpu.functions)
      functions.push_back({{"function", f.name},
                           {"inclusive", f.inclusive},
                           {"exclusive", f.exclusive},
                           {"calls", f.calls}});
    cpu["profile"] = functions;
  }
  // Copies the value, so anything added to cpu after this would be missing from the report.
  j["cpu"] = cpu;

  // A file name need not be UTF-8: a byte that is not becomes U+FFFD rather
  // than failing the report.
  return leading_fields_first(j, {"tool", "version", "revision", "schema"})
             .dump(2, ' ', false, nlohmann::json::error_handler_t::replace) +
         "\n";
}

Result<void> write_report(hostio::AtomicOutput& out, const ReportData& d) {
  // A failed write returns before the commit, so a partial report is never put in place.
  if (Result<void> written = out.write_all(report_json(d)); !written) return written;
  return out.commit(/*replace=*/true, /*sync=*/false);
}

}  // namespace tarn::platform
