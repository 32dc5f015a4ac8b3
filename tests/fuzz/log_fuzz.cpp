// Fuzz target: the console-log reader (splitter, classifier, follower) and
// the log checker with the program's grammar.
//
// Two kinds of input, told apart by the first byte:
//   - 0xED, then edits of the genuine log of a complete passing run (below):
//     each edit is an operation byte, a line index (3 bytes, taken modulo the
//     number of lines) and, for the operations that insert text, a length
//     byte and that many bytes;
//   - anything else: two cut positions (2 bytes each), then the text.
// Checked on the text:
//   - fed whole and fed in three pieces at the cuts, the splitter gives the
//     same lines and the same pending line, the checker the same report; no
//     line holds "\n" or ends in "\r";
//   - a classified line, written back from its kind's pattern and fields in
//     the device's own form, classifies to the same kind and fields;
//   - the follower's verdict, once decided, and its phase never go back, and
//     it counts exactly the "Strings matched" lines;
//   - the checker passes the text exactly when it is a genuine passing log,
//     judged independently of the grammar: its lines of the test, in order,
//     are those of the synthesised passing log (an "exit(0) called" may
//     follow), and no line is longer than the checker reads.
// The checker works with cheap stand-in digests (those of the synthesised
// log), so a full log is checked in milliseconds.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reference/digest.h"
#include "reference/log.h"
#include "reference/log_synth.h"
#include "reference/sections.h"
#include "tools/refdisc/check.h"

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

// Stand-in digest of a section: the MD5 of its size and offset.
tarn::reference::Digest fake_digest(const tarn::reference::Section& s) {
  const std::uint32_t words[2] = {s.size, s.offset};
  return tarn::reference::md5_of({reinterpret_cast<const std::uint8_t*>(words), sizeof words});
}

const std::vector<tarn::reference::Digest>& fake_digests() {
  static const std::vector<tarn::reference::Digest> all = [] {
    std::vector<tarn::reference::Digest> d;
    for (const auto& s : tarn::reference::test_sections()) d.push_back(fake_digest(s));
    return d;
  }();
  return all;
}

std::vector<tarn::reference::Digest> digester(std::span<const tarn::reference::Section> sections) {
  std::vector<tarn::reference::Digest> out;
  for (const auto& s : sections) out.push_back(fake_digest(s));
  return out;
}

// The genuine log of a complete passing run, with the stand-in digests.
const std::string& genuine_log() {
  static const std::string log = tarn::reference::synthesize_log({}, fake_digests());
  return log;
}

// Lines cut at "\n" only, trailing "\r"s dropped; the last one even without
// a line end (and dropped if empty).
std::vector<std::string_view> plain_lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (end < text.size() || !line.empty()) out.push_back(line);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return out;
}

// Whether `text` is a genuine log of a complete passing run, judged without
// the grammar: its lines of the test are those of the synthesised log.
bool is_genuine_pass(std::string_view text) {
  static const std::vector<std::string_view> want = plain_lines(genuine_log());
  std::size_t next = 0;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (end - start > tarn::refdisc::kMaxLineBytes) return false;
    start = end + 1;
  }
  for (std::string_view line : plain_lines(text)) {
    if (next < want.size() && line == want[next]) {
      ++next;
    } else if (next == want.size() && line == "exit(0) called") {
      next = want.size() + 1;
    } else if (tarn::reference::classify_line(line).kind != LineKind::kUnknown) {
      return false;
    }
  }
  return next >= want.size();
}

std::uint32_t take(const uint8_t*& data, std::size_t& size, std::size_t bytes) {
  std::uint32_t v = 0;
  for (; bytes && size; --bytes, --size) v = v << 8 | *data++;
  return v;
}

// The genuine log with the input's edits applied.
std::string edited_log(const uint8_t* data, std::size_t size) {
  static const std::vector<std::string_view> genuine = plain_lines(genuine_log());
  std::vector<std::string_view> lines = genuine;
  std::deque<std::string> texts;  // the lines the edits made
  for (int edits = 0; size >= 4 && edits < 16; ++edits) {
    const std::uint32_t op = take(data, size, 1) % 6;
    const std::size_t at = take(data, size, 3) % (lines.size() + 1);
    std::string_view text;
    if (op >= 3) {
      const std::size_t n = std::min<std::size_t>(take(data, size, 1), size);
      text = std::string_view(reinterpret_cast<const char*>(data), n);
      data += n;
      size -= n;
    }
    const bool on_line = at < lines.size();
    const auto where = lines.begin() + static_cast<std::ptrdiff_t>(at);
    switch (op) {
      case 0:  // drop the line
        if (on_line) lines.erase(where);
        break;
      case 1:  // repeat it
        if (on_line) lines.insert(where, *where);
        break;
      case 2:  // swap it with the next one
        if (at + 1 < lines.size()) std::swap(lines[at], lines[at + 1]);
        break;
      case 3:  // insert text before it
        lines.insert(where, text);
        break;
      case 4:  // replace it
        if (on_line) *where = text;
        break;
      default:  // append text to it
        if (on_line) *where = texts.emplace_back(std::string(*where) + std::string(text));
        break;
    }
  }
  std::string out;
  out.reserve(genuine_log().size() + 4096);
  for (std::string_view l : lines) out.append(l).push_back('\n');
  return out;
}

tarn::refdisc::CheckReport check_in_pieces(const std::vector<std::string_view>& pieces) {
  tarn::refdisc::LogChecker checker(digester);
  for (std::string_view p : pieces)
    if (!checker.feed(p)) break;
  return checker.finish();
}

// The checker's verdict against the independent judgement, and (for the
// short texts; the edited full logs are cut by the splitter test already)
// the same report whole and in pieces.
void check_checker(std::string_view text, std::size_t a, std::size_t b, bool cut_too = true) {
  const tarn::refdisc::CheckReport whole = check_in_pieces({text});
  const tarn::refdisc::CheckReport cut =
      cut_too ? check_in_pieces({text.substr(0, a), text.substr(a, b - a), text.substr(b)}) : whole;
  require(whole.status() == cut.status() && whole.lines == cut.lines &&
              whole.violation.has_value() == cut.violation.has_value() &&
              (!whole.violation || whole.violation->line == cut.violation->line) &&
              whole.iterations_matched == cut.iterations_matched &&
              whole.errors_total == cut.errors_total,
          "the checker's report depends on how the text is cut");
  const int status = whole.status();
  require(status == 0 || status == 1 || status == 65, "an exit status the checker does not give");
  require((status == 0) == is_genuine_pass(text),
          "the checker passes what is not a genuine passing log, or fails one");
  require(whole.violation ||
              whole.iterations_seen <= static_cast<std::size_t>(tarn::reference::kIterations),
          "more iterations than the program runs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 1 && data[0] == 0xED) {
    const std::string log = edited_log(data + 1, size - 1);
    check_checker(log, log.size() / 3, log.size() / 3 * 2, false);
    return 0;
  }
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
  check_checker(all, a, b);
  return 0;
}
