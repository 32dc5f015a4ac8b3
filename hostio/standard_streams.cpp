// See standard_streams.h.
#include "hostio/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tarn::hostio {

namespace {
bool g_started_closed[3] = {false, false, false};
}

bool started_closed(int fd) { return fd >= 0 && fd <= 2 && g_started_closed[fd]; }

bool open_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is this one, since the ones below are open.
    const int opened = ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    if (opened != fd) {
      if (opened >= 0) ::close(opened);
      return false;
    }
    g_started_closed[fd] = true;
  }
  return true;
}

}  // namespace tarn::hostio
