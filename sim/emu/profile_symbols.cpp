// See profile_symbols.h.
#include "sim/emu/profile_symbols.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace tarn::emu {

std::string display_name(const std::string& symbol) {
  // Only a mangled name is demangled: the demangler also reads a plain one
  // ("i", "v", "Ss") as a type and would name a C function "int".
  std::string name = symbol;
  if (symbol.starts_with("_Z")) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), &std::free);
    if (status == 0 && demangled) name = demangled.get();
  }
  // Drop a trailing parameter list: the last ')' and its matching '('.
  if (!name.empty() && name.back() == ')') {
    int depth = 0;
    for (size_t i = name.size(); i-- > 0;) {
      if (name[i] == ')') ++depth;
      if (name[i] == '(' && --depth == 0) {
        if (i > 0) name.resize(i);
        break;
      }
    }
  }
  // Collapsed stacks separate frames with ';' and the count with a space at
  // the end of the line; neither may hide in a name.
  std::replace_if(
      name.begin(), name.end(), [](char c) { return c == ';' || c == '\n'; }, '_');
  return name;
}

FunctionTable::FunctionTable(std::span<const FunctionSymbol> symbols) {
  std::vector<FunctionSymbol> sorted(symbols.begin(), symbols.end());
  // By address; among aliases the shortest name, then the first alphabetically.
  std::sort(sorted.begin(), sorted.end(), [](const FunctionSymbol& a, const FunctionSymbol& b) {
    if (a.addr != b.addr) return a.addr < b.addr;
    if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
    return a.name < b.name;
  });
  entries_.push_back({0, 0, "[unknown]", false});
  for (size_t i = 0; i < sorted.size(); ++i) {
    const FunctionSymbol& s = sorted[i];
    if (i > 0 && sorted[i - 1].addr == s.addr) continue;  // an alias
    uint64_t next = uint64_t{1} << 32;
    for (size_t k = i + 1; k < sorted.size(); ++k) {
      if (sorted[k].addr != s.addr) {
        next = sorted[k].addr;
        break;
      }
    }
    uint64_t hi = s.size ? std::min<uint64_t>(uint64_t{s.addr} + s.size, next) : next;
    entries_.push_back({s.addr, static_cast<uint32_t>(std::min<uint64_t>(hi, 0xFFFFFFFFu)),
                        display_name(s.name), s.thumb});
  }
}

uint32_t FunctionTable::find(uint32_t addr) const {
  auto it = std::upper_bound(entries_.begin() + 1, entries_.end(), addr,
                             [](uint32_t a, const Entry& e) { return a < e.lo; });
  if (it == entries_.begin() + 1) return kUnknown;
  --it;
  return addr < it->hi ? static_cast<uint32_t>(it - entries_.begin()) : kUnknown;
}

uint32_t FunctionTable::by_name(std::string_view name) const {
  for (uint32_t f = 1; f < entries_.size(); ++f) {
    if (entries_[f].name == name) return f;
  }
  return kUnknown;
}

}  // namespace tarn::emu
