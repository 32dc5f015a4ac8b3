// The flame graph of a profile as an SVG picture that works as the flame
// graphs engineers know: a box per call path, as wide as its share of the
// run's instructions, callers below callees, every path drawn however narrow.
// Each box carries its function, start, count and depth as data; the script
// inside zooms on a click (the box fills the width, its callees scale with
// it, its callers stay as a strip below), searches by regular expression
// (matching boxes turn purple and the share of instructions they hold is
// shown), fits each label to its box and shows the path and counts of the
// box under the pointer in full. Without the script the picture is the same
// static graph with cut labels and the counts in tooltips.
#include <fmt/format.h>

#include <algorithm>

#include "sim/emu/profile_output.h"

namespace tarn::emu {
namespace {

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
  for (char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return fmt::format("rgb({},{},{})", 205 + h % 50, 80 + (h >> 8) % 130, (h >> 16) % 55);
}

constexpr double kWidth = 1200, kRow = 16, kTop = 56, kBottom = 24;
constexpr double kCharWidth = 7;  // at font-size 12, monospace

// The label that fits a box of width w: the name, cut with ".." when longer.
std::string label_for(const std::string& name, double w) {
  const auto fit = static_cast<size_t>(std::max(0.0, (w - 6) / kCharWidth));
  if (fit < 3) return {};
  return name.size() <= fit ? name : name.substr(0, fit - 2) + "..";
}

constexpr const char* kScript = R"JS(
var W = 1200, svg = document.documentElement;
var frames = Array.prototype.slice.call(document.querySelectorAll('g.frame'));
var details = document.getElementById('details'), matched = document.getElementById('matched');
var reset = document.getElementById('reset');
function num(g, k) { return +g.getAttribute('data-' + k); }
function fit(g, w) {
  var name = g.getAttribute('data-name'), n = Math.floor((w - 6) / 7);
  g.querySelector('text').textContent =
      n < 3 ? '' : (name.length <= n ? name : name.slice(0, n - 2) + '..');
}
function place(g, x, w) {
  var r = g.querySelector('rect');
  r.setAttribute('x', x.toFixed(2));
  r.setAttribute('width', w.toFixed(2));
  g.querySelector('text').setAttribute('x', (x + 3).toFixed(2));
  fit(g, w);
}
function zoom(g) {
  var s0 = num(g, 'start'), n0 = num(g, 'count'), d0 = num(g, 'depth');
  frames.forEach(function (f) {
    var s = num(f, 'start'), n = num(f, 'count'), d = num(f, 'depth');
    var inside = d >= d0 && s >= s0 && s + n <= s0 + n0;
    var below = d < d0 && s <= s0 && s + n >= s0 + n0;
    f.style.display = inside || below ? '' : 'none';
    f.setAttribute('opacity', below ? '0.6' : '1');
    if (inside) place(f, (s - s0) / n0 * W, n / n0 * W);
    if (below) place(f, 0, W);
  });
  reset.style.display = d0 > 0 ? '' : 'none';
}
function unzoom() { zoom(frames.length ? frames[0] : null); }
function search(term) {
  var re = null;
  if (term) { try { re = new RegExp(term); } catch (e) { re = null; } }
  var total = frames.length ? num(frames[0], 'count') : 0, hit = 0, edge = -1;
  frames.forEach(function (f) {
    var on = !!re && re.test(f.getAttribute('data-name'));
    f.querySelector('rect').setAttribute('fill', on ? 'rgb(230,0,230)' : f.getAttribute('data-fill'));
    // Counted once: a match inside a counted match adds nothing.
    var s = num(f, 'start');
    if (on && s >= edge) { hit += num(f, 'count'); edge = s + num(f, 'count'); }
  });
  matched.textContent = re ? 'Matched: ' + (100 * hit / total).toFixed(2) + '%' : '';
}
frames.forEach(function (f) {
  f.addEventListener('click', function () { zoom(f); });
  f.addEventListener('mouseover', function () {
    details.textContent = f.querySelector('title').textContent;
  });
  f.addEventListener('mouseout', function () { details.textContent = ' '; });
});
reset.addEventListener('click', unzoom);
document.getElementById('search').addEventListener('click', function () {
  search(window.prompt('Search for (a regular expression):', '') || '');
});
svg.zoom = zoom; svg.search = search; svg.unzoom = unzoom;
)JS";

}  // namespace

std::string flame_graph_svg(const Profile& profile, const std::string& title) {
  const auto& nodes = profile.nodes();
  const std::vector<uint64_t> sum = profile.subtree_counts();
  const uint64_t total = sum[0];
  uint32_t max_depth = 0;
  for (const auto& n : nodes) max_depth = std::max(max_depth, n.depth);
  const double height = kTop + kRow * max_depth + kBottom;
  const double scale = total ? kWidth / static_cast<double>(total) : 0;

  std::string svg = fmt::format(
      "<?xml version=\"1.0\" standalone=\"no\"?>\n"
      "<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" "
      "viewBox=\"0 0 {0} {1}\" font-family=\"monospace\" font-size=\"12\">\n"
      "<rect width=\"100%\" height=\"100%\" fill=\"#fdfdf6\"/>\n"
      "<text x=\"{2}\" y=\"20\" text-anchor=\"middle\" font-size=\"15\">{3}</text>\n"
      "<text x=\"{2}\" y=\"36\" text-anchor=\"middle\">{4} instructions; click a box to zoom"
      "</text>\n"
      "<text id=\"reset\" x=\"10\" y=\"20\" style=\"display:none;cursor:pointer\">Reset zoom"
      "</text>\n"
      "<text id=\"search\" x=\"{5}\" y=\"20\" text-anchor=\"end\" style=\"cursor:pointer\">"
      "Search</text>\n"
      "<text id=\"matched\" x=\"{5}\" y=\"{6}\" text-anchor=\"end\"></text>\n"
      "<text id=\"details\" x=\"10\" y=\"{6}\"> </text>\n",
      kWidth, height, kWidth / 2, xml_escape(title), total, kWidth - 10, height - 8);

  // Depth first from the root, so a caller comes before its callees;
  // callees left to right by name for a stable picture.
  struct Item {
    uint32_t node;
    uint64_t start;  // instructions to the box's left
  };
  std::vector<Item> stack{{0, 0}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    const auto& node = nodes[item.node];
    const uint64_t count = sum[item.node];
    if (item.node != 0 && count > 0) {
      const std::string name = profile.frame_name(item.node);
      const double x = static_cast<double>(item.start) * scale,
                   w = static_cast<double>(count) * scale;
      const double y = height - kBottom - kRow * node.depth;
      const std::string fill = colour(name);
      svg += fmt::format(
          "<g class=\"frame\" data-name=\"{}\" data-start=\"{}\" data-count=\"{}\" "
          "data-depth=\"{}\" data-fill=\"{}\" style=\"cursor:pointer\">"
          "<title>{} ({} instructions, {:.2f}%; {} in itself, {} call{})</title>"
          "<rect x=\"{:.2f}\" y=\"{:.1f}\" width=\"{:.2f}\" height=\"{}\" fill=\"{}\" rx=\"2\"/>"
          "<text x=\"{:.2f}\" y=\"{:.1f}\">{}</text></g>\n",
          xml_escape(name), item.start, count, node.depth, fill,
          xml_escape(profile.path(item.node)), count,
          100.0 * static_cast<double>(count) / static_cast<double>(total), node.self, node.calls,
          node.calls == 1 ? "" : "s", x, y, w, kRow - 1, fill, x + 3, y + kRow - 4,
          xml_escape(label_for(name, w)));
    }
    std::vector<uint32_t> kids = node.children;
    std::sort(kids.begin(), kids.end(), [&](uint32_t a, uint32_t b) {
      return profile.frame_name(a) < profile.frame_name(b);
    });
    uint64_t start = item.start;
    std::vector<Item> next;
    for (uint32_t k : kids) {
      next.push_back({k, start});
      start += sum[k];
    }
    stack.insert(stack.end(), next.rbegin(), next.rend());
  }
  svg += "<script type=\"text/ecmascript\"><![CDATA[";
  svg += kScript;
  svg += "]]></script>\n</svg>\n";
  return svg;
}

}  // namespace tarn::emu
