// See distinct_outputs.h.
#include "hostio/distinct_outputs.h"

#include <fmt/format.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "common/exit_status.h"
#include "hostio/output_file.h"
#include "hostio/path_parts.h"

namespace tarn::hostio {

namespace {

// What an output's name would write to.
struct Identity {
  enum class Kind { kUnknown, kStream, kFile, kNewFile } kind = Kind::kUnknown;
  dev_t dev = 0;  // the file's, or for a new file its folder's
  ino_t ino = 0;
  std::string name;  // a new file's name in its folder
  int stream = -1;   // the descriptor a name such as "-" or /dev/fd/1 stands for
};

Identity of_stat(const struct stat& st) {
  Identity id;
  id.kind = S_ISREG(st.st_mode) ? Identity::Kind::kFile : Identity::Kind::kStream;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  return id;
}

// The file a name that does not exist yet would create: its last part's
// symbolic links followed (a dangling link creates its target).
std::optional<Identity> new_file(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return std::nullopt;
    const std::string to(target, static_cast<size_t>(n));
    if (to[0] == '/') {
      path = to;
    } else {
      std::string joined = folder_of(path);
      joined += '/';
      joined += to;
      path = std::move(joined);
    }
  }
  const std::string name = base_of(path);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  struct stat folder {};
  if (::stat(folder_of(path).c_str(), &folder) != 0) return std::nullopt;
  Identity id;
  id.kind = Identity::Kind::kNewFile;
  id.dev = folder.st_dev;
  id.ino = folder.st_ino;
  id.name = name;
  return id;
}

Identity identify(const std::string& path) {
  struct stat st {};
  if (const int fd = named_descriptor(path); fd >= 0) {
    if (::fstat(fd, &st) != 0) return {};
    Identity id = of_stat(st);
    id.stream = fd;
    return id;
  }
  if (::stat(path.c_str(), &st) == 0) return of_stat(st);
  if (errno != ENOENT) return {};  // opening it will say why
  return new_file(path).value_or(Identity{});
}

bool same_file(const Identity& a, const Identity& b) {
  if (a.kind != b.kind || a.dev != b.dev || a.ino != b.ino) return false;
  switch (a.kind) {
    case Identity::Kind::kFile:
      // Descriptors are written in place, like 2>&1 into one file; only a
      // path is truncated or replaced.
      return a.stream < 0 || b.stream < 0;
    case Identity::Kind::kNewFile:
      return a.name == b.name;
    default:
      return false;
  }
}

}  // namespace

Result<void> distinct_outputs(const std::vector<NamedFile>& inputs,
                              const std::vector<NamedFile>& outputs) {
  std::vector<std::pair<const NamedFile*, Identity>> input_ids, output_ids;
  for (const NamedFile& in : inputs) {
    if (!in.path.empty()) input_ids.emplace_back(&in, identify(in.path));
  }
  for (const NamedFile& out : outputs) {
    if (out.path.empty()) continue;
    Identity id = identify(out.path);
    for (const auto& [input, input_id] : input_ids) {
      if (same_file(id, input_id)) {
        return fail(kExitCantCreate,
                    fmt::format("{}: the same file as the input {}; refusing to overwrite it",
                                out.what, input->what));
      }
    }
    for (const auto& [earlier, earlier_id] : output_ids) {
      if (same_file(id, earlier_id)) {
        return fail(kExitCantCreate, fmt::format("{}: the same file as {}; refusing to write both",
                                                 out.what, earlier->what));
      }
    }
    output_ids.emplace_back(&out, std::move(id));
  }
  return {};
}

}  // namespace tarn::hostio
