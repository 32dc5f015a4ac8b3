// The console's outputs.
#include "sim/platform/console.h"

namespace tarn::platform {

// Passes a batch to the sinks in the order they were added, then to the trace and the observer. A
// sink's failure does not interrupt this; it stays with the sink until failure() or close() asks.
Console::~Console() { close(); }

void Console::write(std::string_view batch) {
  for (const Sink& s : sinks_) {
    s.sink->write(batch);
    if (s.flush_each) s.sink->flush();
  }
  if (run_.trace.on(TraceCategory::kConsole)) {
    run_.trace.line(TraceCategory::kConsole, "batch len={} {}", batch.size(), Trace::quote(batch));
  }
  if (observer_) observer_(batch);
}

std::string Console::failure() const {
  for (const Sink& s : sinks_) {
    if (std::string f = s.sink->failure(); !f.empty()) return f;
  }
  return {};
}

bool Console::close() {
  bool ok = true;
  // close() stands left of &&, so a sink is still closed after an earlier one failed.
  for (const Sink& s : sinks_) ok = s.sink->close() && ok;
  return ok;
}

}  // namespace tarn::platform
