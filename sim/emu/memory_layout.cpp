// The emulated device's memory as both cores map it: the image's pages with
// the union of their segments' permissions (runs of equal pages merged), the
// read-only sections that share a writable page and need a store guard, and
// the fixed regions. The bus register page is not memory: each core routes it
// to the emulator.
#include <map>

#include "sim/emu/core.h"

namespace tarn::emu {
namespace {

constexpr uint32_t kPage = 0x1000;

}  // namespace

MemoryLayout layout_of(const ElfImage& image) {
  MemoryLayout layout;
  layout.image = &image;

  std::map<uint32_t, unsigned> pages;
  for (const Segment& seg : image.segments) {
    unsigned perms = kRead | (seg.writable ? kWrite : 0) | (seg.executable ? kExec : 0);
    for (uint64_t p = seg.vaddr & ~uint64_t{kPage - 1}; p < uint64_t{seg.vaddr} + seg.memsz;
         p += kPage) {
      pages[static_cast<uint32_t>(p)] |= perms;
    }
  }
  for (auto it = pages.begin(); it != pages.end();) {
    uint32_t base = it->first;
    unsigned perms = it->second;
    uint64_t end = uint64_t{base} + kPage;
    for (++it; it != pages.end() && it->first == end && it->second == perms; ++it) {
      end += kPage;
    }
    layout.mappings.push_back({{base, end - base}, perms});
  }

  for (const AddressRange& ro : image.read_only) {
    bool on_writable_page = false;
    for (uint64_t p = ro.base & ~uint64_t{kPage - 1}; p < ro.end(); p += kPage) {
      auto page = pages.find(static_cast<uint32_t>(p));
      on_writable_page |= page != pages.end() && (page->second & kWrite);
    }
    if (on_writable_page) {
      layout.guarded.push_back(ro);
    }
  }

  layout.mappings.push_back({kWordOnlyWindow, kRead | kWrite});
  layout.mappings.push_back({kKernelRegion, kRead | kWrite});
  if (!image.init_stack) {
    layout.mappings.push_back({kDefaultStack, kRead | kWrite});
  }
  return layout;
}

}  // namespace tarn::emu
