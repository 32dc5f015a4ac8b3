// See profile_output.h.
#include "sim/emu/profile_output.h"

#include <fmt/format.h>

#include <algorithm>

#include "hostio/message.h"
#include "hostio/output_file.h"

namespace tarn::emu {
namespace {

// Through the shared output helper: a unique temporary file renamed into
// place, only over a regular file that is no input of the run.
Result<void> write_file(const std::string& path, const std::string& text) {
  hostio::AtomicOutput out;
  Result<void> done = out.begin(path, "'" + hostio::excerpt(path) + "'");
  if (done) done = out.write_all(text);
  if (done) done = out.commit(/*replace=*/true, /*sync=*/false);
  return done;
}

std::string xml_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A warm colour that depends only on the name, so a function keeps its colour
// from one picture to the next.
std::string colour(std::string_view name) {
  uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ uint8_t(c)) * 16777619u;
  return fmt::format("rgb({},{},{})", 205 + h % 50, 80 + (h >> 8) % 130, (h >> 16) % 55);
}

constexpr double kWidth = 1200, kRow = 16, kTop = 40, kBottom = 10, kMinBox = 0.2;
constexpr double kCharWidth = 7;  // at font-size 12, monospace

}  // namespace

Result<void> write_collapsed(const std::string& path, const Profile& profile) {
  std::string text;
  for (const std::string& line : profile.collapsed()) text += line + "\n";
  return write_file(path, text);
}

std::string flame_graph_svg(const Profile& profile, const std::string& title) {
  const auto& nodes = profile.nodes();
  const std::vector<uint64_t> sum = profile.subtree_counts();
  const uint64_t total = sum[0];
  uint32_t max_depth = 0;
  for (const auto& n : nodes) max_depth = std::max(max_depth, n.depth);
  const double height = kTop + kRow * max_depth + kBottom;
  const double scale = total ? kWidth / double(total) : 0;

  std::string svg = fmt::format(
      "<?xml version=\"1.0\" standalone=\"no\"?>\n"
      "<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" "
      "viewBox=\"0 0 {0} {1}\" font-family=\"monospace\" font-size=\"12\">\n"
      "<rect width=\"100%\" height=\"100%\" fill=\"#fdfdf6\"/>\n"
      "<text x=\"{2}\" y=\"20\" text-anchor=\"middle\" font-size=\"15\">{3}</text>\n"
      "<text x=\"{2}\" y=\"34\" text-anchor=\"middle\">{4} instructions</text>\n",
      kWidth, height, kWidth / 2, xml_escape(title), total);

  // Depth first from the root; children left to right by name for a stable
  // picture.
  struct Item {
    uint32_t node;
    double x;
  };
  std::vector<Item> stack{{0, 0}};
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    const auto& node = nodes[item.node];
    const double w = double(sum[item.node]) * scale;
    if (item.node != 0 && w >= kMinBox) {
      const std::string name = profile.frame_name(item.node);
      const double y = height - kBottom - kRow * node.depth;
      svg += fmt::format(
          "<g><title>{} ({} instructions, {:.2f}%; {} in itself, {} calls)</title>"
          "<rect x=\"{:.2f}\" y=\"{:.1f}\" width=\"{:.2f}\" height=\"{}\" fill=\"{}\" rx=\"2\"/>",
          xml_escape(profile.path(item.node)), sum[item.node],
          100.0 * double(sum[item.node]) / double(total), node.self, node.calls, item.x, y, w,
          kRow - 1, colour(name));
      const size_t fit = size_t(std::max(0.0, (w - 6) / kCharWidth));
      if (fit >= 3) {
        std::string label = name.size() <= fit ? name : name.substr(0, fit - 2) + "..";
        svg += fmt::format("<text x=\"{:.2f}\" y=\"{:.1f}\">{}</text>", item.x + 3, y + kRow - 4,
                           xml_escape(label));
      }
      svg += "</g>\n";
    }
    if (w < kMinBox && item.node != 0) continue;
    std::vector<uint32_t> kids = node.children;
    std::sort(kids.begin(), kids.end(), [&](uint32_t a, uint32_t b) {
      return profile.frame_name(a) < profile.frame_name(b);
    });
    double x = item.x;
    std::vector<Item> next;
    for (uint32_t k : kids) {
      next.push_back({k, x});
      x += double(sum[k]) * scale;
    }
    stack.insert(stack.end(), next.rbegin(), next.rend());
  }
  svg += "</svg>\n";
  return svg;
}

Result<void> write_flame_graph(const std::string& path, const Profile& profile,
                               const std::string& title) {
  return write_file(path, flame_graph_svg(profile, title));
}

}  // namespace tarn::emu
