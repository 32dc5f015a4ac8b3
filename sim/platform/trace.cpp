// Trace categories, output and text quoting.
#include "sim/platform/trace.h"

#include "hostio/message.h"

namespace tarn::platform {

namespace {
// Turns category lists into masks and passes finished lines to the sink until close. A name's
// position here is both its TraceCategory value and its mask bit, so the order must follow the
// enum.
constexpr const char* kNames[] = {"kernel", "disc", "console", "bus", "fault"};
constexpr unsigned kCount = sizeof(kNames) / sizeof(kNames[0]);
}  // namespace

const char* Trace::name(TraceCategory c) { return kNames[static_cast<unsigned>(c)]; }

Result<unsigned> Trace::parse(std::string_view list) {
  unsigned mask = 0;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (item.empty()) continue;
    if (item == "all") {
      // Five names give 31, one bit for each.
      mask = (1u << kCount) - 1;
      continue;
    }
    unsigned i = 0;
    while (i < kCount && item != kNames[i]) ++i;
    if (i == kCount) {
      return fail(
          kExitUsage,
          fmt::format("--trace '{}': unknown category (kernel, disc, console, bus, fault, all)",
                      hostio::excerpt(item)));
    }
    // "kernel,bus" gives 1 | 8 = 9; a repeated name changes nothing.
    mask |= 1u << i;
  }
  return mask;
}

void Trace::start(unsigned mask, TextSink* out) {
  out_ = out;
  set_mask(mask);
}

void Trace::set_mask(unsigned mask) {
  // Stays set when the mask later returns to 0, so close still closes a sink that was in use.
  if (mask != 0) used_ = true;
  mask_ = mask;
}

void Trace::write(std::string_view text) {
  if (out_ && !closed_) out_->write(text);
}

bool Trace::close() {
  // Without a category ever on, the sink is left open.
  if (!used_ || !out_ || closed_) return true;
  closed_ = true;
  return out_->close();
}

std::string Trace::quote(std::string_view text) {
  std::string out = "\"";
  out += hostio::escaped(text, {.tab_and_return_by_name = false, .backslash_and_quote = true});
  out += '"';
  return out;
}

}  // namespace tarn::platform
