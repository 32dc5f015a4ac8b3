// Fuzz target: the console-log reader (splitter, classifier, follower) on
// arbitrary bytes.
//
// Input: two cut positions (2 bytes each), then the text. Checked:
//   - the text fed whole and fed in three pieces at the cuts gives the same
//     lines and the same pending line; no line holds "\n" or ends in "\r";
//   - a classified line, written back from its kind's pattern and fields in
//     the device's own form, classifies to the same kind and fields;
//   - the follower's verdict, once decided, and its phase never go back, and
//     it counts exactly the "Strings matched" lines.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "reference/digest.h"
#include "reference/log.h"

namespace {

using tarn::reference::LineKind;
using tarn::reference::LineSplitter;
using tarn::reference::LogFollower;
using tarn::reference::LogLine;
using tarn::reference::Verdict;

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

std::vector<std::string> split(const std::vector<std::string_view>& pieces, std::string* pending) {
  std::vector<std::string> lines;
  LineSplitter splitter;
  const auto on_line = [&](std::string_view l) { lines.emplace_back(l); };
  for (std::string_view p : pieces) splitter.feed(p, on_line);
  *pending = std::string(splitter.pending());
  splitter.finish(on_line);
  require(splitter.pending().empty(), "finish leaves a pending line");
  return lines;
}

// The line the device prints for these fields: %d as a signed 32-bit value
// (value, then size, then offset), %x in lowercase hex, %h the digest, %* nothing.
std::string render(const LogLine& line) {
  const std::string_view format = tarn::reference::kind_format(line.kind);
  const std::int64_t numbers[3] = {line.value, static_cast<std::int32_t>(line.size),
                                   static_cast<std::int32_t>(line.offset)};
  int count = 0;
  std::string out;
  char buf[32];
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out.push_back(format[i]);
      continue;
    }
    switch (format[++i]) {
      case 'd':
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(numbers[count++]));
        out += buf;
        break;
      case 'x':
        std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(numbers[count++]));
        out += buf;
        break;
      case 'h':
        out += tarn::reference::to_hex(line.digest);
        break;
      default:  // '*'
        break;
    }
  }
  return out;
}

bool same(const LogLine& a, const LogLine& b) {
  return a.kind == b.kind && a.value == b.value && a.size == b.size && a.offset == b.offset &&
         a.digest == b.digest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const size_t cut1 = size_t{data[0]} << 8 | data[1];
  const size_t cut2 = size_t{data[2]} << 8 | data[3];
  const std::string_view all(reinterpret_cast<const char*>(data) + 4, size - 4);

  std::string pending_whole, pending_cut;
  const std::vector<std::string> whole = split({all}, &pending_whole);
  const std::size_t a = std::min<std::size_t>(cut1, all.size());
  const std::size_t b = std::min<std::size_t>(std::max<std::size_t>(cut2, a), all.size());
  const std::vector<std::string> cut =
      split({all.substr(0, a), all.substr(a, b - a), all.substr(b)}, &pending_cut);
  require(whole == cut, "the cuts change the lines");
  require(pending_whole == pending_cut, "the cuts change the pending line");

  LogFollower follower;
  std::uint32_t matched = 0;
  for (const std::string& l : whole) {
    require(l.find('\n') == std::string::npos, "a line holds a line end");
    require(l.empty() || l.back() != '\r', "a line ends in \\r");
    const LogLine line = tarn::reference::classify_line(l);
    if (line.kind != LineKind::kUnknown) {
      require(!tarn::reference::kind_format(line.kind).empty(), "a kind without a pattern");
      require(same(tarn::reference::classify_line(render(line)), line),
              "a line written back from its fields reads differently");
    }
    if (line.kind == LineKind::kStringsMatched) ++matched;

    const Verdict verdict = follower.verdict();
    const LineKind decided_by = follower.decided_by();
    const auto phase = follower.phase();
    follower.accept(line);
    require(verdict == Verdict::kNone ||
                (follower.verdict() == verdict && follower.decided_by() == decided_by),
            "the verdict changed");
    require((follower.verdict() == Verdict::kNone) == (follower.decided_by() == LineKind::kUnknown),
            "a verdict without its deciding line");
    require(follower.phase() >= phase, "the phase went back");
  }
  require(follower.matched() == matched, "matched count differs from the matched lines");
  return 0;
}
