// One model and the outputs the front end makes around it: the trace file,
// the console's log and the report, opened when the model is made, and at
// the end the diagnosis, the summary line and the report, written from the
// facts the model gives of the run (RunFacts, sim/platform/platform.h). A
// debugger starting the program again gets a fresh ModelRun, whose outputs
// start again with it.
#pragma once

#include <memory>

#include "common/result.h"
#include "hostio/input_file.h"
#include "hostio/output_file.h"
#include "sim/front_end/run_options.h"
#include "sim/front_end/stream_sink.h"
#include "sim/platform/host.h"
#include "sim/platform/platform.h"

namespace tarn::platform {

class ModelRun {
 public:
  // Makes the model and opens the outputs, failing in this order: an output
  // on a standard output something else takes (64), the model's options and
  // inputs, then the outputs (73), none of which may be an input. The host's
  // seams must outlive the run; its trace_out is where a trace without a
  // file goes, and the run gives the model its own trace and log sinks.
  static Result<std::unique_ptr<ModelRun>> make(const RunOptions& options, const Host& host);

  Platform& model() { return *model_; }

  // Finishes the model; says the diagnosis, an output that failed and the
  // summary line to the host's status sink; writes the report; returns the
  // command's exit status.
  int finish(const CpuFigures& cpu);

 private:
  ModelRun(const RunOptions& options, const Host& host);

  RunOptions options_;
  hostio::InputRegistry own_inputs_;  // for a host that gives none
  Host host_;                         // the front end's, with the run's sinks
  StreamSink trace_file_;             // --trace-file
  StreamSink log_;                    // --log
  hostio::AtomicOutput report_;       // --report, begun before the run
  std::unique_ptr<Platform> model_;   // last: it writes to the sinks above until it goes
};

// The model's options for a run: a trace file without categories traces
// everything, and a trace or log on standard error leaves no room for the
// progress line.
PlatformOptions model_options(const RunOptions& options);

}  // namespace tarn::platform
