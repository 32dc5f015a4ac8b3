// See profile_output.h.
#include "sim/emu/profile_output.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "hostio/message.h"
#include "hostio/output_file.h"
#include "version/version.h"

namespace tarn::emu {
namespace {

// Through the shared output helper: a unique temporary file renamed into
// place, only over a regular file that is no input of the run.
Result<void> write_file(const hostio::InputRegistry& inputs, const std::string& path,
                        const std::string& text) {
  hostio::AtomicOutput out;
  // fmt rather than "'" + excerpt: GCC 12 at -O3 warns falsely
  // (-Wrestrict) on a literal plus a temporary string.
  Result<void> done = out.begin(inputs, path, fmt::format("'{}'", hostio::excerpt(path)));
  if (done) done = out.write_all(text);
  if (done) done = out.commit(/*replace=*/true, /*sync=*/false);
  return done;
}

}  // namespace

Result<void> write_collapsed(const hostio::InputRegistry& inputs, const std::string& path,
                             const Profile& profile) {
  std::string text;
  for (const std::string& line : profile.collapsed()) text += line + "\n";
  return write_file(inputs, path, text);
}

std::string speedscope_json(const Profile& profile, const std::string& name) {
  const auto& nodes = profile.nodes();
  // One frame per name a box shows ("f", "f [recursive]", "[deeper]").
  nlohmann::ordered_json frames = nlohmann::ordered_json::array();
  std::map<std::string, uint32_t> frame_of;
  const auto frame = [&](uint32_t node) {
    const std::string name = profile.frame_name(node);
    const auto [it, added] = frame_of.emplace(name, static_cast<uint32_t>(frames.size()));
    if (added) frames.push_back({{"name", name}});
    return it->second;
  };
  nlohmann::ordered_json samples = nlohmann::ordered_json::array(),
                         weights = nlohmann::ordered_json::array();
  uint64_t total = 0;
  for (uint32_t n = 1; n < nodes.size(); ++n) {
    if (!nodes[n].self) continue;
    std::vector<uint32_t> stack;  // root first
    for (uint32_t at = n; at != 0; at = nodes[at].parent) stack.push_back(frame(at));
    std::reverse(stack.begin(), stack.end());
    samples.push_back(stack);
    weights.push_back(nodes[n].self);
    total += nodes[n].self;
  }
  nlohmann::ordered_json file = {
      {"$schema", "https://www.speedscope.app/file-format-schema.json"},
      {"shared", {{"frames", frames}}},
      {"profiles",
       {{{"type", "sampled"},
         {"name", name},
         {"unit", "none"},
         {"startValue", 0},
         {"endValue", total},
         {"samples", samples},
         {"weights", weights}}}},
      {"name", name},
      {"activeProfileIndex", 0},
      {"exporter", "tarnsim " + std::string(version::number())},
  };
  return file.dump() + "\n";
}

Result<void> write_speedscope(const hostio::InputRegistry& inputs, const std::string& path,
                              const Profile& profile, const std::string& name) {
  return write_file(inputs, path, speedscope_json(profile, name));
}

Result<void> write_flame_graph(const hostio::InputRegistry& inputs, const std::string& path,
                               const Profile& profile, const std::string& title) {
  return write_file(inputs, path, flame_graph_svg(profile, title));
}

}  // namespace tarn::emu
