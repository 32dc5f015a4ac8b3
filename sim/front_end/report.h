// The run report (--report FILE.json): why the run ended, the verdict, the
// iterations, virtual and host time, calls counted by name, the faults that
// fired, protocol violations, the disc, and the CPU side's own figures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"
#include "hostio/output_file.h"
#include "sim/platform/platform.h"

namespace tarn::platform {

// "thread-ended", "main-returned", "iterations-reached", "deadlock", ...
const char* run_end_name(RunEnd end);

// The report's schema, "schema" in it; docs/json-reports.md describes it.
// Raised when a field changes meaning or goes away, not when one is added.
constexpr int kReportSchema = 1;

struct ReportData {
  std::string tool;      // the command that wrote it
  std::string log_path;  // --log FILE, or empty
  int exit_status = 0;   // the command's
  std::optional<uint64_t> iterations_requested;
  uint32_t cpu_mhz = 0;  // the modelled CPU clock; 0: none
  RunFacts run;
  CpuFigures cpu;
};

// The report's text.
std::string report_json(const ReportData& data);

// Writes the report into its begun output and renames it into place.
Result<void> write_report(hostio::AtomicOutput& out, const ReportData& data);

}  // namespace tarn::platform
