#!/usr/bin/env python3
"""Start-up through the image against the bundle folder and the executable, side by side.

    image_startup.py [--build build/bench] [--rounds 11] [--json out.json]

The shell timed is the product's content with its chat page on a loopback port
(`engine/vorix_redirect_shell` of the build, port 47802); it is bundled into an image here with
the project's bundler. A start counts from the spawn to the chat page's request arriving at a
server on that port: window, web process, start page and its redirect. Rounds are interleaved,
the order alternating between rounds, after one untimed start of each kind; every start gets
fresh XDG data and configuration folders.

Kinds: the executable directly; the unpacked bundle folder through its AppRun (the bundle's
libraries, no image runtime); the image from the user's copy of its bundle (later starts, the
normal case); the same after something touched the copy, which has it compared with the image
byte for byte; the image from a new mount (what happens when no copy can be kept); the image
extracted to a temporary folder; and the first start of a new build, which makes the copy.
"Cold" kinds first evict the files they read from the page cache (posix_fadvise), as after a
boot. Targets: later starts at most +100 ms over the bundle folder, the first start after boot
(cold) at most +400 ms over the cold folder.
"""

import argparse
import glob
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
WAIT = 40  # seconds; a start that needs longer has failed
TARGET_WARM_MS = 100
TARGET_COLD_MS = 400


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


def evict(paths):
    """Drops the files' pages from the page cache, as a boot would (pages that some running
    program maps stay)."""
    for top in paths:
        walk = os.walk(top) if os.path.isdir(top) else [(os.path.dirname(top), [],
                                                         [os.path.basename(top)])]
        for folder, _, files in walk:
            for name in files:
                path = os.path.join(folder, name)
                try:
                    fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW)
                except OSError:
                    continue
                try:
                    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
                finally:
                    os.close(fd)


def host_libraries(executable):
    """What the executable loads from the host, and the engine's helpers."""
    out = subprocess.run(["ldd", executable], capture_output=True, text=True).stdout
    libs = [line.split("=>")[1].split()[0] for line in out.splitlines()
            if "=>" in line and "/" in line.split("=>")[1]]
    return libs + [executable, "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1"]


def start_once(argv, server, scratch, label, extra=None):
    """Seconds from the spawn to the chat page's request."""
    home = tempfile.mkdtemp(prefix="home-", dir=scratch)
    env = {k: v for k, v in os.environ.items() if k in ("PATH", "LANG", "DISPLAY", "USER")}
    env.update({"HOME": home, "TMPDIR": scratch, "NO_AT_BRIDGE": "1",
                "XDG_DATA_HOME": os.path.join(home, "data"),
                "XDG_CONFIG_HOME": os.path.join(home, "config"),
                "XDG_CACHE_HOME": os.path.join(home, "cache"),
                # As in a session: a runtime folder, and a bus address in it (nothing answers,
                # as in the engine tests), which the engine's sandbox proxies.
                "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
                "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(home, "runtime", "bus")})
    os.mkdir(env["XDG_RUNTIME_DIR"], 0o700)
    env.update(extra or {})
    server.drain()
    started = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            start_new_session=True)
    try:
        arrived = server.arrivals.get(timeout=WAIT)
    except queue.Empty:
        proc.send_signal(signal.SIGTERM)
        err = proc.communicate(timeout=60)[1]
        raise SystemExit(f"{label}: no request for the chat page within {WAIT} s; "
                         f"stderr:\n{err.decode(errors='replace')[-2000:]}")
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


def bundle(build, shell, scratch, runtime):
    image = os.path.join(scratch, "bench.AppImage")
    cmd = [sys.executable, os.path.join(ROOT, "tools/bundle/make_bundle.py"),
           "--executable", shell,
           "--launcher", os.path.join(build, "packaging/AppRun.wrapped"),
           "--runtime", runtime,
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
    p.add_argument("--runtime", help="image runtime (default: the build's)")
    p.add_argument("--rounds", type=int, default=11)
    p.add_argument("--json", help="also write the figures to this file")
    args = p.parse_args()
    # Paired differences of under a tenth of a second need at least 11 rounds to settle.
    args.rounds = max(args.rounds, 11)
    if not os.environ.get("DISPLAY"):
        p.error("needs a display (DISPLAY)")
    build = os.path.abspath(args.build)
    shell = os.path.abspath(args.shell or os.path.join(build, "engine/vorix_redirect_shell"))
    runtime = os.path.abspath(args.runtime or os.path.join(
        build, "tools/image_runtime/image_runtime"))
    for path in (shell, os.path.join(build, "packaging/AppRun.wrapped"), runtime):
        if not os.path.isfile(path):
            p.error(f"{path} is missing; build the tests and the image parts first")

    scratch = tempfile.mkdtemp(prefix="image-startup-")
    server = ChatServer(args.port)
    try:
        image, appdir = bundle(build, shell, scratch, runtime)
        copies = os.path.join(scratch, "copies")  # the user's state folder, kept between starts
        os.mkdir(copies, 0o700)
        keep = {"XDG_STATE_HOME": copies}
        # A state folder where a file is in the way of the copy: the image mounts.
        no_copy = {"XDG_STATE_HOME": os.path.join(scratch, "no-copy")}
        os.mkdir(no_copy["XDG_STATE_HOME"])
        open(os.path.join(no_copy["XDG_STATE_HOME"], "pane-images"), "w").close()
        host = host_libraries(shell)

        def clear_copies():
            for top, dirs, _ in os.walk(copies):
                for d in dirs:
                    os.chmod(os.path.join(top, d), 0o700)  # the copy is read-only
            shutil.rmtree(copies)
            os.mkdir(copies, 0o700)

        def touch_copy():
            """What a backup tool's restore of times does: the copy is compared with the
            image byte for byte again."""
            for path in glob.glob(os.path.join(copies, "pane-images", "*", "bundle", "AppRun")):
                os.utime(path)

        # kind -> (argv, environment, what to do first)
        kinds = {
            "direct": ([shell], {}, None),
            "bundle folder": ([os.path.join(appdir, "AppRun")], {}, None),
            "image, its copy": ([image], keep, None),
            "image, its copy checked in full": ([image], keep, touch_copy),
            "image, mounted": ([image], no_copy, None),
            "image, extracted": ([image, "--appimage-extract-and-run"], {}, None),
            "direct, cold": ([shell], {}, lambda: evict(host)),
            "bundle folder, cold": ([os.path.join(appdir, "AppRun")], {},
                                    lambda: evict([appdir])),
            "image, its copy, cold": ([image], keep, lambda: evict([copies, image])),
            "image, mounted, cold": ([image], no_copy, lambda: evict([image])),
            "image, first start of a build": ([image], keep, clear_copies),
        }
        samples = {k: [] for k in kinds}
        for kind, (argv, env, _) in kinds.items():  # untimed: page cache, font cache, the copy
            start_once(argv, server, scratch, kind, env)
        order = list(kinds)
        for round_no in range(args.rounds):
            for kind in (order if round_no % 2 == 0 else order[::-1]):
                argv, env, first = kinds[kind]
                if first:
                    first()
                samples[kind].append(start_once(argv, server, scratch, kind, env))
            print(f"round {round_no + 1}: " + ", ".join(
                f"{k} {samples[k][-1] * 1000:.0f} ms" for k in order), flush=True)
        figures = {k: summary(v) for k, v in samples.items()}
        size = os.path.getsize(image)
        product = os.path.join(build, "Vorix_0.1.0_amd64.AppImage")

        def paired(kind, base):
            return statistics.median(
                (a - b) * 1000 for a, b in zip(samples[kind], samples[base]))

        warm = paired("image, its copy", "bundle folder")
        cold = paired("image, its copy, cold", "bundle folder, cold")
        result = {
            "image_bytes": size,
            "product_image_bytes": os.path.getsize(product) if os.path.isfile(product) else None,
            "copy_bytes": sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(copies)
                              for f in fs if not os.path.islink(os.path.join(d, f))),
            "rounds": args.rounds,
            "start_to_chat_request": figures,
            "paired_minus_folder_ms": {k: paired(k, "bundle folder") for k in kinds
                                       if "cold" not in k},
            "paired_minus_cold_folder_ms": {k: paired(k, "bundle folder, cold") for k in kinds
                                            if "cold" in k},
            "copy_minus_folder_ms": warm,
            "cold_copy_minus_cold_folder_ms": cold,
            "within_targets": warm <= TARGET_WARM_MS and cold <= TARGET_COLD_MS,
        }
    finally:
        server.close()
        shutil.rmtree(scratch, ignore_errors=True)

    print(f"\nimage size: {size / 2**20:.1f} MiB ({size} bytes)"
          + (f"; product image {result['product_image_bytes'] / 2**20:.1f} MiB"
             if result["product_image_bytes"] else ""))
    print(f"copy of the bundle in the user's state folder: {result['copy_bytes'] / 2**20:.1f} MiB")
    print(f"start to chat page request, median of {args.rounds} rounds, and the paired "
          "difference to the bundle folder (warm or cold alike):")
    for kind in order:
        f = figures[kind]
        base = "bundle folder, cold" if "cold" in kind else "bundle folder"
        print(f"  {kind:32s} {f['median_ms']:7.0f} ms  {paired(kind, base):+7.0f} ms   "
              f"(min {f['min_ms']:.0f}, max {f['max_ms']:.0f})")
    print(f"  later starts: {warm:+.0f} ms (target {TARGET_WARM_MS}), first after boot: "
          f"{cold:+.0f} ms (target {TARGET_COLD_MS}): "
          f"{'met' if result['within_targets'] else 'missed'}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(result, f, indent=2)


if __name__ == "__main__":
    main()
