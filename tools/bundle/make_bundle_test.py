"""Builds a bundle and image with the bundler and checks them from outside
(layout, linking, relocation, outside tools) and by running the image under
Xvfb, from its mount and, with FUSE hidden, through extraction."""

import ctypes
import ctypes.util
import glob
import json
import os
import queue
import re
import shutil
import signal
import ssl
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

BUNDLER = os.environ["VORIX_BUNDLER"]
EXECUTABLE = os.environ["VORIX_BUNDLE_EXECUTABLE"]
KIND = os.environ.get("VORIX_BUNDLE_KIND", "probe")
sys.path.insert(0, os.path.dirname(BUNDLER))
import make_bundle  # noqa: E402
from desktop_user import Desktop  # noqa: E402
from harness import make_private_home  # noqa: E402
from vorix_support import (own_display, readelf_dynamic, runpath_in,  # noqa: E402
                           start_page_colours)

HOST_LIB = "/usr/lib/x86_64-linux-gnu"
# Libraries the bundle must leave to the host.
HOST_SIDE = [
    "libc.so.6", "ld-linux-x86-64.so.2", "libm.so.6", "libresolv.so.2", "libgcc_s.so.1",
    "libstdc++.so.6", "libGL.so.1", "libEGL.so.1", "libgbm.so.1", "libdrm.so.2", "libX11.so.6",
    "libX11-xcb.so.1", "libfontconfig.so.1", "libfreetype.so.6", "libharfbuzz.so.0",
    "libfribidi.so.0", "libcom_err.so.2", "libgmp.so.10", "libgpg-error.so.0",
]
W = {}


def setUpModule():
    W["dir"] = os.path.realpath(tempfile.mkdtemp(prefix="bundle-test-"))
    # Readable by the test user, who runs the image from here.
    os.chmod(W["dir"], 0o755)
    W["appdir"] = os.path.join(W["dir"], "Vorix.AppDir")
    W["image"] = os.path.join(W["dir"], "Vorix_0.1.0_amd64.AppImage")
    W["tmp"] = os.path.join(W["dir"], "tmp")
    os.mkdir(W["tmp"])
    # A home of the test's own: the shell's web data never lands in the user's.
    W["home"] = os.path.join(W["dir"], "home")
    os.mkdir(W["home"])
    W["xdg"] = make_private_home(W["home"])
    W["desktop"] = Desktop(W["dir"])
    NO_COPY["XDG_STATE_HOME"] = os.path.join(W["dir"], "no-copy-state")
    os.mkdir(NO_COPY["XDG_STATE_HOME"])
    open(os.path.join(NO_COPY["XDG_STATE_HOME"], "pane-images"), "w").close()
    W["desktop"].give(W["tmp"], W["home"], NO_COPY["XDG_STATE_HOME"])
    proc = subprocess.run(
        [sys.executable, BUNDLER, "--executable", EXECUTABLE,
         "--launcher", os.environ["VORIX_LAUNCHER"], "--runtime", os.environ["VORIX_IMAGE_RUNTIME"],
         "--packaging", os.environ["VORIX_PACKAGING"], "--appdir", W["appdir"],
         "--output", W["image"],
         # What is tested does not depend on how hard the image is compressed.
         "--compression-level", "3"], capture_output=True, text=True, timeout=600)
    W["bundler"] = proc
    if proc.returncode != 0:
        raise RuntimeError("bundler failed:\n" + proc.stdout + proc.stderr)
    W["xvfb"], W["display"] = own_display()


def tearDownModule():
    if "desktop" in W:
        W["desktop"].close()
    if "xvfb" in W:
        W["xvfb"].terminate()
        W["xvfb"].wait(timeout=30)
    shutil.rmtree(W["dir"], ignore_errors=True)


def runpath(path):
    return runpath_in(readelf_dynamic(path))


def app(*parts):
    return os.path.join(W["appdir"], *parts)


class LayoutTest(unittest.TestCase):
    def test_bundler_reports_progress(self):
        steps = re.findall(r"^\[bundle +\d+\] ", W["bundler"].stdout, re.M)
        self.assertGreaterEqual(len(steps), 10)

    def test_root_files(self):
        for name, executable in [("AppRun", True), ("AppRun.wrapped", True),
                                 ("apprun-hooks/gtk-environment.sh", False),
                                 ("vorix.desktop", False), ("vorix.png", False),
                                 ("usr/bin/vorix_release", True), ("usr/bin/xdg-open", True)]:
            with self.subTest(name):
                self.assertTrue(os.path.isfile(app(name)))
                if executable:
                    self.assertTrue(os.access(app(name), os.X_OK))
        self.assertEqual([n for n in os.listdir(W["appdir"]) if n.endswith(".desktop")],
                         ["vorix.desktop"])
        self.assertFalse(os.path.lexists(app("usr/lib/Vorix")))
        out = subprocess.run([app("usr/bin/xdg-open"), "--version"], capture_output=True,
                             text=True).stdout
        self.assertEqual(out.strip(), "xdg-open 1.1.3")

    def test_shipped_libraries_are_the_list_and_what_it_needs(self):
        shipped = {n for n in os.listdir(app("usr/lib")) if os.path.isfile(app("usr/lib", n))}
        want = {make_bundle.PLATFORM_SONAMES.get(n, n)
                for names in make_bundle.SHIPPED_LIBRARIES.values() for n in names}
        self.assertEqual(len(want), 107)
        self.assertLessEqual(want, shipped)
        self.assertEqual(shipped & set(HOST_SIDE), set())
        # Nothing beyond the list unless a bundled file needs it.
        wanted_by_bundle = set(make_bundle.OPENED_AT_RUN_TIME)
        for path in make_bundle.elf_files(W["appdir"]):
            wanted_by_bundle.update(make_bundle.needed(path))
        self.assertEqual(shipped - want - wanted_by_bundle, set())

    def test_runpaths(self):
        self.assertEqual(runpath(app("usr/bin/vorix_release")), "$ORIGIN/../lib")
        for name in sorted(os.listdir(app("usr/lib"))):
            if os.path.isfile(app("usr/lib", name)):
                with self.subTest(name):
                    self.assertEqual(runpath(app("usr/lib", name)), "$ORIGIN")
                    self.assertNotIn("(RPATH)", readelf_dynamic(app("usr/lib", name)))

    def test_every_need_resolves_inside_or_on_host_list(self):
        shipped = set(os.listdir(app("usr/lib")))
        # The host-side list and what those libraries link to themselves (libX11's libxcb).
        host = make_bundle.host_side(make_bundle.library_index())
        self.assertLessEqual(set(HOST_SIDE) | {"libxcb.so.1", "libz.so.1"}, host)
        for path in make_bundle.elf_files(W["appdir"]):
            for soname in make_bundle.needed(path):
                with self.subTest(file=os.path.relpath(path, W["appdir"]), needs=soname):
                    self.assertTrue(soname in shipped or soname in host)

    def test_engine_relocated_and_nothing_else(self):
        with open(app("usr/lib/libwebkit2gtk-4.1.so.0"), "rb") as f:
            engine = f.read()
        with open(os.path.realpath(HOST_LIB + "/libwebkit2gtk-4.1.so.0"), "rb") as f:
            host = f.read()
        self.assertIn(b"/usr", host)
        # Only the sandbox's host paths stay, each a whole text of its own.
        kept = sorted(set(re.findall(rb"(?<=\0)/usr[^\0]*(?=\0)", engine)))
        self.assertEqual(kept, sorted(make_bundle.SANDBOX_HOST_PATHS))
        self.assertEqual(engine.count(b"/usr"), len(kept))
        for text in [b"././/lib/x86_64-linux-gnu/webkit2gtk-4.1\0",
                     b"././/lib/x86_64-linux-gnu/webkit2gtk-4.1/injected-bundle/\0",
                     b"././/share/locale\0"]:
            self.assertIn(text, engine)
        with open(app("usr/lib/libgtk-3.so.0"), "rb") as f:
            self.assertIn(b"/usr", f.read())

    def test_engine_helpers(self):
        base = "usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/"
        for name in ["WebKitWebProcess", "WebKitNetworkProcess",
                     "injected-bundle/libwebkit2gtkinjectedbundle.so"]:
            with self.subTest(name):
                self.assertTrue(os.path.isfile(app(base + name)))

    def test_marker_says_appimage(self):
        with open(app("usr/bin/vorix_release"), "rb") as f:
            data = f.read()
        self.assertIn(b"PANE_BUNDLE_KIND_MARKER:APP\0", data)
        self.assertEqual(re.findall(rb"PANE_BUNDLE_KIND_MARKER:(?!APP)[A-Z]{3}\0", data), [])

    def test_module_caches_point_into_the_bundle(self):
        for cache in ["usr/lib/x86_64-linux-gnu/gtk-3.0/3.0.0/immodules.cache",
                      "usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/2.10.0/loaders.cache"]:
            with self.subTest(cache):
                with open(app(cache)) as f:
                    paths = re.findall(r'^"([^"]+\.so)"', f.read(), re.M)
                self.assertTrue(paths)
                for p in paths:
                    self.assertFalse(p.startswith("/"), p)
                    self.assertTrue(os.path.isfile(app("usr", p)), p)

    def test_gio_gstreamer_schemas(self):
        self.assertTrue(os.path.isfile(app("usr/lib/x86_64-linux-gnu/gio/modules/libgiognutls.so")))
        self.assertTrue(os.path.isfile(app("usr/lib/x86_64-linux-gnu/gio/modules/giomodule.cache")))
        for plugin in ["coreelements", "playback", "app", "libav", "pulseaudio", "isomp4"]:
            with self.subTest(plugin):
                self.assertTrue(os.path.isfile(app(f"usr/lib/gstreamer-1.0/libgst{plugin}.so")))
        self.assertTrue(os.path.isfile(app("usr/share/glib-2.0/schemas/gschemas.compiled")))

    def test_outside_tools_see_a_type_2_image(self):
        name = ctypes.util.find_library("appimage")
        if name is None:
            self.skipTest("libappimage is not installed")
        lib = ctypes.CDLL(name)
        lib.appimage_get_type.argtypes = [ctypes.c_char_p, ctypes.c_bool]
        lib.appimage_list_files.restype = ctypes.POINTER(ctypes.c_char_p)
        lib.appimage_list_files.argtypes = [ctypes.c_char_p]
        image = W["image"].encode()
        self.assertEqual(lib.appimage_get_type(image, False), 2)
        listing = lib.appimage_list_files(image)
        files, i = set(), 0
        while listing[i] is not None:
            files.add(listing[i].decode())
            i += 1
        for f in ["AppRun", "AppRun.wrapped", "vorix.desktop", "usr/bin/vorix_release",
                  "usr/lib/libwebkit2gtk-4.1.so.0", "usr/bin/xdg-open"]:
            self.assertIn(f, files)


class BundlerFailureTest(unittest.TestCase):
    def test_missing_listed_library_fails_loudly(self):
        index = make_bundle.library_index()
        del index["libsoup-3.0.so.0"]
        with tempfile.TemporaryDirectory() as d:
            with self.assertRaises(make_bundle.BundleError) as e:
                make_bundle.copy_libraries(d, index)
        self.assertIn("libsoup-3.0.so.0 (networking, TLS and authentication)", str(e.exception))

    def test_foreign_folder_is_never_removed(self):
        with tempfile.TemporaryDirectory() as d:
            open(os.path.join(d, "keep"), "w").close()
            with self.assertRaises(make_bundle.BundleError):
                make_bundle.prepare_appdir(d)
            self.assertTrue(os.path.exists(os.path.join(d, "keep")))


def parse(stdout):
    seen = {}
    for line in stdout.splitlines():
        key, sep, value = line.partition("=")
        if sep:
            seen.setdefault(key, value)
    return seen


# A state folder that cannot hold the image's copy of its bundle (a file is in the way), but
# works for everything else: the image runs from its mount.
NO_COPY = {}


def environment(extra=(), fuse=True):
    env = {k: v for k, v in os.environ.items() if k in ("PATH", "LANG")}
    # An unreachable session bus, as in the engine tests: with none at all the bus library
    # would start one of its own for the display, which outlives the test. Its folder exists,
    # as a real bus's does, since the sandbox's bus proxy needs it.
    env.update({"DISPLAY": W["display"], "TMPDIR": W["tmp"], "HOME": W["home"], "NO_AT_BRIDGE": "1",
                "DBUS_SESSION_BUS_ADDRESS": "unix:path=%s/.no-bus" % W["home"], **W["xdg"]})
    if fuse is None:
        env["XDG_STATE_HOME"] = os.path.join(W["dir"], "root-state")
    env.update(extra)
    return env if fuse is None else W["desktop"].env(env)


def viewable(window):
    """Whether the X window is mapped and shown."""
    info = subprocess.run(["xwininfo", "-id", window], env=environment(), capture_output=True,
                          text=True).stdout
    return "IsViewable" in info


# Who runs the image: the desktop user with FUSE as the machine gives it, that user with FUSE
# unavailable, and root when the tests run as root.
RUNNERS = [("user", True), ("user without FUSE", False)] + (
    [("root", None)] if os.geteuid() == 0 else [])


def runners(test, only=None):
    for label, fuse in RUNNERS:
        if only is not None and label not in only:
            continue
        if fuse is False and not W["desktop"].can_hide_fuse:
            with test.subTest(label):
                test.skipTest("cannot hide FUSE here: " + W["desktop"].hide_failure)
            continue
        yield label, fuse


def runner_prefix(fuse, cwd=None):
    return [] if fuse is None else W["desktop"].prefix(fuse, cwd or W["dir"])


def appdir_prefix(fuse, env):
    """Where APPDIR lies for a runner: its copy of the bundle, or a mount or extraction."""
    full = environment(env, fuse)
    state = full.get("XDG_STATE_HOME") or os.path.join(full["HOME"], ".local/state")
    if env.get("APPIMAGE_EXTRACT_AND_RUN") == "1":
        return os.path.join(W["tmp"], ".extract_")
    if state != NO_COPY["XDG_STATE_HOME"]:
        return os.path.join(state, "pane-images") + "/"
    return os.path.join(W["tmp"], expected_kind(fuse))


def expected_kind(fuse, extracting=False):
    mounts = not extracting and (W["desktop"].fuse_usable if fuse else fuse is None)
    return ".mount_" if mounts else ".extract_"


def leftover_mounts(fuse):
    own = [] if fuse is None else W["desktop"].mounts_under(fuse, W["tmp"])
    with open("/proc/self/mounts") as f:
        return own + [line for line in f if W["tmp"] in line]


class RunTest(unittest.TestCase):
    def tearDown(self):
        self.assertEqual(os.listdir(W["tmp"]), [])

    def run_probe(self, fuse, extra=()):
        proc = subprocess.run([*runner_prefix(fuse), W["image"], "first", "second"],
                              env=environment(extra, fuse), capture_output=True, text=True,
                              timeout=300, cwd=W["dir"])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return proc, parse(proc.stdout)

    def check_probe(self, seen, prefix):
        appdir = seen["APPDIR"]
        self.assertTrue(appdir.startswith(prefix), appdir)
        self.assertEqual(seen["script"], "probe 42")
        self.assertEqual(seen["cwd"], appdir + "/usr")
        self.assertEqual(seen["marker"], "PANE_BUNDLE_KIND_MARKER:APP")
        self.assertEqual(seen["APPIMAGE"], W["image"])
        self.assertEqual(seen["GDK_BACKEND"], "x11")
        self.assertEqual(seen["XDG_DATA_DIRS"],
                         f"{appdir}/usr/share/:{appdir}/usr/share:/usr/share:")
        self.assertEqual(seen["GSETTINGS_SCHEMA_DIR"],
                         f"{appdir}/usr/share/glib-2.0/schemas/:{appdir}//usr/share/glib-2.0/schemas")
        self.assertEqual(seen["GIO_EXTRA_MODULES"], appdir + "/usr/lib/x86_64-linux-gnu/gio/modules")
        self.assertGreater(int(seen["pixbuf_formats"]), 5)
        self.assertEqual(seen["arg"], "first")

    @unittest.skipUnless(KIND == "probe", "the probe reports what it sees")
    def test_probe(self):
        for label, fuse, env in self.starts():
            with self.subTest(label):
                prefix = appdir_prefix(fuse, env)
                proc, seen = self.run_probe(fuse, env)
                self.check_probe(seen, prefix)
                notices = [l for l in proc.stderr.splitlines()
                           if l.startswith("Cannot mount the image")]
                extracts = prefix.endswith(".extract_") and "APPIMAGE_EXTRACT_AND_RUN" not in env
                self.assertEqual(len(notices), 1 if extracts else 0, proc.stderr)
                self.assertEqual(leftover_mounts(fuse), [])

    # How the image is started: as each runner, from the runner's copy of the bundle (made by
    # the first start), from a mount, with FUSE missing, and extracted on request.
    STARTS = [("user", True, {}), ("user, from a mount", True, NO_COPY),
              ("user without FUSE", False, NO_COPY),
              ("user, extracted", True, {"APPIMAGE_EXTRACT_AND_RUN": "1"}),
              ("root", None, {})]

    def starts(self):
        usable = [l for l, _ in runners(self)]
        for label, fuse, env in self.STARTS:
            if label.split(",")[0] in usable:
                yield label, fuse, env

    @staticmethod
    def vorix_windows():
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=environment(),
                              capture_output=True, text=True).stdout
        return re.findall(r'^\s*(0x[0-9a-f]+) "Vorix"', tree, re.M)

    def image_log(self):
        with open(os.path.join(W["dir"], "image.log"), errors="replace") as f:
            return f.read()[-4000:]

    def start_window(self, fuse, env):
        """Starts the image and returns it with the id of its window "Vorix"."""
        # A window of an earlier run that is still going away is not this run's.
        before = set(self.vorix_windows())
        log = open(os.path.join(W["dir"], "image.log"), "w")
        self.addCleanup(log.close)
        image = subprocess.Popen([*runner_prefix(fuse), W["image"]], env=environment(env, fuse),
                                 stdout=log, stderr=subprocess.STDOUT, cwd=W["dir"])
        self.addCleanup(self.stop, image)
        for _ in range(240):
            # The toolkit's own unmapped leader window carries the program's name too.
            fresh = [w for w in self.vorix_windows() if w not in before and viewable(w)]
            if fresh:
                return image, fresh[0]
            if image.poll() is not None:
                break
            time.sleep(0.5)
        self.fail("no window titled Vorix appeared; the image printed:\n" + self.image_log())

    def hold_chat_address(self, port):
        """Accepts the shell's request for the chat page and never answers it."""
        server = socket.socket()
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind(("127.0.0.1", port))
        server.listen(16)
        server.settimeout(0.5)
        held, done = [], threading.Event()

        def accept():
            while not done.is_set():
                try:
                    held.append(server.accept()[0])
                except OSError:
                    pass

        thread = threading.Thread(target=accept, daemon=True)
        thread.start()

        def close():
            done.set()
            thread.join(timeout=5)
            for s in held:
                s.close()
            server.close()
        self.addCleanup(close)

    def stop(self, image):
        """Ends the image the way a session does; the runtime passes it on and cleans up."""
        if image.poll() is None:
            image.send_signal(signal.SIGTERM)
        return image.wait(timeout=60)

    @unittest.skipUnless(KIND == "product", "the product opens its window")
    def test_product_window_opens_and_sigterm_leaves_nothing(self):
        for label, fuse, env in self.starts():
            with self.subTest(label):
                image, _ = self.start_window(fuse, env)
                # From its copy the runtime has become the program, which the signal ends.
                copy = appdir_prefix(fuse, env).endswith("/pane-images/")
                self.assertEqual(self.stop(image), -signal.SIGTERM if copy else 128 + signal.SIGTERM,
                                 self.image_log())
                self.assertEqual(os.listdir(W["tmp"]), [])
                self.assertEqual(leftover_mounts(fuse), [])

    @unittest.skipUnless(KIND == "start_page", "a shell that stays on its start page")
    def test_start_page_on_screen(self):
        self.hold_chat_address(int(os.environ["VORIX_HOLD_PORT"]))
        shot_tool = os.environ["VORIX_WINDOW_SHOT"]
        shot = os.path.join(W["dir"], "window.ppm")
        for label, fuse, env in self.starts():
            if label == "root":
                continue  # the product test covers root; the screen is the same
            with self.subTest(label):
                image, window = self.start_window(fuse, env)
                try:
                    # Looked at until painted; a bounded wait, not a timing check.
                    black = gold = 0
                    for _ in range(360):
                        subprocess.run([shot_tool, window, shot], env=environment(), check=True)
                        black, gold, _ = start_page_colours(shot)
                        if black > 0.9 and gold > 40:
                            break
                        time.sleep(0.5)
                finally:
                    # A failed look still ends this start, so the next one begins clean.
                    self.stop(image)
                self.assertEqual(os.listdir(W["tmp"]), [])
                self.assertEqual(leftover_mounts(fuse), [])
                # Gold text on black: most of the window black, the words in #e8c45a.
                self.assertGreater(black, 0.9, self.image_log())
                self.assertGreater(gold, 40, self.image_log())


class ImageRun:
    """The image started on one of the test shell's pages; the page reports on stdout."""

    def __init__(self, page, extra=(), prefix=None):
        # As the desktop user with FUSE as the machine gives it, unless told otherwise.
        runner = True if prefix is None else None  # a prefix of its own runs as root
        prefix = runner_prefix(True) if prefix is None else prefix
        env = environment({"PANE_TEST_START": page, **dict(extra)}, runner)
        self.proc = subprocess.Popen([*prefix, W["image"]], env=env, cwd=W["dir"],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.lines, self.errors = queue.Queue(), []
        threading.Thread(target=self._read, args=(self.proc.stdout, self.lines.put),
                         daemon=True).start()
        threading.Thread(target=self._read, args=(self.proc.stderr, self.errors.append),
                         daemon=True).start()

    @staticmethod
    def _read(stream, put):
        for raw in stream:
            put(raw.decode("utf-8", "replace"))
        put(None)

    def stderr(self):
        return "".join(e for e in self.errors if e)[-4000:]

    def report(self, timeout=120):
        deadline = time.monotonic() + timeout
        while (left := deadline - time.monotonic()) > 0:
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                break
            if line is None:
                break
            if line.startswith("PANE-TEST "):
                return json.loads(line[len("PANE-TEST "):])["body"]
        raise AssertionError("no report from the page; stderr:\n" + self.stderr())

    def stop(self):
        # As a session ends it: the runtime passes the signal on, then unmounts.
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=60)
        self.proc.stdout.close()
        self.proc.stderr.close()


def read_lines(path):
    with open(path) as f:
        return f.read().splitlines()


class TlsServer:
    """A loopback https server with a certificate made for the test; notes each request."""

    def __init__(self, key, cert):
        requests = self.requests = queue.Queue()

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                requests.put(self.path)
                body = b"<!doctype html><title>tls</title><p>over TLS</p>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        class Server(ThreadingHTTPServer):
            daemon_threads = True

            def handle_error(self, request, client_address):
                pass  # a client that gives up on a handshake is not the test's business

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server = Server(("127.0.0.1", 0), Handler)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


@unittest.skipUnless(KIND == "test_shell", "the engine tests' shell and pages")
class InsideTest(unittest.TestCase):
    """What the shell's own pages see from inside the mounted image."""

    def tearDown(self):
        self.assertEqual(os.listdir(W["tmp"]), [])

    def page_report(self, page, extra=(), prefix=None):
        run = ImageRun(page, extra, prefix)
        try:
            return run.report()
        finally:
            run.stop()

    def test_bundle_kind_and_resource_directory(self):
        source = os.environ["VORIX_SOURCE_DIR"]
        query = urllib.parse.urlencode({"png": os.path.join(source, "icons/32x32.png"),
                                        "missing": os.path.join(W["dir"], "none.png")})
        calls = self.page_report("app_facilities.html?" + query)["calls"]
        self.assertEqual(calls["bundle_type"], {"ok": True, "value": "appimage"})
        paths = self.page_report("window_facilities.html")["paths"]
        self.assertTrue(paths["resource_dir"]["ok"], paths["resource_dir"])
        self.assertRegex(paths["resource_dir"]["value"],
                         "^" + re.escape(appdir_prefix(True, {})) + r"[^/]+/bundle/usr/lib/Vorix$")

    def install_handlers(self):
        """A link handler of the test's own, written in Python, as the default for web links,
        beside a browser's desktop entry as an installed browser brings one. Both in the
        test's own data folder; returns the two logs."""
        apps = os.path.join(W["xdg"]["XDG_DATA_HOME"], "applications")
        # In the home, which the test user may write to.
        links, browser_log = (os.path.join(W["home"], n) for n in ("links.log", "browser.log"))
        handler = os.path.join(W["home"], "link-handler")
        with open(handler, "w") as f:
            # One write per line: the two links are opened at once.
            f.write("#!/usr/bin/python3\nimport json, os, sys\n"
                    "with open('/proc/%%d/cmdline' %% os.getppid(), 'rb') as f:\n"
                    "    parent = f.read().replace(b'\\0', b' ').decode().strip()\n"
                    "line = json.dumps({'url': sys.argv[1], 'parent': parent, 'env': {k: os.environ.get(k)\n"
                    "    for k in ('LD_LIBRARY_PATH', 'PYTHONHOME', 'APPDIR', 'GTK_PATH')},\n"
                    "    'records': sorted(k for k in os.environ if k.startswith('PANE_PRELAUNCH_'))})\n"
                    "fd = os.open(%r, os.O_WRONLY | os.O_APPEND | os.O_CREAT)\n"
                    "os.write(fd, (line + '\\n').encode())\n" % links)
        os.chmod(handler, 0o755)
        web = "x-scheme-handler/http;x-scheme-handler/https;text/html;"
        with open(os.path.join(apps, "vorix-test-links.desktop"), "w") as f:
            f.write(f"[Desktop Entry]\nType=Application\nName=Links\nExec={handler} %u\n"
                    f"MimeType={web}\n")
        with open(os.path.join(apps, "web-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Web Browser\n"
                    f"Exec=sh -c 'echo \"$1\" >> {browser_log}' sh %u\nMimeType={web}\n")
        mimeapps = os.path.join(W["xdg"]["XDG_CONFIG_HOME"], "mimeapps.list")
        with open(mimeapps) as f:
            defaults = f.read()
        self.addCleanup(lambda: open(mimeapps, "w").write(defaults))
        types = [t for t in web.split(";") if t]
        with open(mimeapps, "w") as f:
            f.write("".join(line + "\n" for line in defaults.splitlines()
                            if line.partition("=")[0] not in types) +
                    "".join(f"{t}=vorix-test-links.desktop\n" for t in types))
        W["desktop"].give(W["home"])
        return links, browser_log

    def test_link_opens_through_the_bundled_xdg_open_with_the_users_environment(self):
        from harness import PageServer
        links, browser_log = self.install_handlers()
        before = {"LD_LIBRARY_PATH": os.path.join(W["dir"], "user-libs"), "PYTHONHOME": "/usr"}
        with PageServer(47801) as server:
            server.pages["/navigated.html"] = ("<!doctype html><p>navigated</p>", "text/html")
            run = ImageRun("links.html", before)
            try:
                run.report()
                for _ in range(200):
                    if os.path.exists(links) and len(read_lines(links)) >= 2:
                        break
                    time.sleep(0.1)
            finally:
                run.stop()
        opened = sorted((json.loads(l) for l in read_lines(links)), key=lambda o: o["url"])
        self.assertEqual([o["url"] for o in opened],
                         ["https://example.test/blank", "https://example.test/ctrl"], opened)
        for o in opened:
            # The bundle's copy of the open script ran, with the user's environment.
            self.assertRegex(o["parent"], "^/bin/sh " + re.escape(appdir_prefix(True, {})) +
                             r"[^/]+/bundle/usr/bin//?xdg-open ")
            self.assertEqual(o["env"], {**before, "APPDIR": None, "GTK_PATH": None})
            self.assertEqual(o["records"], [])
        self.assertFalse(os.path.exists(browser_log))

    def test_relative_temporary_folder_keeps_tls(self):
        # The launcher leaves the folder a relative TMPDIR names; the TLS module must still load,
        # which the first bytes of a TLS handshake at the server show.
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(4)
        server.settimeout(120)
        self.addCleanup(server.close)
        run = ImageRun(f"https://127.0.0.1:{server.getsockname()[1]}/tls.html",
                       {"TMPDIR": os.path.relpath(W["tmp"], W["dir"]), **NO_COPY})
        try:
            conn, _ = server.accept()
            conn.settimeout(60)
            first = conn.recv(3)
            conn.close()
        except OSError as e:
            self.fail(f"no TLS connection ({e}); stderr:\n" + run.stderr())
        finally:
            run.stop()
        self.assertEqual(first[:1], b"\x16", "not a TLS handshake; stderr:\n" + run.stderr())

    def test_web_content_runs_sandboxed_with_the_bundle_inside(self):
        from harness import bwrap_failure, namespace, seccomp_mode, web_processes
        if why := bwrap_failure():
            self.skipTest("this machine gives bwrap no namespaces: " + why)
        run = ImageRun("index.html")
        try:
            self.assertEqual(run.report()["page"], "index")
            found = web_processes(run.proc.pid)
            self.assertTrue(found, "no web content process in the image")
            for pid in found:
                for kind in ("net", "mnt"):
                    self.assertNotEqual(namespace(pid, kind), namespace(run.proc.pid, kind))
                self.assertEqual(seccomp_mode(pid), "2")
                # Its engine is the bundle's, seen inside the sandbox at the bundle's own path.
                with open("/proc/%d/maps" % pid) as f:
                    self.assertRegex(f.read(), re.escape(appdir_prefix(True, {})) +
                                     r"[^/]+/bundle/usr/lib/libwebkit2gtk-4\.1\.so\.0")
            self.assertNotIn("sandbox", run.stderr())
        finally:
            run.stop()

    def test_copy_is_out_of_web_contents_reach(self):
        # Written to through the web process's own view of the files, as code running in it
        # would; as root only the sandbox's read-only binds stop it.
        from harness import bwrap_failure, web_processes
        if why := bwrap_failure():
            self.skipTest("this machine gives bwrap no namespaces: " + why)

        def writes(folder):
            probe = os.path.join(folder, ".written-from-web-content")
            try:
                os.close(os.open(probe, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600))
            except OSError:
                return False
            os.remove(probe)
            return True

        run = ImageRun("index.html")
        try:
            self.assertEqual(run.report()["page"], "index")
            copies = appdir_prefix(True, {})
            bundles = glob.glob(copies + "*/bundle")
            self.assertEqual(len(bundles), 1, bundles)
            found = web_processes(run.proc.pid)
            self.assertTrue(found, "no web content process in the image")
            for pid in found:
                root = "/proc/%d/root" % pid
                try:
                    os.listdir(root)
                except PermissionError:
                    self.skipTest("the web process's files cannot be looked at from here")
                # The way in works: the cache folder the engine binds writable takes a file.
                self.assertTrue(writes(root + W["xdg"]["XDG_CACHE_HOME"]))
                for folder in (bundles[0], bundles[0] + "/usr/lib", os.path.dirname(bundles[0]),
                               copies):
                    self.assertFalse(writes(root + folder), folder)
        finally:
            run.stop()

    def test_https_page_completes_its_handshake(self):
        unshare = shutil.which("unshare")
        trust = "/etc/ssl/certs/ca-certificates.crt"
        if os.geteuid() != 0 or unshare is None or not os.path.isfile(trust):
            self.skipTest("needs root, unshare and the system's certificate list")
        key, cert = (os.path.join(W["dir"], name) for name in ("tls.key", "tls.crt"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                        key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1"], check=True,
                       capture_output=True)
        server = TlsServer(key, cert)
        self.addCleanup(server.close)
        # In a mount namespace of its own the image trusts only the test's certificate, so a
        # request can only arrive after a verified handshake through the bundle's TLS module.
        trust_only = 'mount --bind "$0" ' + trust + ' && exec "$@"'
        run = ImageRun(f"https://127.0.0.1:{server.port}/tls.html",
                       prefix=[unshare, "-m", "sh", "-c", trust_only, cert])  # as root
        try:
            self.assertEqual(server.requests.get(timeout=120), "/tls.html", run.stderr())
        except queue.Empty:
            self.fail("no request over TLS arrived; stderr:\n" + run.stderr())
        finally:
            run.stop()


@unittest.skipUnless(KIND == "test_shell", "the engine tests' shell and pages")
class WaylandSessionTest(unittest.TestCase):
    """A Wayland session of the test's own: the executable as its Wayland client, and the image,
    whose toolkit hook picks X11, through the session's XWayland."""

    def test_executable_and_image_in_one_session(self):
        from harness import Shell, Weston
        if not shutil.which("weston") or not shutil.which("Xwayland"):
            self.skipTest("weston or Xwayland is not installed (tools/setup.sh)")
        # The session is the desktop user's, as the image's run is.
        desktop = W["desktop"]
        weston = Weston(prefix=runner_prefix(True),
                        owner=(desktop.uid, desktop.gid) if desktop.root else None)
        self.addCleanup(weston.close)
        with Shell(EXECUTABLE, env={**weston.client_env(),
                                    "PANE_TEST_START": "window_facilities.html"}) as shell:
            shell.start()
            queries = shell.next_report()["body"]["queries"]
        self.assertEqual(queries["window|title"], {"ok": True, "value": "Vorix"})
        run = ImageRun("window_facilities.html",
                       {"DISPLAY": weston.x_display, "WAYLAND_DISPLAY": weston.SOCKET})
        try:
            queries = run.report()["queries"]
            # Asked as the session's user, whom alone its XWayland admits.
            windows = subprocess.run([*runner_prefix(True), "xwininfo", "-root", "-tree",
                                      "-display", weston.x_display],
                                     capture_output=True, text=True, timeout=60).stdout
        finally:
            run.stop()
        self.assertEqual(queries["window|title"], {"ok": True, "value": "Vorix"})
        self.assertRegex(windows, r'"Vorix": \(')
        self.assertEqual(os.listdir(W["tmp"]), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
