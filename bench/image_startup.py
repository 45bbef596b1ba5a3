#!/usr/bin/env python3
"""Start-up through the image against the executable run directly, side by side in one run.

    image_startup.py [--build build/bench] [--rounds 7] [--json out.json]

The shell timed is the product's content with its chat page on a loopback port
(`engine/vorix_redirect_shell` of the build, port 47802); it is bundled into an image here with
the project's bundler. A start counts from the spawn to the chat page's request arriving at a
server on that port: window, web process, start page and its redirect. Rounds are interleaved,
the order alternating between rounds, after one untimed start of each kind; every start gets
fresh XDG folders. Two more kinds for the record: the image extracted rather than mounted, and
the unpacked bundle folder started through its AppRun, which has the bundle's libraries but
no image runtime. Prints the image's size and the medians; the target is at most 150 ms more
through the mounted image than directly.
"""

import argparse
import json
import os
import queue
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WAIT = 120  # seconds; a start that needs longer has failed
TARGET_MS = 150


class ChatServer:
    """Answers the chat page and notes when each request for it arrived."""

    def __init__(self, port):
        arrivals = self.arrivals = queue.Queue()

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                if self.path.split("?")[0] == "/chat.html":
                    arrivals.put(time.monotonic())
                body = b"<!doctype html><title>chat</title>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def drain(self):
        while not self.arrivals.empty():
            self.arrivals.get_nowait()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def start_once(argv, server, scratch, label):
    """Seconds from the spawn to the chat page's request."""
    home = tempfile.mkdtemp(prefix="home-", dir=scratch)
    env = {k: v for k, v in os.environ.items() if k in ("PATH", "LANG", "DISPLAY", "USER")}
    env.update({"HOME": home, "TMPDIR": scratch, "NO_AT_BRIDGE": "1",
                "XDG_DATA_HOME": os.path.join(home, "data"),
                "XDG_CONFIG_HOME": os.path.join(home, "config"),
                "XDG_CACHE_HOME": os.path.join(home, "cache")})
    server.drain()
    started = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            start_new_session=True)
    try:
        arrived = server.arrivals.get(timeout=WAIT)
    except queue.Empty:
        stop(proc)
        raise SystemExit(f"{label}: no request for the chat page within {WAIT} s; "
                         f"stderr:\n{proc.stderr.read().decode(errors='replace')[-2000:]}")
    stop(proc)
    shutil.rmtree(home, ignore_errors=True)
    return arrived - started


def stop(proc):
    """Ends a start as a session would; the image runtime passes the signal on."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
    proc.stderr.close()


def bundle(build, shell, scratch):
    image = os.path.join(scratch, "bench.AppImage")
    cmd = [sys.executable, os.path.join(ROOT, "tools/bundle/make_bundle.py"),
           "--executable", shell,
           "--launcher", os.path.join(build, "packaging/AppRun.wrapped"),
           "--runtime", os.path.join(build, "packaging/tools/image_runtime/image_runtime"),
           "--packaging", os.path.join(ROOT, "packaging"),
           "--appdir", os.path.join(scratch, "bench.AppDir"), "--output", image]
    proc = subprocess.run(cmd, capture_output=True, text=True)
    if proc.returncode != 0:
        raise SystemExit("bundling failed:\n" + proc.stdout + proc.stderr)
    return image, os.path.join(scratch, "bench.AppDir")


def summary(samples):
    ms = [s * 1000 for s in samples]
    return {"median_ms": statistics.median(ms), "min_ms": min(ms), "max_ms": max(ms),
            "samples_ms": [round(m, 1) for m in ms]}


def main():
    p = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    p.add_argument("--build", default=os.path.join(ROOT, "build/bench"))
    p.add_argument("--shell", help="shell whose chat page is on the loopback port "
                   "(default: <build>/engine/vorix_redirect_shell)")
    p.add_argument("--port", type=int, default=47802, help="the shell's chat page port")
    p.add_argument("--rounds", type=int, default=7)
    p.add_argument("--json", help="also write the figures to this file")
    args = p.parse_args()
    if args.rounds < 7:
        p.error("take at least 7 rounds")
    if not os.environ.get("DISPLAY"):
        p.error("needs a display (DISPLAY)")
    build = os.path.abspath(args.build)
    shell = os.path.abspath(args.shell or os.path.join(build, "engine/vorix_redirect_shell"))
    for path in (shell, os.path.join(build, "packaging/AppRun.wrapped"),
                 os.path.join(build, "packaging/tools/image_runtime/image_runtime")):
        if not os.path.isfile(path):
            p.error(f"{path} is missing; build the tests and the image parts first")

    scratch = tempfile.mkdtemp(prefix="image-startup-")
    server = ChatServer(args.port)
    try:
        image, appdir = bundle(build, shell, scratch)
        # The bundle folder's own AppRun splits the runtime's share from the bundle's.
        kinds = {
            "direct": [shell],
            "image": [image],
            "image, extracted": [image, "--appimage-extract-and-run"],
            "bundle folder": [os.path.join(appdir, "AppRun")],
        }
        samples = {k: [] for k in kinds}
        for kind, argv in kinds.items():  # untimed: page cache, font cache
            start_once(argv, server, scratch, kind)
        order = list(kinds)
        for round_no in range(args.rounds):
            for kind in (order if round_no % 2 == 0 else order[::-1]):
                samples[kind].append(start_once(kinds[kind], server, scratch, kind))
            print(f"round {round_no + 1}: " + ", ".join(
                f"{k} {samples[k][-1] * 1000:.0f} ms" for k in order), flush=True)
        figures = {k: summary(v) for k, v in samples.items()}
        size = os.path.getsize(image)
        product = os.path.join(build, "Vorix_0.1.0_amd64.AppImage")
        extra = figures["image"]["median_ms"] - figures["direct"]["median_ms"]
        result = {
            "image_bytes": size,
            "product_image_bytes": os.path.getsize(product) if os.path.isfile(product) else None,
            "rounds": args.rounds,
            "start_to_chat_request": figures,
            "image_minus_direct_median_ms": extra,
            "extracted_minus_direct_median_ms":
                figures["image, extracted"]["median_ms"] - figures["direct"]["median_ms"],
            "bundle_folder_minus_direct_median_ms":
                figures["bundle folder"]["median_ms"] - figures["direct"]["median_ms"],
            "target_ms": TARGET_MS,
            "within_target": extra <= TARGET_MS,
        }
    finally:
        server.close()
        shutil.rmtree(scratch, ignore_errors=True)

    print(f"\nimage size: {size / 2**20:.1f} MiB ({size} bytes)"
          + (f"; product image {result['product_image_bytes'] / 2**20:.1f} MiB"
             if result["product_image_bytes"] else ""))
    print(f"start to chat page request, median of {args.rounds} rounds:")
    for kind in order:
        f = figures[kind]
        print(f"  {kind:18s} {f['median_ms']:7.0f} ms   (min {f['min_ms']:.0f}, "
              f"max {f['max_ms']:.0f})")
    verdict = "within" if result["within_target"] else "over"
    print(f"  image - direct     {extra:+7.0f} ms   ({verdict} the {TARGET_MS} ms target)")
    print(f"  extracted - direct {result['extracted_minus_direct_median_ms']:+7.0f} ms")
    print(f"  folder - direct    {result['bundle_folder_minus_direct_median_ms']:+7.0f} ms")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(result, f, indent=2)


if __name__ == "__main__":
    main()
