// Generates the reference disc image.
//
// The generator here is a private, straightforward copy of the 32-bit,
// 256-word generator the device uses, kept in this one file so the image can
// later come from the shared host-side reference module instead. Values are
// taken the way the device takes them: each batch of 256 from the highest
// index down, the first batch being the one the initialisation produced.
#include "sim/platform/reference_disc.h"

#include <array>
#include <mutex>

namespace tarn::platform {
namespace {

class Generator {
 public:
  Generator() { init(); }

  uint32_t next() {
    if (left_ == 0) {
      run();
      left_ = 255;
      return results_[255];
    }
    return results_[--left_];
  }

 private:
  static void scramble(std::array<uint32_t, 8>& s) {
    s[0] ^= s[1] << 11;
    s[3] += s[0];
    s[1] += s[2];
    s[1] ^= s[2] >> 2;
    s[4] += s[1];
    s[2] += s[3];
    s[2] ^= s[3] << 8;
    s[5] += s[2];
    s[3] += s[4];
    s[3] ^= s[4] >> 16;
    s[6] += s[3];
    s[4] += s[5];
    s[4] ^= s[5] << 10;
    s[7] += s[4];
    s[5] += s[6];
    s[5] ^= s[6] >> 4;
    s[0] += s[5];
    s[6] += s[7];
    s[6] ^= s[7] << 8;
    s[1] += s[6];
    s[7] += s[0];
    s[7] ^= s[0] >> 9;
    s[2] += s[7];
    s[0] += s[1];
  }

  // Seeded initialisation with an all-zero seed: two passes over the table.
  void init() {
    std::array<uint32_t, 8> s;
    s.fill(0x9e3779b9u);
    for (int i = 0; i < 4; ++i) scramble(s);
    results_.fill(0);
    for (int pass = 0; pass < 2; ++pass) {
      const auto& src = pass == 0 ? results_ : memory_;
      for (unsigned g = 0; g < 256; g += 8) {
        for (unsigned k = 0; k < 8; ++k) s[k] += src[g + k];
        scramble(s);
        for (unsigned k = 0; k < 8; ++k) memory_[g + k] = s[k];
      }
    }
    run();
    left_ = 256;
  }

  void run() {
    ++counter_;
    uint32_t a = acc_;
    uint32_t b = last_ + counter_;
    for (unsigned i = 0; i < 256; ++i) {
      const uint32_t x = memory_[i];
      switch (i & 3) {
        case 0:
          a ^= a << 13;
          break;
        case 1:
          a ^= a >> 6;
          break;
        case 2:
          a ^= a << 2;
          break;
        default:
          a ^= a >> 16;
          break;
      }
      a += memory_[(i + 128) & 255];
      const uint32_t y = memory_[(x >> 2) & 255] + a + b;
      memory_[i] = y;
      b = memory_[(y >> 10) & 255] + x;
      results_[i] = b;
    }
    last_ = b;
    acc_ = a;
  }

  std::array<uint32_t, 256> results_{};
  std::array<uint32_t, 256> memory_{};
  uint32_t acc_ = 0, last_ = 0, counter_ = 0, left_ = 0;
};

}  // namespace

void generate_reference_stream(std::span<uint8_t> out) {
  Generator gen;
  for (size_t i = 0; i + 4 <= out.size(); i += 4) {
    const uint32_t v = gen.next();
    out[i] = static_cast<uint8_t>(v >> 24);
    out[i + 1] = static_cast<uint8_t>(v >> 16);
    out[i + 2] = static_cast<uint8_t>(v >> 8);
    out[i + 3] = static_cast<uint8_t>(v);
  }
}

std::shared_ptr<const std::vector<uint8_t>> reference_disc() {
  static std::once_flag once;
  static std::shared_ptr<const std::vector<uint8_t>> image;
  std::call_once(once, [] {
    auto bytes = std::make_shared<std::vector<uint8_t>>(kReferenceDiscSize);
    generate_reference_stream(*bytes);
    image = std::move(bytes);
  });
  return image;
}

}  // namespace tarn::platform
