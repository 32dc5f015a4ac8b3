/* The test's stand-in for the semihosting console: __sys_write0 records each
   batch as the debugger would show it (up to its first NUL), and can also
   forward the text to a file descriptor (for a child process's output). */
#ifndef TESTS_UNIT_RUNTIME_CONSOLE_H
#define TESTS_UNIT_RUNTIME_CONSOLE_H

#include <string>
#include <vector>

namespace tarn::test {

std::vector<std::string>& console_batches();  // cleared by the tests
void console_forward_to(int fd);              // -1: record only

}  // namespace tarn::test

#endif
