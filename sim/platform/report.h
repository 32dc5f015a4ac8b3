// The run report (--report FILE.json): why the run ended, the verdict, the
// iterations, virtual and host time, calls counted by name, the faults that
// fired, protocol violations, the disc, and the CPU side's own figures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "hostio/output_file.h"
#include "sim/platform/platform.h"

namespace tarn::platform {

// "thread-ended", "main-returned", "iterations-reached", "deadlock", ...
const char* run_end_name(RunEnd end);

// The report's schema, "schema" in it; docs/json-reports.md describes it.
// Raised when a field changes meaning or goes away, not when one is added.
constexpr int kReportSchema = 1;

// What the parts of the model counted, as the report and the summary show it.
struct ModelFigures {
  std::vector<std::pair<std::string_view, uint64_t>> calls;  // kernel calls made, by name
  uint64_t unknown_calls = 0, messages_dropped = 0;
  int32_t priority = -1;  // the thread priority the program set
  uint64_t semihost_calls = 0;
  std::string disc;  // the drive's disc: "reference", a path, "none"
  uint64_t disc_size = 0, data_reads = 0;
  uint64_t cpu_us = 0;  // the part of the device time the program's instructions took
};

struct ReportData {
  std::string tool;      // the command that wrote it
  std::string log_path;  // --log FILE, or empty
  RunEnd end = RunEnd::kRunning;
  std::string diagnosis;
  int exit_status = 0;
  std::string verdict;     // passed, failed or none, as refdisc check says it
  std::string decided_by;  // the kind of line that failed the test, or empty
  uint64_t iterations_seen = 0, iterations_matched = 0;
  std::optional<uint64_t> iterations_requested;
  uint64_t virtual_us = 0;
  uint32_t cpu_mhz = 0;  // the modelled CPU clock; 0: none
  double host_s = 0;
  ModelFigures model;
  uint64_t faults_fired = 0;
  std::vector<std::string> faults;
  uint64_t violation_count = 0;
  std::vector<std::string> violations;
  CpuFigures cpu;
};

// The report's text.
std::string report_json(const ReportData& data);

// Writes the report into its begun output and renames it into place.
Result<void> write_report(hostio::AtomicOutput& out, const ReportData& data);

}  // namespace tarn::platform
