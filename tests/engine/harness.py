"""Engine-test harness: runs a shell executable under the test display and a loopback HTTP
server that stands in for the remote web application. Each shell gets a home, XDG folders and
MIME handlers of its own, and none of the machine's desktop session.

Local test pages report through the test shell's `test_report` command (lines
"PANE-TEST <json>" on its standard output) and end the run with `test_exit`. Remote pages
report by POSTing JSON to the server's /report.
"""

import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "pysupport"))
from vorix_support import descendants  # noqa: E402

# Bounds for waiting on the engine; a test that needs them has failed, they are not timings.
DEFAULT_TIMEOUT = 60

# Variables by which programs find the machine's desktop session and its handlers; a test's
# shell never sees them, so what it opens goes to the test's own handlers only.
SESSION_VARIABLES = (
    "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "XDG_SESSION_TYPE", "DESKTOP_SESSION",
    "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "MATE_DESKTOP_SESSION_ID",
    "WAYLAND_DISPLAY", "BROWSER", "XDG_RUNTIME_DIR", "XDG_CONFIG_DIRS",
)
# Every type and scheme a page could make the shell open goes to the test's recorder.
HANDLED_TYPES = (
    "x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
    "x-scheme-handler/tel", "x-scheme-handler/ftp", "text/html", "text/plain", "inode/directory",
    "application/pdf", "image/png", "application/octet-stream",
)
RECORDER = "pane-test-recorder.desktop"


def make_private_home(home):
    """XDG folders inside `home` (where their defaults would be) and a MIME handler set of the
    test's own: each handled type opens with a recorder that appends its argument to
    `opened.log` in the home. Returns the variables that point at them. The machine's runtime
    folder is left out (SESSION_VARIABLES) rather than replaced: without one, the toolkit keeps
    its runtime files in the cache folder, which is the test's own, and pages can see that the
    folder is unknown."""
    dirs = {
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
    }
    for path in dirs.values():
        os.makedirs(path, mode=0o700, exist_ok=True)
    recorder = os.path.join(home, ".local", "bin", "pane-test-recorder")
    os.makedirs(os.path.dirname(recorder), exist_ok=True)
    with open(recorder, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % os.path.join(home, "opened.log"))
    os.chmod(recorder, 0o755)
    applications = os.path.join(dirs["XDG_DATA_HOME"], "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, RECORDER), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Test recorder\nExec=%s %%u\n"
                "MimeType=%s;\n" % (recorder, ";".join(HANDLED_TYPES)))
    with open(os.path.join(dirs["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n" +
                "".join("%s=%s\n" % (t, RECORDER) for t in HANDLED_TYPES))
    return dirs


def find_display():
    return os.environ.get("DISPLAY")


class Shell:
    """One run of a shell executable with a private home and XDG directories."""

    def __init__(self, exe, home=None, env=None, trace=False):
        self.exe = exe
        self.own_home = home is None
        self.home = home or tempfile.mkdtemp(prefix="pane-home-")
        self.env = dict(os.environ)
        for var in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "APPDIR", "APPIMAGE",
                    "DBUS_SESSION_BUS_ADDRESS", "PANE_BACKTRACE") + SESSION_VARIABLES:
            self.env.pop(var, None)
        self.env["HOME"] = self.home
        self.env.update(make_private_home(self.home))
        self.env["GDK_BACKEND"] = "x11"
        self.env["NO_AT_BRIDGE"] = "1"
        # An unreachable bus rather than none: with no address at all the bus library would
        # start a session bus of its own for the display, which outlives the test. Its folder
        # exists, as a real bus's does, since the sandbox's bus proxy needs it.
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=%s/.pane-no-bus" % self.home
        self.env.setdefault("WEBKIT_DISABLE_COMPOSITING_MODE", "1")
        if trace:
            self.env["PANE_TEST_TRACE"] = "1"
        if env:
            for k, v in env.items():
                if v is None:
                    self.env.pop(k, None)
                else:
                    self.env[k] = v
        self.proc = None
        self.lines = queue.Queue()
        self.stdout_lines = []
        self.stderr_chunks = []

    def start(self, args=()):
        self.proc = subprocess.Popen([self.exe, *args], env=self.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, start_new_session=True)
        threading.Thread(target=self._read_stdout, daemon=True).start()
        threading.Thread(target=self._read_stderr, daemon=True).start()
        return self

    def _read_stdout(self):
        for raw in self.proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            self.stdout_lines.append(line)
            self.lines.put(line)
        self.lines.put(None)

    def _read_stderr(self):
        for raw in self.proc.stderr:
            self.stderr_chunks.append(raw.decode("utf-8", "replace"))

    @property
    def stderr(self):
        return "".join(self.stderr_chunks)

    def opened(self):
        """What the desktop's handlers were asked to open (the test's recorder noted it)."""
        log = os.path.join(self.home, "opened.log")
        return read_text(log).splitlines() if os.path.exists(log) else []

    def next_report(self, timeout=DEFAULT_TIMEOUT):
        """The next `test_report` body, or an AssertionError when the shell ends first."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no report from the page in time; stderr:\n" + self.stderr)
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                try:
                    status = self.proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    status = "none yet"
                raise AssertionError("the shell ended before reporting (status %s); stderr:\n%s"
                                     % (status, self.stderr))
            if line.startswith("PANE-TEST "):
                return json.loads(line[len("PANE-TEST "):])

    def steps(self):
        return [l[len("PANE-STEP "):] for l in self.stdout_lines if l.startswith("PANE-STEP ")]

    def wait(self, timeout=DEFAULT_TIMEOUT):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("the shell did not end in time")

    def kill(self):
        if self.proc and self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()
        if self.proc:
            for stream in (self.proc.stdout, self.proc.stderr):
                try:
                    stream.close()
                except (OSError, ValueError):
                    pass

    def close(self):
        self.kill()
        if self.own_home:
            shutil.rmtree(self.home, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class _Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def _cors(self):
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Access-Control-Allow-Headers", "*")

    def do_OPTIONS(self):
        self.send_response(204)
        self._cors()
        self.end_headers()

    def do_GET(self):
        server = self.server
        server.requests.put(("GET", self.path, dict(self.headers)))
        path = self.path.split("?", 1)[0]
        page = server.pages.get(path)
        if page is None:
            self.send_response(404)
            self._cors()
            self.end_headers()
            return
        body, ctype, extra = page if len(page) == 3 else (*page, {})
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        if "Cache-Control" not in extra:
            self.send_header("Cache-Control", "no-store")
        for k, v in extra.items():
            self.send_header(k, v)
        self._cors()
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        data = self.rfile.read(length)
        server = self.server
        if self.path.startswith("/report"):
            try:
                server.reports.put(json.loads(data.decode("utf-8")))
            except ValueError:
                server.reports.put({"unparsable": data.decode("utf-8", "replace")})
        self.send_response(204)
        self._cors()
        self.end_headers()


class PageServer:
    """A loopback HTTP server: `pages` maps a path to (body, content type[, headers])."""

    def __init__(self, port=0, host="127.0.0.1"):
        self.host = host
        self.httpd = ThreadingHTTPServer((host, port), _Handler)
        self.httpd.daemon_threads = True
        self.httpd.pages = {}
        self.httpd.reports = queue.Queue()
        self.httpd.requests = queue.Queue()
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    @property
    def port(self):
        return self.httpd.server_address[1]

    @property
    def pages(self):
        return self.httpd.pages

    def url(self, path):
        return "http://%s:%d%s" % (self.host, self.port, path)

    def start(self):
        self.thread.start()
        return self

    def next_report(self, timeout=DEFAULT_TIMEOUT):
        try:
            return self.httpd.reports.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("no report from the remote page in time")

    def wait_request(self, path, timeout=DEFAULT_TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no request for %s in time" % path)
            try:
                method, got, headers = self.httpd.requests.get(timeout=left)
            except queue.Empty:
                continue
            if got.split("?", 1)[0] == path:
                return headers

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()


DROPPED = "pane: dropped a page call that did not carry this run's call key"
DROPPED_MORE = re.compile(r"pane: dropped (\d+) more page calls? that did not carry this run's call key")


def assert_drop_notice(test, lines, dropped):
    """The dropped-call notice for `dropped` calls made within a second: the first told at
    once, the rest at most in one count line (written a second later, if the shell still ran)."""
    test.assertGreaterEqual(len(lines), 1, lines)
    test.assertEqual(lines[0], DROPPED)
    test.assertLessEqual(len(lines), 2, lines)
    for line in lines[1:]:
        match = DROPPED_MORE.fullmatch(line)
        test.assertTrue(match, line)
        test.assertEqual(int(match.group(1)), dropped - 1)


class SessionBus:
    """A private message bus for one test; `address` goes into the shell's environment."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="pane-bus-")
        self.address = "unix:path=" + os.path.join(self.dir, "bus")
        self.proc = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
             "--address=" + self.address], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        # The daemon prints its address once it listens.
        if not self.proc.stdout.readline():
            self.close()
            raise AssertionError("the private session bus did not start")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Weston:
    """A headless compositor of the test's own, in a runtime folder of its own, with XWayland
    for X11 clients. Its log holds the protocol messages its clients send (`requests`).
    `client_env()` points a shell at it as a Wayland client; `x_display` is its XWayland."""

    SOCKET = "wayland-pane-test"

    def __init__(self, width=1280, height=1024, prefix=(), owner=None):
        """`prefix` runs the compositor as another user, whose (uid, gid) `owner` names: its
        XWayland admits that user's programs only."""
        self.runtime = tempfile.mkdtemp(prefix="pane-weston-")
        self.log = os.path.join(self.runtime, "weston.log")
        env = {k: v for k, v in os.environ.items()
               if k not in SESSION_VARIABLES and k not in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        env.update(make_private_home(os.path.join(self.runtime, "home")))
        env.update({"HOME": os.path.join(self.runtime, "home"), "XDG_RUNTIME_DIR": self.runtime})
        if owner is not None:
            for top, dirs, files in os.walk(self.runtime):
                for name in [top] + [os.path.join(top, n) for n in dirs + files]:
                    os.lchown(name, *owner)
        self.proc = subprocess.Popen(
            [*prefix, "weston", "--backend=headless-backend.so", "--socket=" + self.SOCKET, "--xwayland",
             "--no-config", "--idle-time=0", "--width=%d" % width, "--height=%d" % height,
             "--log=" + self.log, "--logger-scopes=log,proto"],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        self.x_display = None
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while self.x_display is None:
            if self.proc.poll() is not None or time.monotonic() > deadline:
                log = read_text(self.log) if os.path.exists(self.log) else ""
                self.close()
                raise AssertionError("weston did not start; its log:\n" + log[-4000:])
            if os.path.exists(os.path.join(self.runtime, self.SOCKET)) and \
                    os.path.exists(self.log):
                # Logged once XWayland's sockets listen; the server starts on first use.
                found = re.search(r"xserver listening on display (:\d+)", read_text(self.log))
                if found:
                    self.x_display = found.group(1)
                    break
            time.sleep(0.05)

    def client_env(self):
        return {"GDK_BACKEND": "wayland", "WAYLAND_DISPLAY": self.SOCKET,
                "XDG_RUNTIME_DIR": self.runtime, "DISPLAY": None}

    def requests(self, pattern):
        """The logged protocol requests that match `pattern`."""
        return re.findall(pattern, read_text(self.log))

    def close(self):
        # Its helper clients and XWayland share its process group; each removes what it
        # made (XWayland its sockets and lock file) as it ends.
        for sig in (signal.SIGTERM, signal.SIGKILL):
            if self.proc.poll() is not None:
                break
            os.killpg(self.proc.pid, sig)
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                pass
        shutil.rmtree(self.runtime, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# The kernel keeps 15 characters of a process name.
WEB_PROCESS = "WebKitWebProcess"[:15]


def web_processes(pid):
    """The web content processes among the descendants of `pid`."""
    found = []
    for p in descendants(pid):
        try:
            with open("/proc/%d/comm" % p) as f:
                if f.read().strip() == WEB_PROCESS:
                    found.append(p)
        except OSError:
            pass
    return found


def assert_sandboxed(test, pid):
    """The web content processes below `pid` run in namespaces of their own (network, mounts,
    processes) with a seccomp filter."""
    found = web_processes(pid)
    test.assertTrue(found, "no web content process below the shell")
    for p in found:
        for kind in ("net", "mnt", "pid"):
            test.assertNotEqual(namespace(p, kind), namespace(pid, kind), kind)
        test.assertEqual(seccomp_mode(p), "2")


def bwrap_failure():
    """Why this machine cannot give bwrap the namespaces the engine's sandbox asks for, or None
    when it can (the machine's limit, not the shell's)."""
    try:
        trial = subprocess.run(
            ["/usr/bin/bwrap", "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc",
             "--unshare-pid", "--unshare-net", "--unshare-ipc", "--unshare-uts", "--", "true"],
            capture_output=True, text=True, timeout=60)
    except OSError as e:
        return str(e)
    return None if trial.returncode == 0 else (trial.stderr.strip() or "bwrap failed")


def namespace(pid, kind):
    return os.readlink("/proc/%d/ns/%s" % (pid, kind))


def seccomp_mode(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("Seccomp:"):
                return line.split()[1]
    return None


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def shell_path(name):
    """Executables come from the build tree; CTest passes their folder in PANE_BUILD_DIR."""
    build = os.environ.get("PANE_BUILD_DIR")
    if not build:
        raise unittest.SkipTest("PANE_BUILD_DIR is not set")
    return os.path.join(build, name)


def main():
    if not find_display():
        raise SystemExit("engine tests need a display (DISPLAY); tools/test.sh starts Xvfb")
    unittest.main(verbosity=2)
