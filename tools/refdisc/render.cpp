// Text and JSON forms of the verify and check reports (see render.h).
#include "tools/refdisc/render.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "reference/log_grammar.h"

namespace tarn::refdisc {
namespace {

using reference::LineKind;
using reference::Phase;
using reference::Verdict;
using reference::verdict_name;

// Text lists are cut after this many entries; JSON carries all of them.
constexpr std::size_t kListed = 20;

// These words appear in the text report and as "phase" in the JSON, so rewording one changes both
// outputs.
std::string_view phase_name(Phase p) {
  switch (p) {
    case Phase::kStartup:
      return "start-up";
    case Phase::kDiscId:
      return "disc-id";
    case Phase::kStress:
      return "stress";
    default:
      return "after the end";
  }
}

// The kind's line for people: its pattern without the "any text" tail.
std::string message(LineKind kind) {
  std::string text(kind_format(kind));
  // Only the tail goes: a "%d" inside the pattern stays in the text as it is.
  if (text.ends_with("%*")) text.resize(text.size() - 2);
  return text;
}

// A negative iteration marks an error outside the numbered iterations, which has no section to
// show; the phase then names the place.
std::string where(const ErrorLine& e) {
  if (e.iteration >= 0)
    return fmt::format("iteration {} ({} bytes at offset {})", e.iteration, e.section.size,
                       e.section.offset);
  return e.phase == Phase::kDiscId ? "disc-ID read" : std::string(phase_name(e.phase));
}

// Any check name other than these three is titled "section", so a new kind of check needs its own
// line here to be told apart.
std::string check_title(const std::string& check) {
  if (check == "rand-digest") return "Rand MD5 Sum (the device's reference digest)";
  if (check == "disk-digest") return "Disk MD5 Sum (the data the drive returned)";
  if (check == "outcome") return "outcome line";
  return "section";
}

using reference::is_drive_error;

// Short nouns for the result line; a kind without a case falls back to its kind_name, so the text
// is never empty.
std::string_view error_noun(LineKind kind) {
  switch (kind) {
    case LineKind::kReadError:
      return "read error";
    case LineKind::kReadTimedOut:
      return "read timed out";
    case LineKind::kReadNotSent:
      return "read not sent";
    case LineKind::kReceiveError:
      return "receive error";
    case LineKind::kUnknownCallback:
      return "unknown callback value";
    case LineKind::kTimerError:
      return "timer error";
    default:
      return kind_name(kind);
  }
}

// The plural is a plain s, added for zero as well: "0 bytes", "1 byte", "2 bytes". Pass only nouns
// that form it that way.
std::string count_of(std::size_t n, std::string_view what) {
  return fmt::format("{} {}{}", n, what, n == 1 ? "" : "s");
}

// "3 drive errors: read error at iterations 3, 9; read timed out at
// iteration 12", for a run that ended PASSED with error lines.
std::string error_summary(const CheckReport& r) {
  std::size_t drive = 0, other = 0;
  // Every kind that is_drive_error rejects is added to the second sum, which is worded as timer
  // errors below.
  for (const auto& [kind, count] : r.error_counts) (is_drive_error(kind) ? drive : other) += count;
  std::string out;
  if (drive) out += count_of(drive, "drive error");
  if (drive && other) out += " and ";
  if (other) out += count_of(other, "timer error");
  // Per kind, in the order each first appears, the iterations it occurred in.
  std::vector<LineKind> order;
  // The map sorts by kind, so `order` keeps the sequence of first appearance separately.
  std::map<LineKind, std::vector<std::int32_t>> iterations;
  for (const ErrorLine& e : r.errors) {
    auto& list = iterations[e.kind];
    if (list.empty()) order.push_back(e.kind);
    // Several errors in a row from one iteration are listed once: iterations 3, 3, 9 give "3, 9".
    // The totals above still count all three.
    if (list.empty() || list.back() != e.iteration) list.push_back(e.iteration);
  }
  std::string_view sep = ": ";
  for (LineKind kind : order) {
    const auto& list = iterations[kind];
    // Singular or plural follows the number of listed iterations, not of errors: two read errors
    // in iteration 3 read "2 drive errors: read error at iteration 3".
    out += fmt::format("{}{} at iteration{} ", sep, error_noun(kind), list.size() == 1 ? "" : "s");
    for (std::size_t k = 0; k < list.size() && k < kListed; ++k)
      out += fmt::format("{}{}", k ? ", " : "",
                         list[k] < 0 ? std::string("start-up") : std::to_string(list[k]));
    if (list.size() > kListed) out += fmt::format(" and {} more", list.size() - kListed);
    sep = "; ";
  }
  return out;
}

// The order of the tests matters: a violation outranks everything else, and a line that is too
// long means the input is no log at all rather than a log that was altered. Text and JSON both
// take their word from here, so they cannot disagree.
std::string_view result_name(const CheckReport& r) {
  if (r.violation) return r.violation->too_long ? "not-a-log" : "not-genuine";
  if (!r.test_log) return "not-a-log";
  if (r.passed()) return "pass";
  if (r.passed_with_errors()) return "pass-with-drive-errors";
  return r.complete ? "fail" : "incomplete";
}

// The result word as the text's result line shows it: the JSON's value in
// capitals, "not-a-log" as "NOT A LOG".
std::string shout(std::string_view name) {
  std::string out(name);
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : out)
    c = c == '-' ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Builds the report in order: what was compared, a short dump, the differences, the bytes past the
// compared part, and last the result line. Parts that do not apply are left out, so only the first
// and last lines are always there.
std::string verify_text(const std::string& path, const VerifyReport& r) {
  std::string out = fmt::format("{}: {}; bytes 0 to {} compared with the reference stream\n", path,
                                count_of(r.size, "byte"), r.compared - 1);
  if (r.short_dump())
    out += fmt::format("short: the dump has {}, {} are compared ({} missing)\n",
                       count_of(r.size, "byte"), r.compared, r.compared - r.size);
  if (const auto& d = r.first_difference) {
    out += fmt::format(
        "differs: first at byte {} (0x{:x}, sector {}): expected 0x{:02x}, found 0x{:02x}\n",
        d->offset, d->offset, d->offset / kSectorSize, d->expected, d->found);
    out += fmt::format("{} in {} of {} bytes, {}:\n", count_of(r.differing_bytes, "differing byte"),
                       count_of(r.differing_sectors, "sector"), kSectorSize,
                       count_of(r.ranges.size(), "range"));
    // The end of the bytes that were really compared. It clips the last sector of a range: with
    // 100-byte sectors and an end of 250, sector 2 is shown as bytes 200-249, not 200-299.
    const std::uint64_t end = std::min(r.size, r.compared);
    for (std::size_t k = 0; k < r.ranges.size() && k < kListed; ++k) {
      const SectorRange& s = r.ranges[k];
      // Both ends of a range are inclusive, so sectors 5-5 count as one.
      const std::uint64_t count = s.last - s.first + 1;
      out += fmt::format("  sectors {}-{} ({}, bytes {}-{})\n", s.first, s.last,
                         count_of(count, "sector"), s.first * kSectorSize,
                         std::min(end, (s.last + 1) * kSectorSize) - 1);
    }
    if (r.ranges.size() > kListed)
      out += fmt::format("  ... and {} more\n", count_of(r.ranges.size() - kListed, "range"));
  }
  // What lies past the compared bytes never decides the result.
  if (r.past_bytes()) {
    // The number shown is the last compared byte; the first one past it is at offset r.compared.
    out += fmt::format("past byte {}: {} not compared (information only)", r.compared - 1,
                       count_of(r.past_bytes(), "more byte"));
    if (const auto& d = r.past_first_difference)
      out += fmt::format(", {} of them {} from the reference stream, the first at byte {}",
                         r.past_differing_bytes, r.past_differing_bytes == 1 ? "differs" : "differ",
                         d->offset);
    else
      out += ", all as in the reference stream";
    out += "\n";
  }
  out += "result: " + shout(result_name(r.result()));
  // A short dump can also differ, so the addition is made only when no difference was found.
  if (r.result() == VerifyResult::kShort && !r.first_difference) out += ", what there is matches";
  out += "\n";
  return out;
}

nlohmann::json verify_json(const std::string& path, const VerifyReport& r) {
  // An absent difference becomes null instead of a missing key, so the shape of the object stays
  // the same.
  const auto difference = [](const std::optional<Difference>& d) {
    if (!d) return nlohmann::json(nullptr);
    return nlohmann::json{{"offset", d->offset}, {"expected", d->expected}, {"found", d->found}};
  };
  nlohmann::json j = {
      {"image", path},
      {"size", r.size},
      {"bytes_needed", reference::kBytesNeeded},
      {"compared", r.compared},
      {"short", r.short_dump()},
      {"passed", r.matches()},
      {"result", result_name(r.result())},
      {"differing_bytes", r.differing_bytes},
      {"differing_sectors", r.differing_sectors},
      {"sector_size", kSectorSize},
      {"first_difference", difference(r.first_difference)},
      {"ranges", nlohmann::json::array()},
      {"past",
       {{"bytes", r.past_bytes()},
        {"differing_bytes", r.past_differing_bytes},
        {"first_difference", difference(r.past_first_difference)}}},
  };
  // Inclusive sector numbers, as in the text; a range of one sector has equal first and last.
  for (const SectorRange& s : r.ranges)
    j["ranges"].push_back({{"first", s.first}, {"last", s.last}});
  return j;
}

// Inputs that are not logs of the test return early with two lines; all others get the full
// report. allow_drive_errors changes only the wording of the last line, never the result word.
std::string check_text(const std::string& path, const CheckReport& r, bool allow_drive_errors) {
  const std::string result = "result: " + shout(result_name(r));
  if (r.violation && r.violation->too_long)
    return fmt::format(
        "{}: not a log of the read-stress test: line {} is longer than {} bytes (\"{}\")\n{}\n",
        path, r.violation->line, kMaxLineBytes, r.violation->found, result);
  // With a violation present the report goes on instead, so that the offending line is shown.
  if (!r.test_log && !r.violation)
    return fmt::format("{}: not a log of the read-stress test ({}, none of the test)\n{}\n", path,
                       count_of(r.lines, "line"), result);
  std::string out = fmt::format("{}: {}\n", path, count_of(r.lines, "line"));
  // A violation does not end the report: the iterations, errors and verdict gathered are still
  // printed below.
  if (const auto& v = r.violation) {
    out += fmt::format("not a genuine log of the test: line {}: \"{}\"\n  expected {}\n", v->line,
                       v->found, v->expected);
  }
  out += fmt::format("iterations: {} seen, {} matched\n", r.iterations_seen, r.iterations_matched);
  if (const auto& m = r.first_mismatch) {
    out += fmt::format("first mismatch: iteration {} ({} bytes at offset {}), line {}: {}\n",
                       m->iteration, m->section.size, m->section.offset, m->line,
                       check_title(m->check));
    out += fmt::format("  expected {}\n  found    {}\n", m->expected, m->found);
  } else {
    out += "first mismatch: none\n";
  }

  // Errors grouped by kind, in the order each kind first appears.
  std::vector<LineKind> order;
  // The pointers refer to elements of r.errors, which outlives this map and is not changed here.
  std::map<LineKind, std::vector<const ErrorLine*>> by_kind;
  for (const ErrorLine& e : r.errors) {
    // The lookup creates an empty list for a new kind, which is what marks its first appearance;
    // the push must come after the test.
    if (by_kind[e.kind].empty()) order.push_back(e.kind);
    by_kind[e.kind].push_back(&e);
  }
  out += r.errors_total == 0 ? "errors: none\n" : fmt::format("errors: {}\n", r.errors_total);
  for (LineKind kind : order) {
    const auto& list = by_kind[kind];
    // at() throws for a missing key, so each kind found in r.errors must also have an entry in
    // r.error_counts.
    out +=
        fmt::format("  {} \"{}\": {}\n", kind_name(kind), message(kind), r.error_counts.at(kind));
    for (std::size_t k = 0; k < list.size() && k < kListed; ++k) {
      const ErrorLine& e = *list[k];
      out += fmt::format("    line {}: {}", e.line, where(e));
      // A value is shown only where the line carries one: in hex for an unknown callback, in
      // decimal for a pattern with "%d".
      if (kind == LineKind::kUnknownCallback)
        out += fmt::format(", value 0x{:x}", e.value);
      else if (kind_format(kind).find("%d") != std::string_view::npos)
        out += fmt::format(", value {}", e.value);
      out += "\n";
    }
    // The remainder is taken from the count of the kind: 25 errors give "... and 5 more".
    if (r.error_counts.at(kind) > kListed)
      out += fmt::format("    ... and {} more\n", r.error_counts.at(kind) - kListed);
  }

  if (r.stray_lines) {
    std::string lines;
    for (std::size_t n : r.first_stray) lines += (lines.empty() ? "" : ", ") + std::to_string(n);
    out += fmt::format("stray lines: {} (line {}{})\n", r.stray_lines, lines,
                       r.stray_lines > r.first_stray.size() ? ", ..." : "");
  }
  out += fmt::format("complete: {}\n", r.complete ? "yes" : "no, the log ends before the run does");
  out += fmt::format("verdict: {}", verdict_name(r.verdict));
  // decided_by is used only when there is a verdict; the JSON gives null for it under the same
  // condition.
  if (r.verdict != Verdict::kNone) out += fmt::format(" (\"{}\")", message(r.decided_by));
  out += "\n";
  out += result;
  // The cases follow the order of result_name, so the explanation fits the word before it. A
  // complete run that failed matches none of them and gets the bare word.
  if (r.violation)
    out += fmt::format(", line {} is not one the program prints there", r.violation->line);
  else if (r.passed())
    out += ", a complete passing run";
  else if (r.passed_with_errors())
    out += fmt::format("{}, {}", allow_drive_errors ? " (allowed)" : "", error_summary(r));
  else if (!r.complete)
    out += ", the log ends before the run does";
  out += "\n";
  return out;
}

// Has no early return, unlike the text: input that is not a log gets the same top-level keys, with
// null or empty values where nothing was found. The error lists are written whole.
nlohmann::json check_json(const std::string& path, const CheckReport& r, bool allow_drive_errors) {
  nlohmann::json j = {
      {"log", path},
      {"lines", r.lines},
      {"test_log", r.test_log},
      {"genuine", r.test_log && !r.violation},
      {"violation", nullptr},
      {"iterations_seen", r.iterations_seen},
      {"iterations_matched", r.iterations_matched},
      {"first_mismatch", nullptr},
      {"errors", nlohmann::json::array()},
      {"errors_total", r.errors_total},
      {"errors_by_kind", nlohmann::json::object()},
      {"drive_errors", nlohmann::json::array()},
      {"stray_lines", r.stray_lines},
      {"first_stray_lines", r.first_stray},
      {"problems", nlohmann::json::array()},
      {"complete", r.complete},
      {"verdict", verdict_name(r.verdict)},
      {"decided_by", r.verdict == Verdict::kNone ? nlohmann::json(nullptr)
                                                 : nlohmann::json(kind_name(r.decided_by))},
      {"passed", r.passed()},
      {"result", result_name(r)},
      {"drive_errors_allowed", allow_drive_errors},
  };
  if (const auto& v = r.violation) {
    j["violation"] = {{"line", v->line},
                      {"expected", v->expected},
                      {"found", v->found},
                      {"too_long", v->too_long}};
    // The violation is repeated here as a line number and a sentence, for readers that only want
    // the problems.
    j["problems"].push_back({{"line", v->line}, {"text", "expected " + v->expected}});
  }
  if (const auto& m = r.first_mismatch)
    j["first_mismatch"] = {{"iteration", m->iteration}, {"line", m->line},
                           {"size", m->section.size},   {"offset", m->section.offset},
                           {"check", m->check},         {"expected", m->expected},
                           {"found", m->found}};
  for (const ErrorLine& e : r.errors) {
    nlohmann::json x = {{"kind", kind_name(e.kind)},
                        {"line", e.line},
                        {"phase", phase_name(e.phase)},
                        {"value", e.value}};
    // Outside the iterations this is null, and the size and offset keys are left out, so a reader
    // must test iteration before using them.
    x["iteration"] = e.iteration >= 0 ? nlohmann::json(e.iteration) : nlohmann::json(nullptr);
    if (e.iteration >= 0) {
      x["size"] = e.section.size;
      x["offset"] = e.section.offset;
    }
    j["errors"].push_back(x);
    // Drive errors appear in both lists; this one is a shorter form of entries already in
    // "errors", so the two must not be added up.
    if (is_drive_error(e.kind))
      j["drive_errors"].push_back(
          {{"kind", kind_name(e.kind)}, {"line", e.line}, {"iteration", x["iteration"]}});
  }
  // A kind without an entry in error_counts gets no key, so a reader should take a missing key as
  // zero.
  for (const auto& [kind, count] : r.error_counts)
    j["errors_by_kind"][std::string(kind_name(kind))] = count;
  return j;
}

}  // namespace tarn::refdisc
