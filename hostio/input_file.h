// Opening an input file without ever blocking or reading without bound: the
// file is opened with O_NONBLOCK (a FIFO with no writer would otherwise hang
// the open), checked with fstat to be a regular file (66 otherwise), and its
// size checked against the caller's limit (65 when larger) before a byte is
// read. Every input opened here is noted by device and inode in the
// command's registry, so that no output of the same command can be one of
// them (see output_file.h).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

namespace tarn::hostio {

// The inputs one command has opened, by device and inode, with the name of
// the option that gave each. Each command keeps its own: one command's
// inputs are no concern of the next in the same process (a test or
// benchmark running several), whose output may get a freed inode.
class InputRegistry {
 public:
  void note(dev_t dev, ino_t ino, const std::string& what);
  // The `what` of the input with this device and inode, or null.
  const std::string* named(dev_t dev, ino_t ino) const;

 private:
  struct Noted {
    dev_t dev;
    ino_t ino;
    std::string what;
  };
  std::vector<Noted> inputs_;
};

struct InputFile {
  int fd = -1;
  uint64_t size = 0;
};

// Opens path (named `what` in messages, e.g. "--disc 'd.img'") for reading
// and notes it in `inputs`. Fails with kExitNoInput when it is missing or
// not a regular file, and kExitDataErr when larger than max_size bytes. The
// caller closes the descriptor.
Result<InputFile> open_input(InputRegistry& inputs, const std::string& path,
                             const std::string& what, uint64_t max_size);

// Reads the whole file (at most max_size bytes); the same refusals as
// open_input, kExitIoErr for a read error and kExitDataErr for a file that
// grew past the limit while it was read.
Result<std::vector<uint8_t>> read_input(InputRegistry& inputs, const std::string& path,
                                        const std::string& what, uint64_t max_size);

// The description of a file type for messages: "a directory", "a FIFO", ...
const char* file_type_name(mode_t mode);

}  // namespace tarn::hostio
