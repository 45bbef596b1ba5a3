"""The asset scheme as pages see it, and the shipped start page as a user sees it."""

import json
import os
import queue
import subprocess
import tempfile
import threading
import time
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from harness import DEFAULT_TIMEOUT, Shell, main, shell_path

HERE = os.path.dirname(os.path.abspath(__file__))
SITE = os.path.join(HERE, "assets", "site")
ORIGIN = "pane://localhost"
# The redirect shell's start page sends the window here (tests/CMakeLists.txt).
CHAT_PORT = 47802
CHAT_URL = "http://127.0.0.1:%d/chat.html" % CHAT_PORT


def site_file(relative):
    with open(os.path.join(SITE, relative), encoding="utf-8") as f:
        return f.read()


class AssetScheme(unittest.TestCase):
    def test_answers_as_a_local_page_sees_them(self):
        with Shell(shell_path("vorix_asset_shell")) as shell:
            shell.start()
            report = shell.next_report()["body"]
            self.assertEqual(shell.wait(), 0)

        index = site_file("index.html")
        main_js = site_file("main.js")
        expected = {
            # The bare origin and the root are the start page.
            "pane://localhost": (index, "text/html"),
            "/": (index, "text/html"),
            # Fallbacks: `.html`, `/index.html`, then the start page.
            "/index": (index, "text/html"),
            "/nowhere": (index, "text/html"),
            "/chat.html": (index, "text/html"),
            "/assets/": (index, "text/html"),
            "/docs": (site_file("docs/index.html"), "text/html"),
            # Query, fragment, one trailing slash and escapes.
            "/main.js?v=2#top": (main_js, "text/javascript"),
            "/styles.css/": (site_file("styles.css"), "text/css"),
            "/%6Dain.js": (main_js, "text/javascript"),
            "/MAIN.JS": (index, "text/html"),
            "/%zz": (index, "text/html"),
            "/%FF%FE": (index, "text/html"),
            # Types by extension; a path without a dot is its own extension.
            "/assets/logo.svg": (site_file("assets/logo.svg"), "image/svg+xml"),
            "/data.json": (site_file("data.json"), "application/json"),
            "/plain": (site_file("plain"), "text/html"),
            # Another host on the scheme asks for the empty path.
            "pane://otherhost/main.js": (index, "text/html"),
        }
        answers = {a["path"]: a for a in report["answers"]}
        self.assertEqual(set(answers), set(expected))
        for path, (body, media_type) in expected.items():
            with self.subTest(path=path):
                a = answers[path]
                self.assertNotIn("error", a)
                self.assertEqual(a["status"], 200)
                self.assertEqual(a["body"], body)
                self.assertEqual(a["contentType"], media_type)
                # Across origins the header is not shown to the page; the body being readable
                # at all is the proof that it named the page's origin.
                cross = not path.startswith("/") and not path.startswith(ORIGIN)
                self.assertEqual(a["allowOrigin"], None if cross else ORIGIN)
                self.assertIsNone(a["policy"])

        # What the page does with the assets: script run, style applied, image decoded.
        self.assertEqual(report["origin"], ORIGIN)
        self.assertTrue(report["mainScript"])
        self.assertEqual(report["probeWidth"], "321px")
        self.assertEqual(report["logo"], [206, 231])

        # Requests answered together on worker threads each get their own whole body.
        parallel = report["parallel"]
        self.assertEqual(parallel["distinct"], 1)
        self.assertEqual(parallel["body"], site_file("big.txt"))

    def test_failure_answer_without_a_start_page(self):
        env = {"PANE_TEST_START": ORIGIN + "/probe.html"}
        with Shell(shell_path("vorix_bare_asset_shell"), env=env) as shell:
            shell.start()
            report = shell.next_report()["body"]
            self.assertEqual(shell.wait(), 0)
        self.assertEqual(report["page"], "bare-probe")
        expected = {
            "/": "asset not found: index.html",
            "/nowhere": "asset not found: nowhere",
            "/a/b/?q#f": "asset not found: a/b",
            "/%FFx": "asset not found: \ufffdx",
        }
        answers = {a["path"]: a for a in report["answers"]}
        self.assertEqual(set(answers), set(expected))
        for path, body in expected.items():
            with self.subTest(path=path):
                a = answers[path]
                self.assertEqual(a["status"], 500)
                self.assertEqual(a["contentType"], "text/plain")
                self.assertEqual(a["allowOrigin"], ORIGIN)
                self.assertIsNone(a["policy"])
                self.assertEqual(a["body"], body)


# The remote chat page: it reports where it is and whether it could read a built-in asset.
CHAT_PAGE = """<!doctype html>
<html><head><title>chat</title></head><body><p>remote chat</p><script>
(async () => {
  let read = null;
  try {
    const r = await fetch("pane://localhost/main.js");
    read = await r.text();
  } catch (e) {
    read = null;
  }
  await fetch("/report", {method: "POST", body: JSON.stringify({
    href: location.href, historyLength: history.length, readAsset: read})});
})();
</script></body></html>
"""


class _ChatHandler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        server = self.server
        if self.path.split("?", 1)[0] != "/chat.html":
            self.send_response(404)
            self.end_headers()
            return
        server.chat_requested.set()
        # Held back, so the start page stays on screen until the test has looked at it.
        server.release.wait(DEFAULT_TIMEOUT)
        data = CHAT_PAGE.encode("utf-8")
        try:
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the shell went first, as when a test has already failed

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        data = self.rfile.read(length)
        if self.path == "/report":
            self.server.reports.put(json.loads(data.decode("utf-8")))
        self.send_response(204)
        self.end_headers()


class HeldChatServer:
    def __init__(self):
        self.httpd = ThreadingHTTPServer(("127.0.0.1", CHAT_PORT), _ChatHandler)
        self.httpd.daemon_threads = True
        self.httpd.chat_requested = threading.Event()
        self.httpd.release = threading.Event()
        self.httpd.reports = queue.Queue()
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.release.set()
        self.httpd.shutdown()
        self.httpd.server_close()


def probe(*args):
    result = subprocess.run([shell_path("x11_probe"), *args], capture_output=True, text=True)
    return result


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(b"\n", 3)
    if parts[0] != b"P6" or parts[2] != b"255":
        raise AssertionError("not a PPM: %r" % data[:20])
    width, height = (int(v) for v in parts[1].split())
    return width, height, parts[3]


def shoot(window_id):
    with tempfile.NamedTemporaryFile(suffix=".ppm") as f:
        result = subprocess.run([shell_path("window_shot"), window_id, f.name],
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise AssertionError("window_shot failed: " + result.stderr)
        return read_ppm(f.name)


def lit_pixels(width, height, rgb, threshold=24):
    """(x, y, r, g, b) of every pixel brighter than near-black."""
    out = []
    for y in range(height):
        row = rgb[y * width * 3:(y + 1) * width * 3]
        if max(row) <= threshold:
            continue
        for x in range(width):
            r, g, b = row[3 * x], row[3 * x + 1], row[3 * x + 2]
            if max(r, g, b) > threshold:
                out.append((x, y, r, g, b))
    return out


class StartPage(unittest.TestCase):
    def test_gold_loading_text_on_black_then_the_chat_page(self):
        with HeldChatServer() as server, Shell(shell_path("vorix_redirect_shell")) as shell:
            shell.start()
            self.assertTrue(server.httpd.chat_requested.wait(DEFAULT_TIMEOUT),
                            "the start page never asked for the chat page; " + shell.stderr)

            # Looked at until the text has been painted; the wait is bounded, never timed.
            deadline = time.monotonic() + DEFAULT_TIMEOUT
            while True:
                found = probe("find", "Vorix")
                if found.returncode == 0:
                    window_id, width, height = found.stdout.split()[:3]
                    w, h, rgb = shoot(window_id)
                    lit = lit_pixels(w, h, rgb)
                    if len(lit) >= 50:
                        break
                if time.monotonic() > deadline:
                    raise AssertionError("the loading text never appeared")
                time.sleep(0.2)
            self.assertEqual((w, h), (1200, 820))

            # Black everywhere but a small line of text in the middle.
            xs = [p[0] for p in lit]
            ys = [p[1] for p in lit]
            left, right, top, bottom = min(xs), max(xs), min(ys), max(ys)
            self.assertLess(abs((left + right) / 2 - w / 2), 30, (left, right))
            self.assertLess(abs((top + bottom) / 2 - h / 2), 30, (top, bottom))
            self.assertTrue(60 <= right - left <= 250, (left, right))
            self.assertTrue(8 <= bottom - top <= 30, (top, bottom))
            corner = rgb[0:3], rgb[-3:]
            self.assertEqual(corner, (b"\x00\x00\x00", b"\x00\x00\x00"))

            # Gold at 85 % opacity: #e8c45a over black is about (197, 167, 77); antialiased
            # edges are darker shades of the same hue.
            for x, y, r, g, b in lit:
                self.assertTrue(r >= g >= b and b <= 0.6 * r, (x, y, r, g, b))
            brightest = sorted(lit, key=lambda p: p[2], reverse=True)[:max(5, len(lit) // 10)]
            mean = [sum(p[i] for p in brightest) / len(brightest) for i in (2, 3, 4)]
            for got, want in zip(mean, (197, 167, 77)):
                self.assertLess(abs(got - want), 25, mean)

            # Let the chat page through: the window goes on to it, and it cannot read the
            # shell's own assets.
            server.httpd.release.set()
            try:
                report = server.httpd.reports.get(timeout=DEFAULT_TIMEOUT)
            except queue.Empty:
                raise AssertionError("the chat page never reported; " + shell.stderr)
            self.assertEqual(report["href"], CHAT_URL)
            self.assertIsNone(report["readAsset"])
            # The start page was replaced, not stacked under the chat page.
            self.assertEqual(report["historyLength"], 1)

            probe("close", "Vorix")
            self.assertEqual(shell.wait(), 0)


if __name__ == "__main__":
    main()
