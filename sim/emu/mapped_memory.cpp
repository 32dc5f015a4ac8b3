// Every access is checked against the region table before Unicorn sees it,
// so a bad address from the program becomes a false result for the model.
// The core moves the bytes.
#include "sim/emu/mapped_memory.h"

#include <algorithm>

#include "common/byte_order.h"

namespace tarn::emu {

// Guards the device model's accesses with a table of regions and passes the permitted ones to the
// core. Byte transfers ask accessible(), offer the range to the watchpoints, then call core_; word
// transfers add the alignment test and byte order on top. read_string() walks the regions itself,
// since its length is unknown until the NUL is found.
void MappedMemory::add_region(AddressRange range, bool writable) {
  regions_.push_back({range, writable});
}

void MappedMemory::add_read_only(AddressRange range) { read_only_.push_back(range); }

const MappedMemory::Region* MappedMemory::region_at(uint64_t addr) const {
  for (const Region& r : regions_) {
    if (r.range.contains(addr)) {
      return &r;
    }
  }
  return nullptr;
}

bool MappedMemory::accessible(uint32_t addr, uint64_t len, bool write) const {
  // The sum is 64-bit so that it cannot wrap: 4 bytes at 0xFFFFFFFC end exactly at 2^32 and pass
  // this test, 5 bytes do not.
  uint64_t cur = addr, end = uint64_t{addr} + len;
  if (end > (uint64_t{1} << 32)) {
    return false;
  }
  while (cur < end) {
    const Region* r = region_at(cur);
    if (!r || (write && !r->writable)) {
      return false;
    }
    // An access may span adjoining regions. With regions meeting at 0x2000, 4 bytes at 0x1FFE are
    // checked at 0x1FFE and again at 0x2000.
    cur = std::min(end, r->range.end());
  }
  if (write && len > 0) {
    for (const AddressRange& ro : read_only_) {
      if (ro.overlaps(addr, len)) {
        return false;
      }
    }
  }
  return true;
}

bool MappedMemory::read_bytes(uint32_t addr, std::span<uint8_t> out) const {
  if (!accessible(addr, out.size(), false)) {
    return false;
  }
  watch(addr, out.size(), false);
  return out.empty() || core_->read(addr, out);
}

bool MappedMemory::write_bytes(uint32_t addr, std::span<const uint8_t> data) {
  if (!accessible(addr, data.size(), true)) {
    return false;
  }
  watch(addr, data.size(), true);
  return data.empty() || core_->write(addr, data);
}

bool MappedMemory::read_word(uint32_t addr, uint32_t& out) const {
  uint8_t b[4];
  if (addr % 4 != 0 || !read_bytes(addr, b)) {
    return false;
  }
  out = load_be32(b);
  return true;
}

bool MappedMemory::write_word(uint32_t addr, uint32_t value) {
  uint8_t b[4];
  store_be32(b, value);
  return addr % 4 == 0 && write_bytes(addr, b);
}

bool MappedMemory::read_string(uint32_t addr, uint32_t max, std::string& out) const {
  out.clear();
  // Widened before adding, or a max of 0xFFFFFFFF would give a limit of 0.
  uint64_t limit = uint64_t{max} + 1;  // the text and its NUL
  uint64_t done = 0;
  uint8_t chunk[256];
  while (done < limit) {
    uint64_t at = uint64_t{addr} + done;
    const Region* r = region_at(at);
    if (!r) {
      return false;
    }
    // Stopping at the region's end lets a string whose NUL is the region's last byte succeed even
    // when nothing is mapped after it.
    uint64_t n = std::min({limit - done, r->range.end() - at, uint64_t{sizeof chunk}});
    if (!core_->read(static_cast<uint32_t>(at),
                     std::span<uint8_t>(chunk, static_cast<size_t>(n)))) {
      return false;
    }
    const uint8_t* nul = std::find(chunk, chunk + n, uint8_t{0});
    out.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(nul - chunk));
    if (nul != chunk + n) {
      // Only a completed string is matched, with its terminator: "abc" counts as 4 bytes.
      watch(addr, out.size() + 1, false);
      return true;
    }
    done += n;
  }
  out.clear();
  return false;
}

}  // namespace tarn::emu
