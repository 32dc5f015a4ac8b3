/* exit: prints its line and never returns. It spins, so it runs in a child
   process whose console goes to a pipe; the child must still be running after
   the line arrived. */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "libc/host_names.h"
#include "tests/unit/runtime_console.h"

namespace {

// Runs exit(status) in a child; returns the console text up to the first line
// end, and whether the child was still spinning after it.
std::string exit_line(int32_t status, bool* still_running) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    tarn::test::console_forward_to(fds[1]);
    dorn_exit(status);
  }
  close(fds[1]);
  std::string text;
  pollfd pfd = {fds[0], POLLIN, 0};
  while (text.find('\n') == std::string::npos && poll(&pfd, 1, 5000) == 1) {
    char buf[64];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int wstatus = 0;
  *still_running = waitpid(child, &wstatus, WNOHANG) == 0;
  kill(child, SIGKILL);
  waitpid(child, &wstatus, 0);
  return text;
}

TEST(Exit, PrintsItsLineAndSpins) {
  const struct {
    int32_t status;
    const char* line;
  } cases[] = {{0, "exit(0) called\n"}, {-1, "exit(-1) called\n"}};
  for (const auto& c : cases) {
    bool running = false;
    EXPECT_EQ(exit_line(c.status, &running), c.line);
    EXPECT_TRUE(running) << "exit(" << c.status << ") returned or ended the process";
  }
}

}  // namespace
