// The log checker (see check.h).
#include "tools/refdisc/check.h"

#include <algorithm>

namespace tarn::refdisc {
namespace {

using reference::Digest;
using reference::LineKind;
using reference::LogLine;
using reference::Section;

constexpr std::size_t kStrayListed = 10;
constexpr std::size_t kProblemsListed = 100;

struct Record {
  std::int32_t iteration = 0;
  std::size_t line = 0;
  Section printed;
  std::optional<Digest> disk{}, rand{};
  std::size_t disk_line = 0, rand_line = 0;
  LineKind outcome = LineKind::kUnknown;
  std::size_t outcome_line = 0;
};

std::string section_text(const Section& s) {
  return std::to_string(s.size) + " bytes at offset " + std::to_string(s.offset);
}

class Checker {
 public:
  void take(std::string_view text) {
    const LogLine line = reference::classify_line(text);
    ++report_.lines;
    if (line.kind == LineKind::kUnknown) {
      ++report_.stray_lines;
      if (report_.first_stray.size() < kStrayListed) report_.first_stray.push_back(report_.lines);
      return;
    }
    if (ended_ && line.kind != LineKind::kExitCalled) problem("a line of the test after the end of the run");
    const reference::Phase phase = follower_.phase();
    follower_.accept(line);
    if (reference::ends_run(line.kind)) ended_ = true;

    // Lines after an iteration line belong to that iteration.
    Record* rec = records_.empty() ? nullptr : &records_.back();
    switch (line.kind) {
      case LineKind::kIteration:
        records_.push_back(Record{.iteration = static_cast<std::int32_t>(line.value),
                                  .line = report_.lines,
                                  .printed = {static_cast<std::int32_t>(line.value), line.size, line.offset}});
        break;
      case LineKind::kDiskDigest:
        if (!rec || rec->disk) return problem("a disc digest outside its place in an iteration");
        rec->disk = line.digest;
        rec->disk_line = report_.lines;
        break;
      case LineKind::kRandDigest:
        if (!rec || rec->rand) return problem("a reference digest outside its place in an iteration");
        rec->rand = line.digest;
        rec->rand_line = report_.lines;
        break;
      case LineKind::kStringsMatched:
      case LineKind::kStringsDiffer:
        if (!rec || rec->outcome != LineKind::kUnknown) return problem("an outcome outside its place in an iteration");
        rec->outcome = line.kind;
        rec->outcome_line = report_.lines;
        break;
      default:
        if (reference::is_error_kind(line.kind)) {
          ErrorLine e{line.kind, report_.lines, line.value, -1, phase, {}};
          if (rec) {
            e.iteration = rec->iteration;
            e.section = rec->printed;
          }
          report_.errors.push_back(e);
        }
        break;
    }
  }

  CheckReport finish(const Digester& digester) {
    report_.test_log = follower_.seen_test_line();
    report_.verdict = follower_.verdict();
    report_.decided_by = follower_.decided_by();
    report_.complete = ended_;
    report_.iterations_seen = records_.size();
    evaluate(digester);
    if (report_.verdict == reference::Verdict::kPassed && records_.size() != reference::kIterations)
      report_.problems.push_back({0, "PASSED after " + std::to_string(records_.size()) + " iterations, not " +
                                         std::to_string(reference::kIterations)});
    return std::move(report_);
  }

 private:
  void problem(std::string text) {
    if (report_.problems.size() < kProblemsListed) report_.problems.push_back({report_.lines, std::move(text)});
  }

  void evaluate(const Digester& digester) {
    const auto& known = reference::test_sections();
    // Reference digests of the known sections of the iterations seen.
    std::vector<Section> wanted;
    for (const Record& r : records_)
      if (r.iteration >= 0 && r.iteration < reference::kIterations) wanted.push_back(known[r.iteration]);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    const std::vector<Digest> digests = digester ? digester(wanted) : reference::section_digests(wanted);
    std::vector<std::optional<Digest>> by_iteration(reference::kIterations);
    for (std::size_t k = 0; k < wanted.size(); ++k) by_iteration[wanted[k].iteration] = digests[k];

    for (std::size_t k = 0; k < records_.size(); ++k) {
      const Record& r = records_[k];
      const bool last = k + 1 == records_.size();
      std::optional<Mismatch> m = check_record(r, static_cast<std::int32_t>(k), last, by_iteration);
      if (m) {
        if (!report_.first_mismatch) report_.first_mismatch = std::move(m);
      } else if (r.outcome == LineKind::kStringsMatched) {
        ++report_.iterations_matched;
      }
    }
  }

  std::optional<Mismatch> check_record(const Record& r, std::int32_t index, bool last,
                                       const std::vector<std::optional<Digest>>& by_iteration) const {
    const auto& known = reference::test_sections();
    const Section expected = index < reference::kIterations ? known[index] : Section{index, 0, 0};
    auto mismatch = [&](std::size_t line, std::string check, std::string want, std::string got) {
      return Mismatch{index, line, expected, std::move(check), std::move(want), std::move(got)};
    };
    if (r.iteration != index)
      return mismatch(r.line, "iteration", std::to_string(index), std::to_string(r.iteration));
    if (index >= reference::kIterations)
      return mismatch(r.line, "iteration", "at most " + std::to_string(reference::kIterations - 1),
                      std::to_string(r.iteration));
    if (r.printed != expected) return mismatch(r.line, "section", section_text(expected), section_text(r.printed));
    // An iteration cut off by the end of an incomplete log is not a mismatch.
    if (!r.disk || !r.rand || r.outcome == LineKind::kUnknown) {
      if (last && !ended_) return std::nullopt;
      const char* what = !r.disk ? "Disk MD5 Sum" : !r.rand ? "Rand MD5 Sum" : "Strings matched or Strings differ";
      return mismatch(r.line, "missing", what, "nothing");
    }
    const Digest& ref = *by_iteration[index];
    if (*r.rand != ref) return mismatch(r.rand_line, "rand-digest", reference::to_hex(ref), reference::to_hex(*r.rand));
    if (*r.disk != ref) return mismatch(r.disk_line, "disk-digest", reference::to_hex(ref), reference::to_hex(*r.disk));
    const LineKind agreeing = *r.disk == *r.rand ? LineKind::kStringsMatched : LineKind::kStringsDiffer;
    if (r.outcome != agreeing)
      return mismatch(r.outcome_line, "outcome", std::string(reference::kind_format(agreeing)),
                      std::string(reference::kind_format(r.outcome)));
    return std::nullopt;
  }

  reference::LogFollower follower_;
  std::vector<Record> records_;
  CheckReport report_;
  bool ended_ = false;
};

}  // namespace

CheckReport check_log(std::string_view text, const Digester& digester) {
  Checker checker;
  reference::LineSplitter splitter;
  auto take = [&checker](std::string_view line) { checker.take(line); };
  splitter.feed(text, take);
  splitter.finish(take);
  return checker.finish(digester);
}

}  // namespace tarn::refdisc
