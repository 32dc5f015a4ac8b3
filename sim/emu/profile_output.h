// The profile's files: collapsed stacks ("a;b;c COUNT" lines, which
// flame-graph tools and speedscope read) or a speedscope file, and a flame
// graph drawn here as an SVG picture. Both are written to a temporary file beside the target and
// renamed into place; a failure has the output helper's status (73 for a
// target refused or not creatable, 74 for a failed write) and names the
// file.
#pragma once

#include <string>

#include "common/result.h"
#include "hostio/input_file.h"
#include "sim/emu/profile.h"

namespace tarn::emu {

// Each file is written through the output helper, refused over one of the
// command's inputs.
Result<void> write_collapsed(const hostio::InputRegistry& inputs, const std::string& path,
                             const Profile& profile);

// The profile as a speedscope file (its "sampled" profile: one sample per
// call path with instructions of its own, weighted by them, in instructions),
// which the speedscope viewer opens as it is.
std::string speedscope_json(const Profile& profile, const std::string& name);
Result<void> write_speedscope(const hostio::InputRegistry& inputs, const std::string& path,
                              const Profile& profile, const std::string& name);

// The SVG text (flame_graph.cpp): one box per call path, as wide as its
// share of the run's instructions, callers below callees; it zooms on a
// click, searches, and shows each box's full path and counts.
std::string flame_graph_svg(const Profile& profile, const std::string& title);
Result<void> write_flame_graph(const hostio::InputRegistry& inputs, const std::string& path,
                               const Profile& profile, const std::string& title);

}  // namespace tarn::emu
