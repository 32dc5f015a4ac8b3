// Opening an input file without ever blocking or reading without bound: the
// file is opened with O_NONBLOCK (a FIFO with no writer would otherwise hang
// the open), checked with fstat to be a regular file (66 otherwise), and its
// size checked against the caller's limit (65 when larger) before a byte is
// read. Every input opened here is noted by device and inode, so that no
// output of the same run can be one of them (see output_file.h).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

namespace tarn::hostio {

struct InputFile {
  int fd = -1;
  uint64_t size = 0;
};

// Opens path (named `what` in messages, e.g. "--disc 'd.img'") for reading.
// Fails with kExitNoInput when it is missing or not a regular file, and
// kExitDataErr when larger than max_size bytes. The caller closes the
// descriptor.
Result<InputFile> open_input(const std::string& path, const std::string& what, uint64_t max_size);

// Reads the whole file (at most max_size bytes); the same refusals as
// open_input, kExitIoErr for a read error and kExitDataErr for a file that
// grew past the limit while it was read.
Result<std::vector<uint8_t>> read_input(const std::string& path, const std::string& what,
                                        uint64_t max_size);

// The description of a file type for messages: "a directory", "a FIFO", ...
const char* file_type_name(mode_t mode);

// Inputs of this run (by device and inode), with the name of the option
// that gave them. open_input notes every file it opens.
void note_input(dev_t dev, ino_t ino, const std::string& what);
// The `what` of the input with this device and inode, or null.
const std::string* input_named(dev_t dev, ino_t ino);
// Forgets every noted input (tests run several commands in one process).
void forget_inputs();

// Forgets, when it goes, the inputs noted while it lived and not before: one
// run's inputs are no concern of the next run in the same process (a test
// or benchmark making several models), whose output may get a freed inode.
class InputScope {
 public:
  InputScope();
  ~InputScope();
  InputScope(const InputScope&) = delete;
  InputScope& operator=(const InputScope&) = delete;

 private:
  size_t mark_;
};

}  // namespace tarn::hostio
