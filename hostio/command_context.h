// What one command keeps while it runs, made by its main and passed to what
// needs it rather than kept in globals: the inputs it has opened (no output
// may be one of them) and its standard error (whether a message failed).
// Several commands may run in one process (the tests run refdisc's in
// theirs), each with its own.
//
// What stays process-wide, in signals.h, is what a signal handler must
// reach: the stop signal it records, the temporary files it removes and
// whether a progress line is on the terminal for it to clear. So does
// which standard descriptors were closed when the process started
// (standard_streams.h), a fact of the process.
#pragma once

#include "hostio/input_file.h"
#include "hostio/message.h"

namespace tarn::hostio {

struct CommandContext {
  InputRegistry inputs;
  Messages messages;
};

}  // namespace tarn::hostio
