// No two outputs of one run may be the same file (the second would truncate
// or replace the first, and one of them would be lost), and no output may be
// an input of the run. The names are compared before anything is opened, as
// the files they would be: an existing file by
// device and inode (so a hard link, a symbolic link or a "dir/../name" path
// is the same file as its plain name), a file yet to be created by its
// folder (device and inode) and its name, after following the symbolic
// links of its last part, dangling ones included.
//
// Only regular files, and names that would become regular files, count.
// Two outputs on one stream (a terminal, a pipe, a character device such as
// /dev/null, the same standard stream) are written in place, each text as
// it comes, as two commands writing to one terminal are: nothing is
// replaced or truncated, so they are allowed. A name for a descriptor ("-",
// /dev/stdout, /dev/fd/N) stands for that descriptor, whatever file it is;
// two descriptors on one file are written in place too (as after 2>&1), but
// a path to the file a descriptor writes is refused.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace tarn::hostio {

struct NamedFile {
  std::string what;  // "--log 'a.log'", for the message
  std::string path;  // as given; empty: the option is not used
};

// Refuses (73) the first output that is the same file as an input ("--log
// 'd': the same file as the input --disc 'd'; refusing to overwrite it") or
// as an earlier output ("--report 'b': the same file as --log 'a'; refusing
// to write both").
Result<void> distinct_outputs(const std::vector<NamedFile>& inputs,
                              const std::vector<NamedFile>& outputs);

}  // namespace tarn::hostio
