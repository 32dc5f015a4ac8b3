// See progress_text.h.
#include "sim/platform/progress_text.h"

#include <fmt/format.h>

#include <cmath>
#include <vector>

namespace tarn::platform {

std::string clock_time(double seconds) {
  const auto s = static_cast<uint64_t>(std::max(0.0, std::floor(seconds)));
  return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

std::string progress_text(const ProgressFigures& f, std::size_t width) {
  const uint64_t done = std::min(f.done, f.total);
  const double share = f.total ? static_cast<double>(done) / static_cast<double>(f.total) : 1.0;
  // Most important first: what is cut for a narrow terminal is the tail.
  std::vector<std::string> fields;
  fields.push_back(fmt::format("{}/{} iterations", done, f.total));
  // Floor, so 100% shows only when every iteration is done.
  fields.push_back(fmt::format("{:3}%", static_cast<int>(std::floor(share * 100))));
  if (f.stopped) {
    fields.emplace_back("stopped in the debugger");
  } else {
    const double rate = f.running_s > 0 ? static_cast<double>(done) / f.running_s : 0;
    fields.push_back(rate > 0 ? fmt::format("{:.1f}/s", rate) : "-/s");
    fields.push_back(rate > 0 ? "ETA " + clock_time(static_cast<double>(f.total - done) / rate)
                              : "ETA -:--:--");
  }
  fields.push_back("device " + clock_time(static_cast<double>(f.device_us) / 1e6));

  std::string out;
  for (const std::string& field : fields) {
    const std::size_t grown = out.size() + (out.empty() ? 0 : 2) + field.size();
    // Shorter than the width: a line that fills the last column wraps on
    // some terminals.
    if (width && grown >= width) break;
    if (!out.empty()) out += "  ";
    out += field;
  }
  if (out.empty() && width > 1) out = fields.front().substr(0, width - 1);
  return out;
}

}  // namespace tarn::platform
