// Exit statuses of the simulator commands (tarnsim and the host build), and
// of the run they report on.
#pragma once

namespace tarn::platform {

enum ExitStatus : int {
  kExitOk = 0,                // test passed, or the image ended itself / main returned 0
  kExitTestFailed = 1,        // the test's own log shows a failure or no verdict
  kExitDeadlock = 3,          // the thread waits on a queue nothing can ever post to
  kExitProtocol = 4,          // a disc or kernel protocol violation in strict mode
  kExitWindowStore = 5,       // a byte or halfword store into the word-only window
  kExitCpuFault = 6,          // unmapped access, bad instruction, other CPU fault
  kExitInstructionLimit = 7,  // the instruction limit was reached
  kExitWatchdog = 8,          // the wall-clock watchdog fired
  kExitUsage = 64,            // bad command line (EX_USAGE)
  kExitDataErr = 65,          // bad input data, e.g. a malformed image (EX_DATAERR)
  kExitNoInput = 66,          // an input file cannot be opened (EX_NOINPUT)
  kExitCantCreate = 73,       // an output is refused or cannot be created (EX_CANTCREAT)
  kExitIoErr = 74,            // an I/O failure (EX_IOERR)
  kExitInterrupted = 130,     // stopped by SIGINT (128 + 2)
  kExitKilled = 130,          // the debugger killed the program (as an interrupt would)
  kExitTerminated = 143,      // stopped by SIGTERM, SIGHUP or SIGQUIT
};

}  // namespace tarn::platform
