// The project's version as the commands show it: --version, and the
// "version" and "revision" fields of every JSON report.
#pragma once

#include <string>
#include <string_view>

namespace tarn::version {

// The version of the project, from project() in the top-level CMakeLists.txt.
std::string_view number();

// `git describe` of the checkout the program was built from (tags, the
// commit, "-dirty" for local changes), taken at build time; empty when it
// was built from a tree without git.
std::string_view revision();

// The --version text of a command: "TOOL 1.0.0" and, from a checkout,
// " (REVISION)".
std::string line(std::string_view tool);

}  // namespace tarn::version
