#!/usr/bin/env python3
"""The served search page in a real browser: Debian's chromium, headless, driven over the
DevTools protocol. It loads the page, puts a sample part into the page's own file control,
waits for the result list, saves a screenshot and checks that the result pictures are drawn
(in the page and in the screenshot). Exit status 77 (skipped) only when chromium or the
websocket module is missing."""

import argparse
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request
import zlib

SKIP = 77


def fail(message):
    print("page_in_browser: FAILED: " + message, file=sys.stderr)
    sys.exit(1)


class DevTools:
    """One page target's DevTools connection: commands by id, events kept in order."""

    def __init__(self, websocket, url):
        self.ws = websocket.create_connection(url, timeout=120, suppress_origin=True)
        self.next_id = 0
        self.events = []

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    fail("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            if "method" in message:
                self.events.append(message)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            fail("script error: %s" % json.dumps(result["exceptionDetails"])[:500])
        return result["result"].get("value")

    def wait_for(self, expression, seconds, what):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.evaluate(expression):
                return
            time.sleep(0.1)
        status = self.evaluate("document.getElementById('status').textContent")
        fail("%s did not happen within %d s (page status: %r)" % (what, seconds, status))


def png_pixels(data):
    """Width, height and rows of RGB(A) tuples of a non-interlaced 8-bit RGB or RGBA PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("the screenshot is no PNG")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        fail("unexpected screenshot format (depth %d, colour %d)" % (depth, colour))
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(line)
        previous = line
    return width, height, channels, rows


def inked_fraction(image, box):
    """Fraction of the pixels in box (x, y, w, h, in image pixels) that differ from the box's
    most common colour."""
    width, height, channels, rows = image
    x0, y0 = max(0, int(box[0])), max(0, int(box[1]))
    x1, y1 = min(width, int(box[0] + box[2])), min(height, int(box[1] + box[3]))
    counts = {}
    for y in range(y0, y1):
        line = rows[y]
        for x in range(x0, x1):
            pixel = bytes(line[x * channels:x * channels + 3])
            counts[pixel] = counts.get(pixel, 0) + 1
    total = sum(counts.values())
    if total == 0:
        return 0.0
    return 1.0 - max(counts.values()) / total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--samples", required=True)
    parser.add_argument("--query", default="bracket.stl", help="a file of --samples")
    parser.add_argument("--screenshot", required=True)
    parser.add_argument("--database", help="an index to serve instead of one of the samples")
    parser.add_argument("--serve-option", action="append", default=[],
                        help="an option for varnex serve (repeatable), e.g. --unit-for=wrl=0.1inch")
    parser.add_argument("--height", type=int, default=0,
                        help="screenshot height in pixels (0: the whole page)")
    args = parser.parse_args()

    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if not browser:
        print("page_in_browser: SKIPPED: chromium is not installed "
              "(bash scripts/deps.sh browser installs it)")
        return SKIP
    try:
        import websocket
    except ImportError:
        print("page_in_browser: SKIPPED: Python's websocket module is missing "
              "(bash scripts/deps.sh browser installs python3-websocket)")
        return SKIP

    work = tempfile.mkdtemp(prefix="varnex-browser-")
    server = chromium = None
    try:
        database = args.database
        if not database:
            database = os.path.join(work, "parts.sqlite")
            indexed = subprocess.run(
                [args.tool, "index", database, args.samples, "--thumbnails", "-q"],
                capture_output=True, text=True)
            if indexed.returncode != 0:
                fail("varnex index: " + indexed.stderr)
        server = subprocess.Popen([args.tool, "serve", database, "--port", "0"] + args.serve_option,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        url = server.stdout.readline().strip()
        if not url.startswith("http://127.0.0.1:"):
            fail("varnex serve gave no address: %r %s" % (url, server.stderr.read()))

        profile = os.path.join(work, "profile")
        command = [browser, "--headless=new", "--disable-gpu", "--no-first-run",
                   "--no-default-browser-check", "--disable-extensions",
                   "--disable-background-networking", "--disable-sync", "--hide-scrollbars",
                   "--force-device-scale-factor=1", "--window-size=1280,1400",
                   "--remote-debugging-port=0", "--user-data-dir=" + profile, "about:blank"]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")  # chromium refuses to run as root with it
        chromium = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        active = os.path.join(profile, "DevToolsActivePort")
        deadline = time.monotonic() + 60
        while not (os.path.exists(active) and len(open(active).read().split("\n")) >= 2):
            if chromium.poll() is not None or time.monotonic() > deadline:
                fail("chromium did not start: " + chromium.stderr.read().decode(errors="replace")[-2000:])
            time.sleep(0.1)
        port = open(active).read().split("\n")[0]
        targets = json.load(urllib.request.urlopen("http://127.0.0.1:%s/json/list" % port))
        page = next(t for t in targets if t["type"] == "page")
        tools = DevTools(websocket, page["webSocketDebuggerUrl"])
        tools.call("Page.enable")
        tools.call("Runtime.enable")
        tools.call("Page.navigate", url=url)
        tools.wait_for("document.readyState === 'complete' && "
                       "document.querySelectorAll('#groups table').length > 0", 30,
                       "the groups' list")

        # Through the page's own file control, as a user choosing a file would.
        document = tools.call("DOM.getDocument")
        control = tools.call("DOM.querySelector", nodeId=document["root"]["nodeId"],
                             selector="input[type=file]")
        query = os.path.abspath(os.path.join(args.samples, args.query))
        tools.call("DOM.setFileInputFiles", files=[query], nodeId=control["nodeId"])
        tools.wait_for(
            "document.body.dataset.state === 'results' && "
            "Array.from(document.querySelectorAll('#results img')).every("
            "  function (i) { return i.complete; }) && "
            "document.querySelectorAll('#results img.thumb').length > 1", 90, "the result list")

        # Each result picture, read back from the page: drawn, and not one flat colour.
        checked = tools.evaluate("""(function () {
          var out = [];
          document.querySelectorAll('#results tbody tr.hit').forEach(function (row) {
            var img = row.querySelector('img.thumb');
            var entry = {path: row.querySelector('td.paths').textContent,
                         distance: parseFloat(row.cells[2].textContent), drawn: false, inked: 0};
            if (img && img.naturalWidth > 0) {
              var c = document.createElement('canvas');
              c.width = img.naturalWidth; c.height = img.naturalHeight;
              var g = c.getContext('2d');
              g.drawImage(img, 0, 0);
              var d = g.getImageData(0, 0, c.width, c.height).data, counts = {}, most = 0;
              for (var i = 0; i < d.length; i += 4) {
                var k = d[i] + ',' + d[i + 1] + ',' + d[i + 2] + ',' + d[i + 3];
                counts[k] = (counts[k] || 0) + 1;
                if (counts[k] > most) most = counts[k];
              }
              entry.drawn = true;
              entry.inked = 1 - most / (d.length / 4);
              var r = img.getBoundingClientRect();
              entry.box = [r.left + window.scrollX, r.top + window.scrollY, r.width, r.height];
            }
            out.push(entry);
          });
          return out;
        })()""")
        if not checked:
            fail("the result list is empty")
        print("page_in_browser: %d results" % len(checked))
        for entry in checked:
            print("  %.3f inked  %s" % (entry["inked"], entry["path"]))
            if not entry["drawn"]:
                fail("result %s has no picture" % entry["path"])
            if entry["inked"] < 0.05:
                fail("the picture of %s is blank" % entry["path"])
        itself = [e for e in checked if e["path"].endswith("/" + args.query)]
        if not itself or itself[0]["distance"] != 0 or checked[0]["distance"] != 0:
            fail("the indexed copy of %s is not among the nearest parts at distance 0" % args.query)

        metrics = tools.call("Page.getLayoutMetrics")
        size = metrics.get("cssContentSize") or metrics["contentSize"]
        height = args.height or size["height"]
        tools.evaluate("window.scrollTo(0, 0)")
        shot = tools.call("Page.captureScreenshot", format="png", captureBeyondViewport=True,
                          clip={"x": 0, "y": 0, "width": size["width"], "height": height,
                                "scale": 1})
        data = __import__("base64").b64decode(shot["data"])
        os.makedirs(os.path.dirname(os.path.abspath(args.screenshot)), exist_ok=True)
        with open(args.screenshot, "wb") as out:
            out.write(data)
        print("page_in_browser: screenshot in " + os.path.abspath(args.screenshot))
        image = png_pixels(data)
        for entry in checked:
            if entry["box"][1] + entry["box"][3] > height:
                continue  # below the part of the page taken
            inked = inked_fraction(image, entry["box"])
            if inked < 0.05:
                fail("in the screenshot, the picture of %s is blank (%.3f)" % (entry["path"], inked))

        # A click on a part of a group: its nearest stored parts replace the upload's.
        clicked = tools.evaluate("""(function () {
          var row = document.querySelector('#groups tr.hit');
          if (!row) return null;
          document.body.dataset.state = 'clicked';
          row.click();
          return row.querySelector('td.paths').textContent;
        })()""")
        if clicked is None:
            fail("no group to click")
        tools.wait_for(
            "document.body.dataset.state === 'results' && "
            "document.querySelector('#results h2').textContent === 'Nearest parts of ' + %s && "
            "document.querySelectorAll('#results tr.hit').length > 0" % json.dumps(clicked),
            60, "the nearest parts of a clicked part")
        listed = tools.evaluate("Array.from(document.querySelectorAll('#results td.paths'))"
                                ".map(function (c) { return c.textContent; })")
        if clicked in listed:
            fail("the clicked part %s is listed among its own nearest parts" % clicked)
        print("page_in_browser: %d nearest parts of the clicked %s" % (len(listed), clicked))

        tools.call("Browser.close")
        chromium.wait(timeout=30)
        chromium = None
        server.send_signal(signal.SIGTERM)
        if server.wait(timeout=30) != 0:
            fail("varnex serve ended with status %d: %s" % (server.returncode, server.stderr.read()))
        server = None
        print("page_in_browser: passed")
        return 0
    finally:
        for process in (chromium, server):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
