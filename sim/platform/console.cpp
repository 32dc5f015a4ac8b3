// The console's outputs.
#include "sim/platform/console.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace tarn::platform {

Console::~Console() { close(); }

bool Console::open_log(const std::string& path, std::string* error) {
  if (path.empty()) return true;
  log_ = std::fopen(path.c_str(), "w");
  if (!log_) {
    *error = fmt::format("--log '{}': {}", path, std::strerror(errno));
    return false;
  }
  return true;
}

void Console::write(std::string_view batch) {
  if (!quiet_) {
    std::fwrite(batch.data(), 1, batch.size(), stdout);
    if (flush_each_) std::fflush(stdout);
  }
  if (log_) std::fwrite(batch.data(), 1, batch.size(), log_);
  if (run_.trace.on(TraceCategory::kConsole)) {
    run_.trace.line(TraceCategory::kConsole, "batch len={} {}", batch.size(), Trace::quote(batch));
  }
  if (observer_) observer_(batch);
}

bool Console::close() {
  std::fflush(stdout);
  if (!log_) return true;
  const bool ok = std::fclose(log_) == 0;
  log_ = nullptr;
  return ok;
}

}  // namespace tarn::platform
