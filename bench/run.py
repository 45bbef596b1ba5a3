#!/usr/bin/env python3
"""Runs the shell and the bare engine program side by side and prints the ratios.

    run.py --config <build>/bench/bench_config.json [--rounds N] [--startup-rounds N]
           [--only startup] [--json out.json]

Each figure is taken in interleaved rounds (shell, bare, shell, bare, ...) and the median of
each side is compared. Start-up is measured against two bare peers: the bare program as it is,
the fair peer, the same program painting without compositing as the shell does on a machine
without a GPU render node, and that peer with web content in the engine's sandbox, as the
shell runs it; its rounds run the shell and the peers in turn, the order rotating from round to
round. Pages report to a loopback HTTP server; a page that needs a measurement
taken at a given moment posts a mark, and the server answers only after taking it.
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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "pysupport"))
from vorix_support import descendants  # noqa: E402

WAIT = 120  # seconds; a run that needs longer has failed
SETTLE = 2.0  # seconds between the chat page's load and the memory reading


# ---------------------------------------------------------------------------------------------
# Process trees and their memory


def tree(root):
    """`root` and the processes below it, parents before their children."""
    return [root] + descendants(root)


def field_kb(path, name):
    try:
        with open(path) as f:
            for line in f:
                if line.startswith(name + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def tree_memory(root, name):
    """(total kB, {process name: kB}) of a field of smaps_rollup, or of status for Vm*."""
    source = "status" if name.startswith("Vm") else "smaps_rollup"
    parts = {}
    for pid in tree(root):
        kb = field_kb(f"/proc/{pid}/{source}", name)
        key = comm(pid)
        parts[key] = parts.get(key, 0) + kb
    return sum(parts.values()), parts


# ---------------------------------------------------------------------------------------------
# The loopback server


class Server:
    def __init__(self, port, remote_dir):
        self.events = queue.Queue()
        self.requests = {}  # path -> monotonic time of its first GET since the last drain
        self.on_mark = None  # called with the mark's body; its answer is the reply
        self.go = threading.Event()  # GET /go is answered once this is set
        self.remote_dir = remote_dir
        outer = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def _reply(self, status, body=b"", kind="text/plain"):
                self.send_response(status)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Headers", "*")
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def do_OPTIONS(self):
                self._reply(204)

            def do_GET(self):
                outer.requests.setdefault(self.path.split("?", 1)[0], time.monotonic())
                if self.path.split("?", 1)[0] == "/go":
                    outer.go.wait(timeout=WAIT * 2)
                    return self._reply(200, b"go")
                name = self.path.split("?", 1)[0].lstrip("/")
                kinds = {".html": "text/html; charset=utf-8", ".js": "text/javascript"}
                ext = os.path.splitext(name)[1]
                path = os.path.join(outer.remote_dir, name)
                if "/" in name or ext not in kinds or not os.path.isfile(path):
                    return self._reply(404, b"not found")
                with open(path, "rb") as f:
                    self._reply(200, f.read(), kinds[ext])

            def do_POST(self):
                arrived = time.monotonic()
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length).decode("utf-8", "replace")
                route = self.path.split("?", 1)[0]
                if route == "/loaded":
                    outer.events.put(("loaded", arrived, body))
                    return self._reply(200)
                try:
                    data = json.loads(body) if body else None
                except ValueError:
                    return self._reply(400, b"bad json")
                if route == "/result":
                    outer.events.put(("result", arrived, data))
                    return self._reply(200)
                if route == "/mark":
                    answer = outer.on_mark(data) if outer.on_mark else None
                    outer.events.put(("mark", arrived, {"mark": data, "measured": answer}))
                    return self._reply(200, json.dumps(answer).encode(), "application/json")
                self._reply(404, b"no such route")

        self.httpd = ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.httpd.daemon_threads = True
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def drain(self):
        self.requests.clear()
        while True:
            try:
                self.events.get_nowait()
            except queue.Empty:
                return

    def wait_for(self, kind, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError(f"no '{kind}' from the page within {timeout} s")
            try:
                event = self.events.get(timeout=min(left, 0.5))
            except queue.Empty:
                continue
            if event[0] == kind:
                return event

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


# ---------------------------------------------------------------------------------------------
# Program runs


class Program:
    """How to start one side: the shell or the bare program, each with a home of its own."""

    def __init__(self, name, home):
        self.name = name
        self.home = home

    def env(self):
        env = dict(os.environ)
        for var in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                    "APPDIR", "APPIMAGE", "BENCH_START"):
            env.pop(var, None)
        env["HOME"] = self.home
        env["GDK_BACKEND"] = "x11"
        env["NO_AT_BRIDGE"] = "1"
        env.setdefault("WEBKIT_DISABLE_COMPOSITING_MODE", "1")
        return env


class Run:
    count = 0

    def __init__(self, argv, env, log_dir):
        Run.count += 1
        self.log_path = os.path.join(log_dir, f"run{Run.count}.log")
        self.log = open(self.log_path, "wb")
        self.started = time.monotonic()
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=self.log, start_new_session=True)

    def steps(self):
        """{step: ms after exec} from the program's BENCH-STEP lines (first of each)."""
        out = {}
        with open(self.log_path, "rb") as f:
            for raw in f:
                parts = raw.decode("utf-8", "replace").split(None, 2)
                if len(parts) == 3 and parts[0] == "BENCH-STEP":
                    out.setdefault(parts[2].strip(), float(parts[1]) - self.started * 1000)
        return out

    @property
    def pid(self):
        return self.proc.pid

    def check_alive(self):
        if self.proc.poll() is not None:
            raise RuntimeError(f"the program ended early with status {self.proc.returncode}")

    def stop(self):
        pids = tree(self.pid)
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(self.pid, sig)
            except ProcessLookupError:
                pass
            # Descendants that left the group still belong to this run.
            for pid in pids[1:]:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                continue
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline and any(os.path.exists(f"/proc/{p}") and
                                                      comm(p) != "?" and not zombie(p)
                                                      for p in pids[1:]):
                time.sleep(0.05)
            break
        self.log.close()


def zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            s = f.read()
        return s[s.rindex(")") + 2] == "Z"
    except OSError:
        return True


class Bench:
    def __init__(self, config, log_dir):
        self.config = config
        self.port = config["port"]
        self.server = Server(self.port, config["remote"])
        self.log_dir = log_dir
        self.homes = {k: tempfile.mkdtemp(prefix=f"bench-{k}-") for k in ("shell", "bare")}
        # A session bus of our own, as on a desktop; without one the engine and the toolkit
        # would each start a bus through autolaunch and leave it behind.
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL,
                                    start_new_session=True)
        self.bus_address = self.bus.stdout.readline().decode().strip()
        if not self.bus_address:
            raise RuntimeError("the session bus did not start")

    def close(self):
        self.server.close()
        # The bus and what it started for the runs (the accessibility bus) end with it.
        pids = tree(self.bus.pid)
        for pid in reversed(pids):
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        self.bus.wait()
        for home in self.homes.values():
            shutil.rmtree(home, ignore_errors=True)

    # `page` is an app path with query; `kind` chooses the bare program's mode.
    def start(self, side, page=None, kind=None, exe_key="bench_shell", trace=False,
              compositing=True, sandbox=False, extra_env=None):
        env = Program(side, self.homes[side]).env()
        env.update(extra_env or {})
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        if trace:
            env["BENCH_TRACE"] = "1"
        if side == "shell":
            argv = [self.config[exe_key]]
            if page:
                env["BENCH_START"] = page
        else:
            argv = ([self.config["bare"]] + ([] if compositing else ["--no-compositing"]) +
                    (["--sandbox"] if sandbox else []))
            if kind == "url":
                argv += ["url", page]
            else:
                argv += [kind, self.config["content"], page]
        self.server.drain()
        return Run(argv, env, self.log_dir)

    # The ways to reach the chat page: the shipped shell through its start page, the bare
    # program and the fair peer loading it directly, and, to tell where a difference comes
    # from, each program the other way round.
    def start_for(self, side, variant):
        chat = f"http://127.0.0.1:{self.port}/chat.html"
        if side == "shell":
            if variant == "direct":
                return self.start(side, page=chat, trace=True)
            if variant == "traced":
                return self.start(side, trace=True)
            if variant == "unsandboxed":
                # What the engine's sandbox costs the shell, from the engine's own switch.
                return self.start(side, exe_key="startup_shell",
                                  extra_env={"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"})
            return self.start(side, exe_key="startup_shell")
        peer = {"compositing": not variant.startswith("fair"), "sandbox": "sandbox" in variant}
        if variant.endswith("start_page"):
            return self.start(side, page="index.html", kind="assets", trace=True, **peer)
        return self.start(side, page=chat, kind="url", trace=True, **peer)

    def startup(self, side, variant="main", memory=True):
        run = self.start_for(side, variant)
        try:
            _, arrived, _ = self.server.wait_for("loaded")
            record = {"startup_ms": (arrived - run.started) * 1000}
            asked = self.server.requests.get("/chat.html")
            if asked is not None:
                record["chat_request_ms"] = (asked - run.started) * 1000
            if memory:
                time.sleep(SETTLE)
                run.check_alive()
                pss, parts = tree_memory(run.pid, "Pss")
                private = sum(tree_memory(run.pid, name)[0]
                              for name in ("Private_Clean", "Private_Dirty"))
                record.update({"pss_mb": pss / 1024, "private_mb": private / 1024,
                               "processes": len(tree(run.pid)),
                               "pss_parts_mb": {k: v / 1024 for k, v in parts.items()}})
        finally:
            run.stop()
        record["steps_ms"] = run.steps()
        return record

    def page(self, side, page, kind):
        run = self.start(side, page=f"{page}&port={self.port}", kind=kind)
        try:
            _, _, data = self.server.wait_for("result")
            if not data or not data.get("ok"):
                raise RuntimeError(f"{side} {page}: {data and data.get('error')}")
            return data["result"]
        finally:
            run.stop()

    def leak(self, side, total):
        marks = {}
        run_box = {}

        def on_mark(data):
            ui = field_kb(f"/proc/{run_box['run'].pid}/status", "VmRSS")
            whole, _ = tree_memory(run_box["run"].pid, "VmRSS")
            marks[data["phase"]] = {"ui_rss_kb": ui, "tree_rss_kb": whole}
            return marks[data["phase"]]

        self.server.on_mark = on_mark
        try:
            run_box["run"] = self.start(side, page=f"calls.html?mode=leak&total={total}"
                                        f"&port={self.port}", kind="messages")
            try:
                _, _, data = self.server.wait_for("result", timeout=WAIT * 5)
                if not data or not data.get("ok"):
                    raise RuntimeError(f"{side} leak run: {data and data.get('error')}")
            finally:
                run_box["run"].stop()
        finally:
            self.server.on_mark = None
        b, a = marks["before"], marks["after"]
        return {"ui_growth_mb": (a["ui_rss_kb"] - b["ui_rss_kb"]) / 1024,
                "tree_growth_mb": (a["tree_rss_kb"] - b["tree_rss_kb"]) / 1024,
                "ui_before_mb": b["ui_rss_kb"] / 1024, "ui_after_mb": a["ui_rss_kb"] / 1024}


    def flood(self, kind, seconds=5.0):
        """A shell page's call latency and the window's ping answers, idle and while a remote
        page in a second window floods the shell (`kind`, one of FLOODS), with the UI
        process's peak resident size."""
        run_box = {}

        def ping():
            out = subprocess.run([self.config["wm_ping"], "Vorix", str(seconds), "10"],
                                 capture_output=True, text=True, timeout=seconds + 30)
            if out.returncode != 0:
                raise RuntimeError("wm_ping: " + out.stderr.strip())
            return json.loads(out.stdout)

        def on_mark(data):
            pid = run_box["run"].pid
            if data["phase"] == "flood":
                self.server.go.set()
                time.sleep(2.0)  # the callers' first bodies are on their way
            peak = [field_kb(f"/proc/{pid}/status", "VmRSS")]
            stop = threading.Event()

            def sample():
                while not stop.wait(0.1):
                    peak[0] = max(peak[0], field_kb(f"/proc/{pid}/status", "VmRSS"))
            sampler = threading.Thread(target=sample, daemon=True)
            sampler.start()
            try:
                result = {"ping": ping()}
            finally:
                stop.set()
                sampler.join()
            result["ui_rss_peak_mb"] = peak[0] / 1024
            return result

        self.server.go.clear()
        self.server.on_mark = on_mark
        remote = f"http://127.0.0.1:{self.port}/flood.html?kind={kind}"
        try:
            run_box["run"] = self.start("shell", page=f"flood_probe.html?port={self.port}",
                                        extra_env={"BENCH_EXTRA_WINDOW": "flood=" + remote})
            try:
                _, _, data = self.server.wait_for("result", timeout=WAIT * 2)
                if not data or not data.get("ok"):
                    raise RuntimeError(f"flood run: {data and data.get('error')}")
                return data["result"]
            finally:
                run_box["run"].stop()
        finally:
            self.server.on_mark = None
            self.server.go.set()  # a caller still waiting is let go


# ---------------------------------------------------------------------------------------------
# Figures


def dig(record, path):
    for key in path.split("."):
        record = record[key]
    return record


# name, source, value path, unit, better ("lower"/"higher"), target ratio (None: shown only),
# and the peer's source when it is not the same as the shell's
FIGURES = [
    ("start-up to chat page load", "startup", "startup_ms", "ms", "lower", 1.10),
    ("start-up to chat page load, fair peer", "startup", "startup_ms", "ms", "lower", 1.05,
     "startup_fair"),
    ("start-up to chat page request, fair peer", "startup", "chat_request_ms", "ms", "lower",
     None, "startup_fair"),
    ("start-up to chat page load, fair peer, sandboxed", "startup", "startup_ms", "ms", "lower",
     1.05, "startup_fair_sandbox"),
    ("memory, tree PSS 2 s after load", "startup", "pss_mb", "MB", "lower", 1.10),
    ("memory, tree PSS 2 s after load, fair peer", "startup", "pss_mb", "MB", "lower", None,
     "startup_fair"),
    # PSS splits shared library pages among every process mapping them, other programs on the
    # machine included; the private part does not depend on them.
    ("memory, tree private 2 s after load", "startup", "private_mb", "MB", "lower", None),
    ("assets, one by one", "assets", "sequential.per_second", "req/s", "higher", 0.8),
    ("assets, five at a time", "assets", "parallel.per_second", "req/s", "higher", 0.8),
    # Calls against the engine's own script messages with reply in the bare program.
    ("calls one at a time, rate", "calls", "sequential.per_second", "calls/s", "higher", 0.8),
    ("calls one at a time, p99", "calls", "sequential.p99_ms", "ms", "lower", 1.5),
    ("calls one at a time, mean", "calls", "sequential.mean_ms", "ms", "lower", None),
    ("calls 1,000 in flight, rate", "calls", "in_flight.per_second", "calls/s", "higher", 0.8),
    ("calls 1,000 in flight, p99", "calls", "in_flight.p99_ms", "ms", "lower", 1.5),
    ("calls all at once, rate", "calls", "concurrent.per_second", "calls/s", "higher", None),
    ("calls all at once, p99", "calls", "concurrent.p99_ms", "ms", "lower", None),
]


# The floods a remote page in a second window sends: kind (bench/remote/flood.html), label.
FLOODS = (
    ("channel", "16 MiB bodies, channel (admitted)"),
    ("refused", "16 MiB bodies, greet (refused)"),
    ("names", "60 MiB command names"),
    ("wide_names", "100 M x \"\u00e9\" command names"),
    ("small_refused", "21.5 k small refused calls/s"),
    ("distinct_refused", "21.5 k/s, each name its own"),
    ("alert", "a 10 MiB alert"),
    ("alert_loop", "an alert loop"),
)
PING_TARGET_MS = 100


def print_floods(floods):
    """The flood figures: a shell page's call latency and the window's ping answers."""
    if floods:
        print("\nshell page's calls and the window's ping answers (ms), idle and while a remote page"
              f"\nin a second window floods the shell (ping p99 target <= {PING_TARGET_MS} ms):")
        print(f"  {'flood':<36} {'phase':<6} {'call p50':>9} {'call p99':>9} {'call max':>9} "
              f"{'ping p50':>9} {'ping p99':>9} {'ping max':>9} {'lost':>5} {'UI RSS peak':>12}")
        for kind, label in FLOODS:
            if kind not in floods:
                continue
            for phase in ("idle", "flood"):
                f = floods[kind][phase]
                c, p = f["calls"], f["server"]["ping"]
                verdict = ""
                if phase == "flood":
                    met = p["p99_ms"] <= PING_TARGET_MS and p["lost"] == 0
                    verdict = "  met" if met else "  MISSED"
                print(f"  {label:<36} {phase:<6} {c['p50_ms']:9.2f} {c['p99_ms']:9.2f} "
                      f"{c['max_ms']:9.2f} {p['p50_ms']:9.2f} "
                      f"{p['p99_ms']:9.2f} {p['max_ms']:9.2f} {p['lost']:5d} "
                      f"{f['server']['ui_rss_peak_mb']:10.1f} MB{verdict}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--config", required=True)
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--startup-rounds", type=int,
                    help="rounds of the start-up figures (default: --rounds, at least 11)")
    ap.add_argument("--only", choices=("startup", "flood"), help="take only these figures")
    ap.add_argument("--calls", type=int, default=10000)
    ap.add_argument("--asset-rounds", type=int, default=500, help="rounds of five fetches")
    ap.add_argument("--leak-calls", type=int, default=100000)
    ap.add_argument("--floods", help="comma-separated flood kinds to run (default: all of "
                    + ", ".join(k for k, _ in FLOODS) + ")")
    ap.add_argument("--json", help="write every measurement to this file")
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("run.py: DISPLAY is not set (bench/run.sh starts a display of its own)")
    try:
        with open(args.config) as f:
            config = json.load(f)
    except (OSError, ValueError) as e:
        sys.exit(f"run.py: cannot read the configuration {args.config}: {e}")

    log_dir = tempfile.mkdtemp(prefix="bench-logs-")
    try:
        bench = Bench(config, log_dir)
    except OSError as e:
        sys.exit(f"run.py: cannot start the loopback server on port {config['port']}: {e}")
    startup_rounds = args.startup_rounds or max(args.rounds, 11)
    only_startup = args.only == "startup"
    only_flood = args.only == "flood"
    # (side, variant, samples key, with memory); the first three are the figures, the others
    # tell where a difference comes from.
    main_runs = [("shell", "main", "startup"), ("bare", "main", "startup"),
                 ("bare", "fair", "startup_fair"), ("bare", "fair_sandbox", "startup_fair_sandbox")]
    other_runs = [("shell", "traced", "startup_traced"), ("shell", "direct", "startup_other"),
                  ("shell", "unsandboxed", "startup_unsandboxed"),
                  ("bare", "start_page", "startup_other"),
                  ("bare", "fair_start_page", "startup_fair_other"),
                  ("bare", "fair_sandbox_start_page", "startup_fair_sandbox_other")]
    samples = {side: {"startup": [], "startup_other": [], "startup_traced": [],
                      "startup_fair": [], "startup_fair_other": [], "startup_fair_sandbox": [],
                      "startup_fair_sandbox_other": [], "startup_unsandboxed": [],
                      "assets": [], "calls": []}
               for side in ("shell", "bare")}
    began = time.monotonic()
    try:
        # One untimed start of each side, so both find the libraries in the page cache and
        # their data folders made.
        for side in () if only_flood else ("shell", "bare"):
            bench.startup(side)
        for r in range(0 if only_flood else startup_rounds):
            # A turn of the order each round, so no side always runs right after another.
            for runs, memory in ((main_runs, True), (other_runs, False)):
                k = r % len(runs)
                for side, variant, key in runs[k:] + runs[:k]:
                    samples[side][key].append(bench.startup(side, variant, memory=memory))
            print(f"start-up round {r + 1}/{startup_rounds} done "
                  f"({time.monotonic() - began:.0f} s)", file=sys.stderr, flush=True)
        for r in range(0 if only_startup or only_flood else args.rounds):
            for side in ("shell", "bare"):
                samples[side]["assets"].append(
                    bench.page(side, f"assets.html?rounds={args.asset_rounds}", "assets"))
            for side in ("shell", "bare"):
                samples[side]["calls"].append(
                    bench.page(side, f"calls.html?count={args.calls}", "messages"))
            print(f"round {r + 1}/{args.rounds} done ({time.monotonic() - began:.0f} s)",
                  file=sys.stderr, flush=True)
        leak = ({} if only_startup or only_flood else
                {side: bench.leak(side, args.leak_calls) for side in ("shell", "bare")})
        wanted = args.floods.split(",") if args.floods else [k for k, _ in FLOODS]
        unknown = set(wanted) - {k for k, _ in FLOODS}
        if unknown:
            raise SystemExit("run.py: no such flood: " + ", ".join(sorted(unknown)))
        floods = {} if only_startup else {kind: bench.flood(kind) for kind in wanted}
        if only_flood:
            print_floods(floods)
            return
    except Exception:
        print(f"run logs kept in {log_dir}", file=sys.stderr)
        raise
    finally:
        bench.close()
    shutil.rmtree(log_dir, ignore_errors=True)

    sizes = {side: samples[side]["assets"][0]["sizes"] for side in samples
             if samples[side]["assets"]}
    rows = []
    for name, source, path, unit, better, target, *peer in FIGURES:
        if not samples["shell"][source]:
            continue
        shell_values = [dig(s, path) for s in samples["shell"][source]]
        bare_values = [dig(s, path) for s in samples["bare"][peer[0] if peer else source]]
        shell, bare = statistics.median(shell_values), statistics.median(bare_values)
        ratio = shell / bare if bare else float("inf")
        # Each round's two runs are next to each other in time, so their ratio is less
        # touched by the machine's load drifting over the whole run.
        paired = statistics.median(a / b if b else float("inf")
                                   for a, b in zip(shell_values, bare_values))
        if target is None:
            verdict = ""
        elif better == "lower":
            verdict = ("met" if ratio <= target else "MISSED") + f" (<= {target:.2f}x)"
        else:
            verdict = ("met" if ratio >= target else "MISSED") + f" (>= {target:.2f}x)"
        rows.append((name, f"{shell:.2f} {unit}", f"{bare:.2f} {unit}", f"{ratio:.2f}x",
                     f"{paired:.2f}x", verdict))

    print(f"\nstart-up: medians over {startup_rounds} interleaved rounds; the others over "
          f"{args.rounds}; {args.calls} calls per call run, "
          f"{args.asset_rounds * 5} fetches per asset run; ratio = shell median / bare median, "
          f"paired = median of the rounds' own ratios\n")
    header = ("figure", "shell", "bare", "ratio", "paired", "target")
    widths = [max(len(str(row[i])) for row in rows + [header]) for i in range(len(header))]
    for row in [header] + rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(row, widths)).rstrip())
    print()
    for side in ("shell", "bare"):
        parts = {}
        for s in samples[side]["startup"]:
            for k, v in s["pss_parts_mb"].items():
                parts.setdefault(k, []).append(v)
        count = statistics.median(s["processes"] for s in samples[side]["startup"])
        print(f"{side} PSS by process (median MB, {count:g} processes): " +
              ", ".join(f"{k} {statistics.median(v):.1f}" for k, v in sorted(parts.items())))

    def startup_median(side, source):
        return statistics.median(s["startup_ms"] for s in samples[side][source])

    base = startup_median("bare", "startup")
    fair = startup_median("bare", "startup_fair")
    print("\nwhere start-up goes (median ms; ratio to the bare program and to the fair peer, "
          "each loading the chat page directly):")
    for label, side, source in (("shell through its start page", "shell", "startup"),
                                ("shell loading the chat page directly", "shell", "startup_other"),
                                ("shell through it, sandbox off", "shell", "startup_unsandboxed"),
                                ("bare through the same start page", "bare", "startup_other"),
                                ("fair peer through the same start page", "bare",
                                 "startup_fair_other"),
                                ("bare loading the chat page directly", "bare", "startup"),
                                ("fair peer loading the chat page directly", "bare",
                                 "startup_fair"),
                                ("sandboxed fair peer through the start page", "bare",
                                 "startup_fair_sandbox_other"),
                                ("sandboxed fair peer loading it directly", "bare",
                                 "startup_fair_sandbox")):
        value = startup_median(side, source)
        print(f"  {label:<41} {value:8.1f}  {value / base:.2f}x  {value / fair:.2f}x")
    for label, side, source in (("shell through its start page", "shell", "startup_traced"),
                                ("shell loading the chat page directly", "shell",
                                 "startup_other"),
                                ("fair peer through the same start page", "bare",
                                 "startup_fair_other"),
                                ("fair peer loading the chat page directly", "bare",
                                 "startup_fair"),
                                ("sandboxed fair peer through the start page", "bare",
                                 "startup_fair_sandbox_other")):
        steps = {}
        for s in samples[side][source]:
            for k, v in s["steps_ms"].items():
                steps.setdefault(k, []).append(v)
        times = sorted((statistics.median(v), k) for k, v in steps.items())
        # Only the steps that took a millisecond or more since the last one shown.
        shown = []
        for i, (t, k) in enumerate(times):
            if not shown or i == len(times) - 1 or t - shown[-1][0] >= 1.0:
                shown.append((t, k))
        request = statistics.median(s.get("chat_request_ms", 0) for s in samples[side][source])
        print(f"  {label}, ms after exec: " + ", ".join(f"{k} {t:.1f}" for t, k in shown) +
              f"; chat page request {request:.1f}")
    if len(set(map(str, sizes.values()))) > 1:
        print(f"NOTE: the two sides served different sizes: {sizes}")
    print()
    limit = 5.0
    for side in leak:
        l = leak[side]
        verdict = "met" if l["ui_growth_mb"] < limit else "MISSED"
        print(f"{side}: {args.leak_calls} calls, UI process RSS {l['ui_before_mb']:.1f} -> "
              f"{l['ui_after_mb']:.1f} MB (growth {l['ui_growth_mb']:+.2f} MB"
              + (f", {verdict} < {limit:.0f} MB" if side == "shell" else "")
              + f"); whole tree {l['tree_growth_mb']:+.2f} MB")
    print_floods(floods)
    print(f"\ntotal time {time.monotonic() - began:.0f} s")

    if args.json:
        with open(args.json, "w") as f:
            json.dump({"date": time.strftime("%Y-%m-%d"), "rounds": args.rounds,
                       "samples": samples, "leak": leak, "floods": floods, "rows": rows}, f,
                      indent=1)


if __name__ == "__main__":
    main()
