// Console output of the test: every line goes through the runtime's printf,
// which hands it to the debugger console in batches of at most 15 characters.
#ifndef DEBUG_H
#define DEBUG_H

#include "libc/rt_stdio.h"

#endif
