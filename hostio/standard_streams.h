// Descriptors 0, 1 and 2 are open before a command opens anything. A
// command started with one of them closed would otherwise give that number
// to the first file it opens (the report, a temporary file, the log), and
// text meant for standard output or error would land in that file.
//
// A closed one is opened on /dev/null in the mode contrary to its use
// (standard input write-only, standard output and error read-only), so that
// the number is taken and a read or write on it still fails as on a closed
// descriptor (EBADF): writing to a closed standard stream stays the I/O
// failure (74) that it is when the stream is full.
#pragma once

namespace tarn::hostio {

// Opens the closed ones among descriptors 0-2; false if one stays closed
// (no /dev/null), in which case the command should not go on.
bool open_standard_descriptors();

// Whether descriptor fd (0-2) was closed when the command started, so that
// every write to it fails: a report can give the status that the summary
// line on a closed standard error will earn.
bool started_closed(int fd);

}  // namespace tarn::hostio
