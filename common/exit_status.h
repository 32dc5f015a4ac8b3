// Exit statuses of every command: tarnsim, the host build and refdisc. The
// input/output failures take the sysexits names and values (EX_USAGE and
// the rest) so scripts can tell a bad call from a failed run; 1 and 3-8
// describe how a simulated run ended; 130 and 143 follow the shell's
// 128 + signal. Tools return these names, never the numbers.
#pragma once

namespace tarn {

enum ExitStatus : int {
  kExitOk = 0,                // test passed, or the image ended itself / main returned 0
  kExitTestFailed = 1,        // the test failed, or a dump or log differs from the reference
  kExitDeadlock = 3,          // the thread waits on a queue nothing can ever post to
  kExitProtocol = 4,          // a disc or kernel protocol violation in strict mode
  kExitWindowStore = 5,       // a byte or halfword store into the word-only window
  kExitCpuFault = 6,          // unmapped access, bad instruction, other CPU fault
  kExitInstructionLimit = 7,  // the instruction limit was reached
  kExitWatchdog = 8,          // the wall-clock watchdog fired
  kExitUsage = 64,            // bad command line (EX_USAGE)
  kExitDataErr = 65,          // bad input data, e.g. a malformed image or log (EX_DATAERR)
  kExitNoInput = 66,          // an input file cannot be opened or is not a file (EX_NOINPUT)
  kExitCantCreate = 73,       // an output is refused or cannot be created (EX_CANTCREAT)
  kExitIoErr = 74,            // an I/O failure (EX_IOERR)
  kExitInterrupted = 130,     // stopped by SIGINT (128 + 2)
  kExitKilled = 130,          // the debugger killed the program (as an interrupt would)
  kExitTerminated = 143,      // stopped by SIGTERM, SIGHUP or SIGQUIT (128 + 15)
};

}  // namespace tarn
