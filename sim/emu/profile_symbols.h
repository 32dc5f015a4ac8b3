// The image's functions by address, for the profile: each function symbol
// covers its size in bytes, or up to the next symbol when it gives none.
// Aliases (two names at one address) become one function. Names are
// demangled and lose their parameter lists, so "md5_process(md5_context*,
// unsigned char const*)" reads "md5_process".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/emu/elf_image.h"

namespace tarn::emu {

class FunctionTable {
 public:
  static constexpr uint32_t kUnknown = 0;  // code outside every function symbol

  explicit FunctionTable(std::span<const FunctionSymbol> symbols);

  // The function holding addr, or kUnknown.
  uint32_t find(uint32_t addr) const;
  // The index of the function called `name`, or kUnknown.
  uint32_t by_name(std::string_view name) const;

  size_t size() const { return entries_.size(); }
  const std::string& name(uint32_t f) const { return entries_[f].name; }
  uint32_t start(uint32_t f) const { return entries_[f].lo; }
  uint32_t end(uint32_t f) const { return entries_[f].hi; }
  bool thumb(uint32_t f) const { return entries_[f].thumb; }

 private:
  struct Entry {
    uint32_t lo = 0, hi = 0;  // [lo, hi)
    std::string name;
    bool thumb = false;
  };
  std::vector<Entry> entries_;  // [0] is the unknown function, then by address
};

// "md5_process" for "_ZL11md5_processP11md5_contextPKh"; names that are not
// mangled ("i", "v", "Ss") stay as they are, but for ';' and line ends.
std::string display_name(const std::string& symbol);

}  // namespace tarn::emu
