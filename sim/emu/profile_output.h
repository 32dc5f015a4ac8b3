// The profile's files: collapsed stacks ("a;b;c COUNT" lines, which
// flame-graph tools and speedscope read) and a flame graph drawn here as an
// SVG picture. Both are written to a temporary file beside the target and
// renamed into place.
#pragma once

#include <string>

#include "sim/emu/profile.h"

namespace tarn::emu {

bool write_collapsed(const std::string& path, const Profile& profile, std::string* error);

// The SVG text: one box per call path, as wide as its share of the run's
// instructions, callers below callees; each box's tooltip gives its counts.
std::string flame_graph_svg(const Profile& profile, const std::string& title);
bool write_flame_graph(const std::string& path, const Profile& profile, const std::string& title,
                       std::string* error);

}  // namespace tarn::emu
