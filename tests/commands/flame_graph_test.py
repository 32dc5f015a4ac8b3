"""The flame graph in a real browser: tarnsim profiles one iteration, the
SVG is opened in headless Chromium, a box is clicked and a search is run, and
the page's state after them is read back, then a screenshot taken. Skipped,
with the reason printed, where no Chromium is installed."""

import json
import os
import shutil
import struct
import subprocess

from harness import Checks, program, run, scratch

TARNSIM, IMAGE = program("tarnsim"), program("image")

# After the load: click md5_process, read its box, search "^md5_", read the share.
PROBE = """<script>
window.addEventListener('load', function () {
  var frames = [].slice.call(document.querySelectorAll('g.frame'));
  var box = frames.filter(function (f) { return f.getAttribute('data-name') == 'md5_process'; })[0];
  box.dispatchEvent(new MouseEvent('click', {bubbles: true}));
  var hidden = frames.filter(function (f) { return f.style.display == 'none'; }).length;
  var zoomed = {width: box.querySelector('rect').getAttribute('width'),
                label: box.querySelector('text').textContent, hidden: hidden,
                reset: document.getElementById('reset').style.display};
  document.documentElement.search('^md5_');
  zoomed.matched = document.getElementById('matched').textContent;
  document.body.setAttribute('data-probe', JSON.stringify(zoomed));
});
</script>"""


def chromium():
    for name in ("chromium", "chromium-browser"):
        if shutil.which(name):
            return shutil.which(name)
    return None


def browse(browser, page, *args):
    return subprocess.run([browser, "--headless", "--no-sandbox", "--disable-gpu",
                           "--user-data-dir=" + os.path.join(os.path.dirname(page), "profile"),
                           *args, "file://" + page], capture_output=True, text=True, timeout=90)


def main():
    c = Checks()
    d = scratch()
    svg_path = os.path.join(d, "run.svg")
    r = run([TARNSIM, "--quiet", "--iterations", "1", "--profile-svg", svg_path, IMAGE], d,
            timeout=60)
    c.expect(r.status == 0 and os.path.exists(svg_path), f"profile: {r.status} {r.err[-300:]}")
    svg = open(svg_path).read()
    # Every path is a box with its data, labels in full where they fit.
    c.expect(svg.count('class="frame"') > 20 and "<script" in svg, "flame graph: boxes or script")
    browser = chromium()
    if not browser:
        c.left_out("the browser check (no chromium here; Debian package chromium)")
        c.done()
        return
    page = os.path.join(d, "page.html")
    with open(page, "w") as f:
        f.write("<!DOCTYPE html><html><body style='margin:0'>" + svg[svg.index("<svg"):] + PROBE +
                "</body></html>")
    dom = browse(browser, page, "--dump-dom")
    at = dom.stdout.find("data-probe=\"")
    c.expect(at >= 0, f"browser: no result: {dom.stderr[-300:]}")
    if at >= 0:
        raw = dom.stdout[at + 12:dom.stdout.index('"', at + 12)].replace("&quot;", '"')
        probe = json.loads(raw)
        print("after the click and the search:", probe)
        c.expect(probe["width"] == "1200.00" and probe["label"] == "md5_process",
                 f"zoom: the clicked box is {probe['width']} wide, labelled {probe['label']!r}")
        c.expect(probe["hidden"] > 0 and probe["reset"] == "", f"zoom: {probe}")
        share = float(probe["matched"].removeprefix("Matched: ").removesuffix("%"))
        c.expect(50 < share < 100, f"search: {probe['matched']!r}")
    shot = os.path.join(d, "shot.png")
    r = browse(browser, page, "--window-size=1200,700", "--screenshot=" + shot)
    ok = os.path.exists(shot)
    c.expect(ok, f"screenshot: {r.stderr[-300:]}")
    if ok:
        with open(shot, "rb") as f:
            head = f.read(24)
        width, height = struct.unpack(">II", head[16:24])
        c.expect(head[:8] == b"\x89PNG\r\n\x1a\n" and (width, height) == (1200, 700),
                 f"screenshot: {head[:8]!r} {width}x{height}")
    c.done()


if __name__ == "__main__":
    main()
