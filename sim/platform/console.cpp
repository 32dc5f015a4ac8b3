// The console's outputs.
#include "sim/platform/console.h"

namespace tarn::platform {

Console::~Console() { close(); }

bool Console::open_log(const std::string& path, std::string* error) {
  if (!quiet_) out_.attach(stdout, "standard output");
  if (path.empty()) return true;
  return log_.open(path, "--log '" + path + "'", error);
}

void Console::write(std::string_view batch) {
  if (out_.is_open()) {
    out_.write(batch);
    if (flush_each_) out_.flush();
  }
  if (log_.is_open()) log_.write(batch);
  if (run_.trace.on(TraceCategory::kConsole)) {
    run_.trace.line(TraceCategory::kConsole, "batch len={} {}", batch.size(), Trace::quote(batch));
  }
  if (observer_) observer_(batch);
}

std::string Console::failure() const {
  if (out_.failed()) return out_.failure();
  if (log_.failed()) return log_.failure();
  return {};
}

bool Console::close() {
  const bool out_ok = out_.close();
  const bool log_ok = log_.close();
  return out_ok && log_ok;
}

}  // namespace tarn::platform
