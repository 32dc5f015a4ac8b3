// See input_file.h.
#include "hostio/input_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarn::hostio {

// Opens input files under a size limit and remembers which files a command has opened. open_input
// runs its checks on the open descriptor rather than on the path, so the file that was checked is
// the file that gets read, and it notes the device and inode only after the checks have passed.
// read_input builds on it, reads to end of file and closes the descriptor itself. The output code
// later searches the same registry before it writes.
const char* file_type_name(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG:
      return "a regular file";
    case S_IFDIR:
      return "a directory";
    case S_IFCHR:
      return "a character device";
    case S_IFBLK:
      return "a block device";
    case S_IFIFO:
      return "a FIFO";
    case S_IFSOCK:
      return "a socket";
    case S_IFLNK:
      return "a symbolic link";
    default:
      return "not a regular file";
  }
}

void InputRegistry::note(dev_t dev, ino_t ino, const std::string& what) {
  // A file opened twice keeps its first name, so a later refusal mentions the option that came
  // first.
  if (!named(dev, ino)) inputs_.push_back({dev, ino, what});
}

const std::string* InputRegistry::named(dev_t dev, ino_t ino) const {
  for (const Noted& in : inputs_) {
    // The pointer leads into inputs_, and a later note may move the entries: use it before noting
    // another input.
    if (in.dev == dev && in.ino == ino) return &in.what;
  }
  return nullptr;
}

Result<InputFile> open_input(InputRegistry& inputs, const std::string& path,
                             const std::string& what, uint64_t max_size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return fail(kExitNoInput, fmt::format("{}: cannot open: {}", what, std::strerror(errno)));
  // Callers format their message, strerror included, before this runs, so close cannot disturb the
  // errno they report.
  auto give_up = [fd](int status, std::string why) {
    ::close(fd);
    return fail(status, std::move(why));
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return give_up(kExitNoInput, fmt::format("{}: cannot open: {}", what, std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) {
    return give_up(kExitNoInput,
                   fmt::format("{}: {}, not a regular file", what, file_type_name(st.st_mode)));
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > max_size) {
    return give_up(kExitDataErr, fmt::format("{}: {} bytes, more than the {} bytes it may have",
                                             what, size, max_size));
  }
  // Regular files never block; later reads are ordinary blocking reads.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  inputs.note(st.st_dev, st.st_ino, what);
  return InputFile{fd, size};
}

Result<std::vector<uint8_t>> read_input(InputRegistry& inputs, const std::string& path,
                                        const std::string& what, uint64_t max_size) {
  Result<InputFile> in = open_input(inputs, path, what, max_size);
  if (!in) return Unexpected(std::move(in).error());
  std::vector<uint8_t> bytes(static_cast<size_t>(in->size));
  size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      // A file that grew since fstat: take up to the limit, one byte past it
      // tells that it is too large.
      if (got > max_size) break;
      // Without room in the buffer, read would be asked for 0 bytes and return 0, which looks like
      // end of file. With 100 bytes read and a limit of 1000, the buffer grows to 1001.
      bytes.resize(std::min<uint64_t>(max_size + 1, got + (64u << 10)));
    }
    const ssize_t r = ::read(in->fd, bytes.data() + got, bytes.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      const int err = errno;
      ::close(in->fd);
      return fail(kExitIoErr, fmt::format("{}: read error: {}", what, std::strerror(err)));
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(in->fd);
  if (got > max_size) {
    return fail(
        kExitDataErr,
        fmt::format("{}: grew past the {} bytes it may have while it was read", what, max_size));
  }
  // Drops the unused tail, whether from the last growth or because the file shrank after fstat.
  bytes.resize(got);
  return bytes;
}

}  // namespace tarn::hostio
