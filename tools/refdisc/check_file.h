// Checking a log file: the file read piece by piece into the log checker
// (check.h), which holds one line at most, never the file; a long log shows
// how far the reading is. The checker's verdict is the report's (its
// status()); the operation itself fails only when the file cannot be opened
// (66) or read (74), see read_pieces.h.
#pragma once

#include <string>

#include "common/result.h"
#include "hostio/command_context.h"
#include "tools/refdisc/check.h"

namespace tarn::refdisc {

Result<CheckReport> check_file(hostio::CommandContext& command, const std::string& path,
                               bool progress);

}  // namespace tarn::refdisc
