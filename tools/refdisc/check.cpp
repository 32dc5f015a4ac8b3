// The log checker (see check.h).
#include "tools/refdisc/check.h"

#include <algorithm>

#include "tools/refdisc/terminal_text.h"

namespace tarn::refdisc {
namespace {

using reference::Digest;
using reference::LineKind;
using reference::LogLine;
using reference::Section;

// Turns console text that arrives in arbitrary pieces into a CheckReport. feed() joins the pieces
// into lines and hands them to take(), which classifies each one, puts it to the grammar and then
// the follower, and files it under the newest Record or in the error list. finish() takes an
// unterminated last line, copies the conclusions of follower and grammar, and has evaluate()
// compare the records with reference digests. After the first violation, lines are only counted,
// so evaluate() works on the records gathered before it.
constexpr std::size_t kStrayListed = 10;
constexpr std::size_t kShownBytes = 80;  // of an offending line in a report

// One iteration as the log printed it, with line numbers for a mismatch to point to. While outcome
// is kUnknown the iteration is unfinished and its digests may still be zero defaults.
struct Record {
  std::int32_t iteration = 0;
  std::size_t line = 0;
  Section printed;
  Digest disk{}, rand{};
  std::size_t disk_line = 0, rand_line = 0;
  LineKind outcome = LineKind::kUnknown;
  std::size_t outcome_line = 0;
};

std::string section_text(const Section& s) {
  return std::to_string(s.size) + " bytes at offset " + std::to_string(s.offset);
}

// A line of the log for a report: at most kShownBytes, control characters
// and bytes beyond ASCII escaped, so that no input reaches the terminal raw.
std::string shown(std::string_view text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    // The limit counts input bytes, not output: 80 escaped bytes give 320 characters, then the
    // dots. A text of exactly 80 bytes gets no dots.
    if (k == kShownBytes) return out + "...";
    const auto c = static_cast<unsigned char>(text[k]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

class LogChecker::Impl {
 public:
  explicit Impl(Digester digester) : digester_(std::move(digester)) {}

  bool feed(std::string_view text) {
    if (too_long_) return false;
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;
         text.remove_prefix(end + 1)) {
      // Tested before appending, so pending_ never outgrows kMaxLineBytes. The line feed is not
      // counted: 65,530 pending bytes plus 6 pass, plus 7 are refused.
      if (pending_.size() + end > kMaxLineBytes) return refuse_long_line(text);
      if (pending_.empty()) {
        take(text.substr(0, end));
      } else {
        pending_.append(text.data(), end);
        take(pending_);
        pending_.clear();
      }
    }
    if (pending_.size() + text.size() > kMaxLineBytes) return refuse_long_line(text);
    pending_.append(text);
    return true;
  }

  CheckReport finish() {
    if (!too_long_) {
      // A last line without a line feed still counts, but an empty rest, or one of carriage
      // returns alone, does not: "a\nb" has two lines, "a\n" has one.
      std::string_view rest = pending_;
      while (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
      if (!rest.empty()) take(rest);
    }
    report_.test_log = follower_.seen_test_line();
    report_.verdict = follower_.verdict();
    report_.decided_by = follower_.decided_by();
    report_.complete = grammar_.ended();
    report_.iterations_seen = records_.size();
    evaluate();
    // Moves the report out, so finish() is for one call per checker.
    return std::move(report_);
  }

 private:
  // `start` is the beginning of the line that is too long.
  bool refuse_long_line(std::string_view start) {
    too_long_ = true;
    // An earlier violation stays, as the report holds the first. The number is lines + 1 because
    // this line never reached take(); one byte beyond kShownBytes is passed so that shown()
    // notices the cut.
    if (!report_.violation) {
      const std::string_view pending = pending_;
      const std::string_view line = pending.empty() ? start : pending;
      report_.violation = Violation{report_.lines + 1,
                                    "a line of at most " + std::to_string(kMaxLineBytes) + " bytes",
                                    shown(line.substr(0, kShownBytes + 1)), true};
    }
    return false;
  }

  void take(std::string_view text) {
    while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    // A terminal capture: the line as it was seen on the screen.
    std::string seen;
    if (has_terminal_control(text)) {
      seen = terminal_text(text);
      // text now views seen, which is declared outside this block because the view is used until
      // the end of take().
      text = seen;
    }
    const LogLine line = reference::classify_line(text);
    ++report_.lines;
    if (line.kind == LineKind::kUnknown) {
      ++report_.stray_lines;
      if (report_.first_stray.size() < kStrayListed) report_.first_stray.push_back(report_.lines);
      return;
    }
    // Once the log is known not to be the program's, its lines mean nothing.
    if (report_.violation) return;
    // Stray lines have returned by now, so they cannot upset the order the grammar expects. A
    // refused line does not reach the follower and so has no effect on the verdict.
    if (auto accepted = grammar_.accept(line, text); !accepted) {
      report_.violation =
          Violation{report_.lines, std::move(accepted.error().expected), shown(text)};
      return;
    }
    // Read before the follower sees the line, so an error is filed under the phase it came in,
    // even if the line changes the phase.
    const reference::Phase phase = follower_.phase();
    follower_.accept(line);

    // The grammar keeps every line of an iteration after its iteration line.
    Record* rec = records_.empty() ? nullptr : &records_.back();
    switch (line.kind) {
      case LineKind::kIteration:
        records_.push_back(
            Record{.iteration = static_cast<std::int32_t>(line.value),
                   .line = report_.lines,
                   .printed = {static_cast<std::int32_t>(line.value), line.size, line.offset}});
        break;
      case LineKind::kDiskDigest:
        rec->disk = line.digest;
        rec->disk_line = report_.lines;
        break;
      case LineKind::kRandDigest:
        rec->rand = line.digest;
        rec->rand_line = report_.lines;
        break;
      case LineKind::kStringsMatched:
      case LineKind::kStringsDiffer:
        rec->outcome = line.kind;
        rec->outcome_line = report_.lines;
        break;
      default:
        if (reference::is_error_kind(line.kind)) {
          ++report_.errors_total;
          ++report_.error_counts[line.kind];
          if (report_.errors.size() < CheckReport::kErrorsKept) {
            ErrorLine e{line.kind, report_.lines, line.value, -1, phase, {}};
            if (rec && phase == reference::Phase::kStress) {
              e.iteration = rec->iteration;
              e.section = reference::test_sections()[rec->iteration];
            }
            report_.errors.push_back(e);
          }
        }
        break;
    }
  }

  void evaluate() {
    const auto& known = reference::test_sections();
    // Reference digests of the known sections of the iterations seen (the
    // grammar numbers them 0, 1, ... up to 9999 at most).
    std::vector<Section> wanted;
    for (const Record& r : records_)
      if (r.outcome != LineKind::kUnknown) wanted.push_back(known[r.iteration]);
    // The digester gets a sorted list without duplicates, so digests[k] belongs to wanted[k], not
    // to records_[k]; by_iteration leads back through the iteration number.
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    const std::vector<Digest> digests =
        digester_ ? digester_(wanted) : reference::section_digests(wanted);
    std::vector<std::optional<Digest>> by_iteration(reference::kIterations);
    for (std::size_t k = 0; k < wanted.size(); ++k) by_iteration[wanted[k].iteration] = digests[k];

    for (const Record& r : records_) {
      std::optional<Mismatch> m = check_record(r, by_iteration);
      if (m) {
        if (!report_.first_mismatch) report_.first_mismatch = std::move(m);
      } else if (r.outcome == LineKind::kStringsMatched) {
        ++report_.iterations_matched;
      }
    }
  }

  std::optional<Mismatch> check_record(
      const Record& r, const std::vector<std::optional<Digest>>& by_iteration) const {
    const Section& expected = reference::test_sections()[r.iteration];
    auto mismatch = [&](std::size_t line, std::string check, std::string want, std::string got) {
      return Mismatch{r.iteration,     line,          expected, std::move(check),
                      std::move(want), std::move(got)};
    };
    // Comes before the outcome test, so a wrong size or offset is reported even for an unfinished
    // iteration.
    if (r.printed != expected)
      return mismatch(r.line, "section", section_text(expected), section_text(r.printed));
    // An iteration cut off by the end of the log (or by a line out of place) is not a mismatch.
    if (r.outcome == LineKind::kUnknown) return std::nullopt;
    // evaluate() sets this entry only for records with an outcome, which is why the return above
    // must come first.
    const Digest& ref = *by_iteration[r.iteration];
    if (r.rand != ref)
      return mismatch(r.rand_line, "rand-digest", reference::to_hex(ref),
                      reference::to_hex(r.rand));
    if (r.disk != ref)
      return mismatch(r.disk_line, "disk-digest", reference::to_hex(ref),
                      reference::to_hex(r.disk));
    // Both digests equal ref by now, so the agreeing line is kStringsMatched, and a log that
    // printed kStringsDiffer here is the mismatch.
    const LineKind agreeing =
        r.disk == r.rand ? LineKind::kStringsMatched : LineKind::kStringsDiffer;
    if (r.outcome != agreeing)
      return mismatch(r.outcome_line, "outcome", std::string(reference::kind_format(agreeing)),
                      std::string(reference::kind_format(r.outcome)));
    return std::nullopt;
  }

  Digester digester_;
  reference::LogGrammar grammar_;
  reference::LogFollower follower_;
  std::vector<Record> records_;
  CheckReport report_;
  std::string pending_;
  bool too_long_ = false;
};

LogChecker::LogChecker(Digester digester) : impl_(std::make_unique<Impl>(std::move(digester))) {}
// Defined here, where Impl is complete, as unique_ptr needs that to delete it.
LogChecker::~LogChecker() = default;
bool LogChecker::feed(std::string_view text) { return impl_->feed(text); }
CheckReport LogChecker::finish() { return impl_->finish(); }

// feed()'s result can be ignored: after a refused line finish() still returns the report with its
// violation.
CheckReport check_log(std::string_view text, const Digester& digester) {
  LogChecker checker(digester);
  checker.feed(text);
  return checker.finish();
}

}  // namespace tarn::refdisc
