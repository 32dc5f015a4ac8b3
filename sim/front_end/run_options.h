// What a command's run is asked for: the model's options and the files the
// front end writes around it.
#pragma once

#include <string>

#include "sim/platform/options.h"

namespace tarn::platform {

struct RunOptions : PlatformOptions {
  std::string trace_file;   // --trace-file FILE; empty: standard error
  std::string log_path;     // --log FILE: console text copied there
  std::string report_path;  // --report FILE.json
  std::string tool;         // the command's name, for the report
};

}  // namespace tarn::platform
