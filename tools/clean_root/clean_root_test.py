"""Runs the image in a clean root of a newer Debian release that holds only the libraries the
bundle leaves to the host, plus a display server: the root is made with debootstrap (and kept
for later runs), the image runs there by extraction under the root's own Xvfb, inside a private
mount and process namespace, and the test looks at it from outside: the window, the libraries
each process mapped, and the start page on screen.

Environment: VORIX_BUNDLER, VORIX_LAUNCHER, VORIX_IMAGE_RUNTIME, VORIX_PACKAGING (the bundle's
inputs), VORIX_PRODUCT (the shipped executable), VORIX_START_PAGE_SHELL and VORIX_HOLD_PORT
(the product's content with its chat page on a loopback port the test holds unanswered),
VORIX_WINDOW_SHOT, VORIX_CLEAN_ROOT_CACHE (where roots are kept). Optional:
VORIX_DEBIAN_MIRROR, VORIX_CLEAN_ROOT_EXTRA (more packages for the root, comma-separated) and
VORIX_CLEAN_ROOT_IMAGE_ENV (NAME=VALUE words for the image's environment), to find out what a
failing image lacks."""

import hashlib
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pysupport"))
from vorix_support import needed_in, readelf_dynamic, soname_in, start_page_colours  # noqa: E402

SUITE = "trixie"
MIRROR = os.environ.get("VORIX_DEBIAN_MIRROR", "http://deb.debian.org/debian")
# The host side of the bundle, as packages of the newer release.
HOST_PACKAGES = [
    "libc6", "libstdc++6", "libgcc-s1", "libgl1", "libegl1", "libgbm1", "libdrm2", "libx11-6",
    "libx11-xcb1", "libfontconfig1", "libfreetype6", "libharfbuzz0b", "libfribidi0",
    "libcom-err2", "libgmp10", "libgpg-error0",
]
DISPLAY_PACKAGES = ["xvfb"]
HOST_SIDE = {
    "libc.so.6", "ld-linux-x86-64.so.2", "libm.so.6", "libresolv.so.2", "libgcc_s.so.1",
    "libstdc++.so.6", "libGL.so.1", "libEGL.so.1", "libgbm.so.1", "libdrm.so.2", "libX11.so.6",
    "libX11-xcb.so.1", "libfontconfig.so.1", "libfreetype.so.6", "libharfbuzz.so.0",
    "libfribidi.so.0", "libcom_err.so.2", "libgmp.so.10", "libgpg-error.so.0",
}
ROOT_MARK = ".vorix-clean-root"
# Bounds on waiting; a run that needs them has failed.
WINDOW_WAIT = 120
PAINT_WAIT = 120
W = {}


def log(text):
    print(text, file=sys.stderr, flush=True)


def root_packages():
    extra = [p for p in os.environ.get("VORIX_CLEAN_ROOT_EXTRA", "").split(",") if p]
    return HOST_PACKAGES + DISPLAY_PACKAGES + extra


def make_root(cache):
    """The root for this package list: made once, then reused while its mark is there."""
    packages = root_packages()
    key = hashlib.sha256(" ".join([SUITE, MIRROR] + packages).encode()).hexdigest()[:12]
    root = os.path.join(cache, f"{SUITE}-{key}")
    if os.path.isfile(os.path.join(root, ROOT_MARK)):
        log(f"clean root: reusing {root}")
        return root
    os.makedirs(cache, exist_ok=True)
    part = root + ".part"
    if os.path.lexists(part):
        shutil.rmtree(part)
    log(f"clean root: debootstrap {SUITE} from {MIRROR} into {part}")
    started = time.monotonic()
    proc = subprocess.run(["debootstrap", "--variant=minbase", "--include=" + ",".join(packages),
                           SUITE, part, MIRROR], capture_output=True, text=True, timeout=1800)
    if proc.returncode != 0:
        raise RuntimeError(f"debootstrap failed ({proc.returncode}):\n{proc.stdout[-3000:]}"
                           f"{proc.stderr[-3000:]}")
    for deb in os.listdir(os.path.join(part, "var/cache/apt/archives")):
        if deb.endswith(".deb"):
            os.remove(os.path.join(part, "var/cache/apt/archives", deb))
    os.makedirs(os.path.join(part, "mnt/vorix"), exist_ok=True)
    with open(os.path.join(part, ROOT_MARK), "w") as f:
        f.write("\n".join([SUITE, MIRROR] + packages) + "\n")
    os.rename(part, root)
    log(f"clean root: made in {time.monotonic() - started:.0f} s")
    return root


def bundle(executable, name):
    """Bundles executable into <work>/<name>.AppDir and <name>.AppImage."""
    appdir = os.path.join(W["work"], name + ".AppDir")
    image = os.path.join(W["work"], name + ".AppImage")
    proc = subprocess.run(
        [sys.executable, os.environ["VORIX_BUNDLER"], "--executable", executable,
         "--launcher", os.environ["VORIX_LAUNCHER"], "--runtime", os.environ["VORIX_IMAGE_RUNTIME"],
         "--packaging", os.environ["VORIX_PACKAGING"], "--appdir", appdir, "--output", image],
        capture_output=True, text=True, timeout=600)
    if proc.returncode != 0:
        raise RuntimeError("bundler failed:\n" + proc.stdout + proc.stderr)
    return appdir, image


def setUpModule():
    if os.geteuid() != 0:
        raise unittest.SkipTest("making and entering a root needs root")
    for tool in ("debootstrap", "unshare", "chroot", "xwininfo"):
        if shutil.which(tool) is None:
            raise unittest.SkipTest(f"{tool} is not installed")
    W["root"] = os.path.realpath(make_root(os.environ["VORIX_CLEAN_ROOT_CACHE"]))
    W["work"] = tempfile.mkdtemp(prefix="clean-root-test-")
    W["product"] = bundle(os.environ["VORIX_PRODUCT"], "Vorix_0.1.0_amd64")
    W["start_page"] = bundle(os.environ["VORIX_START_PAGE_SHELL"], "start_page")


def tearDownModule():
    if "work" in W:
        shutil.rmtree(W["work"], ignore_errors=True)


def needed(path):
    return needed_in(readelf_dynamic(path, check=False))


def soname(path):
    return soname_in(readelf_dynamic(path, check=False)) or os.path.basename(path)


def root_libraries(root):
    """Every library file name the root's loader can find by name."""
    names = set()
    for d in ("lib/x86_64-linux-gnu", "usr/lib/x86_64-linux-gnu", "lib64", "usr/lib64",
              "lib", "usr/lib"):
        path = os.path.join(root, d)
        if os.path.isdir(path):
            names.update(os.listdir(path))
    return names


def missing_at_start(appdir, root):
    """Libraries that loading the executable needs and neither the bundle nor the root has,
    each with the bundled file that needs it."""
    shipped = set(os.listdir(os.path.join(appdir, "usr/lib")))
    in_root = root_libraries(root)
    todo, seen, missing = [os.path.join(appdir, "usr/bin/vorix_release")], set(), {}
    while todo:
        path = todo.pop()
        for name in needed(path):
            if name in shipped:
                if name not in seen:
                    todo.append(os.path.join(appdir, "usr/lib", name))
            elif name not in in_root:
                missing.setdefault(name, set()).add(os.path.basename(path))
            seen.add(name)
    return missing


class Run:
    """One start of an image in the root, under the root's own Xvfb."""

    def __init__(self, image, extra_env=()):
        self.dir = tempfile.mkdtemp(prefix="run-", dir=W["work"])
        shutil.copy(image, os.path.join(self.dir, "image"))
        with open(os.path.join(self.dir, "inside.sh"), "w") as f:
            f.write(INSIDE)
        root = W["root"]
        mounts = " && ".join([
            f"mount -t proc proc {root}/proc",
            f"mount --rbind /dev {root}/dev",
            f"mount --rbind /sys {root}/sys",
            f"mount -t tmpfs tmpfs {root}/tmp",
            f"mount --bind {self.dir} {root}/mnt/vorix",
        ])
        env = ["env", "-i", "PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin", "HOME=/tmp/home",
               "TMPDIR=/tmp", "LANG=C.UTF-8", "NO_AT_BRIDGE=1",
               *os.environ.get("VORIX_CLEAN_ROOT_IMAGE_ENV", "").split(), *extra_env]
        self.log = open(self.path("unshare.log"), "w")
        # A private mount and process namespace: whatever happens, ending unshare ends
        # everything in the root and takes its mounts away.
        self.proc = subprocess.Popen(
            ["unshare", "--mount", "--pid", "--fork", "--kill-child", "--propagation", "private",
             "sh", "-c", mounts + ' && exec chroot "$0" "$@"', root, *env,
             "/bin/sh", "/mnt/vorix/inside.sh"],
            stdout=subprocess.DEVNULL, stderr=self.log)
        self.display = None

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        try:
            with open(self.path(name), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def ended(self):
        return self.proc.poll() is not None or "status " in self.read("image.log")

    def report(self):
        return "\n".join(f"--- {n}:\n{self.read(n)}" for n in ("image.log", "xvfb.log",
                                                               "unshare.log"))

    def wait_display(self):
        for _ in range(600):
            number = self.read("display").strip()
            if number:
                self.display = ":" + number
                return self.display
            if self.ended():
                break
            time.sleep(0.1)
        raise AssertionError("the root's display did not start\n" + self.report())

    def env(self):
        return {"PATH": os.environ["PATH"], "DISPLAY": self.display}

    def wait_window(self):
        self.wait_display()
        deadline = time.monotonic() + WINDOW_WAIT
        while time.monotonic() < deadline:
            tree = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env(),
                                  capture_output=True, text=True).stdout
            # The toolkit's own unmapped leader window carries the program's name too.
            for window in re.findall(r'^\s*(0x[0-9a-f]+) "Vorix"', tree, re.M):
                info = subprocess.run(["xwininfo", "-id", window], env=self.env(),
                                      capture_output=True, text=True).stdout
                if "IsViewable" in info:
                    return window
            if self.ended():
                break
            time.sleep(0.5)
        raise AssertionError("no window titled Vorix appeared in the root\n" + self.report())

    def processes(self):
        """pid -> program name of the processes running inside the root."""
        found = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.readlink(f"/proc/{entry}/root") != W["root"]:
                    continue
                found[int(entry)] = os.path.basename(os.readlink(f"/proc/{entry}/exe"))
            except OSError:
                continue
        return found

    def stop(self):
        # unshare waits out signals itself; its child is the namespace's first process, and
        # killing that one ends every process in the namespace.
        if self.proc.poll() is None:
            try:
                with open(f"/proc/{self.proc.pid}/task/{self.proc.pid}/children") as f:
                    children = [int(pid) for pid in f.read().split()]
            except OSError:
                children = []
            for pid in children:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        self.proc.wait(timeout=60)
        self.log.close()
        for _ in range(100):
            if not self.processes():
                break
            time.sleep(0.1)


# Runs inside the root: a display of its own, then the image by extraction.
INSIDE = r"""
mkdir -p /tmp/home
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>/mnt/vorix/display.part \
  >/mnt/vorix/xvfb.log 2>&1 &
while [ ! -s /mnt/vorix/display.part ]; do sleep 0.1; done
export DISPLAY=":$(cat /mnt/vorix/display.part)"
/mnt/vorix/image --appimage-extract-and-run >/mnt/vorix/image.log 2>&1 &
image=$!
mv /mnt/vorix/display.part /mnt/vorix/display
wait $image
echo "status $?" >>/mnt/vorix/image.log
"""


def mapped_libraries(pid):
    libs = set()
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            parts = line.split(None, 5)
            if len(parts) == 6:
                path = parts[5].strip()
                if re.search(r"\.so(\.|$)", os.path.basename(path)):
                    libs.add(path)
    return libs


def bundle_root(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        for item in f.read().split(b"\0"):
            if item.startswith(b"APPDIR="):
                return item[len(b"APPDIR="):].decode()
    return None


class HoldChat:
    """Accepts the start page shell's request for the chat page and never answers it, so the
    window keeps its start page while the test looks."""

    def __init__(self, port):
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", port))
        self.server.listen(16)
        self.server.settimeout(0.5)
        self.held, self.done = [], threading.Event()
        self.thread = threading.Thread(target=self.accept, daemon=True)
        self.thread.start()

    def accept(self):
        while not self.done.is_set():
            try:
                self.held.append(self.server.accept()[0])
            except OSError:
                pass

    def close(self):
        self.done.set()
        self.thread.join(timeout=5)
        for s in self.held:
            s.close()
        self.server.close()


class CleanRootTest(unittest.TestCase):
    def test_root_is_the_newer_release_without_the_bundled_libraries(self):
        with open(os.path.join(W["root"], "etc/os-release")) as f:
            self.assertIn(f"VERSION_CODENAME={SUITE}", f.read())
        self.assertIn("libX11.so.6", root_libraries(W["root"]))
        self.assertNotIn("libwebkit2gtk-4.1.so.0", root_libraries(W["root"]))
        self.assertNotIn("libgtk-3.so.0", root_libraries(W["root"]))

    def test_start_up_libraries_are_in_the_bundle_or_the_root(self):
        missing = missing_at_start(W["product"][0], W["root"])
        text = "\n".join(f"  {name} (needed by {', '.join(sorted(by))})"
                         for name, by in sorted(missing.items()))
        if missing:
            self.fail(f"{len(missing)} libraries that the image needs at start are neither "
                      f"shipped nor in a {SUITE} root with the host-side libraries:\n{text}")

    def test_product_window_with_the_bundled_libraries(self):
        run = Run(W["product"][1])
        self.addCleanup(run.stop)
        run.wait_window()
        procs = run.processes()
        shell = [pid for pid, name in procs.items() if name == "vorix_release"]
        self.assertEqual(len(shell), 1, procs)
        appdir = bundle_root(shell[0])
        self.assertTrue(appdir, "the shell has no APPDIR")
        shipped = set(os.listdir(os.path.join(W["product"][0], "usr/lib")))
        from_root = set()
        checked = [pid for pid, name in procs.items()
                   if name in ("vorix_release", "WebKitWebProcess", "WebKitNetworkProcess")]
        self.assertGreaterEqual(len(checked), 2, procs)
        for pid in checked:
            for path in mapped_libraries(pid):
                if appdir in path:
                    continue
                name = soname(os.path.join(W["root"], path.lstrip("/")) if
                              not path.startswith(W["root"]) else path)
                with self.subTest(process=procs[pid], library=name):
                    self.assertNotIn(name, shipped, f"{path} was taken from the root")
                if name not in HOST_SIDE:
                    from_root.add(name)
        if from_root:
            log("taken from the root beyond the host-side list: " + " ".join(sorted(from_root)))

    def test_start_page_on_screen(self):
        hold = HoldChat(int(os.environ["VORIX_HOLD_PORT"]))
        self.addCleanup(hold.close)
        run = Run(W["start_page"][1])
        self.addCleanup(run.stop)
        window = run.wait_window()
        shot = run.path("window.ppm")
        black = gold = 0
        common = None
        deadline = time.monotonic() + PAINT_WAIT
        while time.monotonic() < deadline:
            subprocess.run([os.environ["VORIX_WINDOW_SHOT"], window, shot], env=run.env(),
                           check=True)
            black, gold, common = start_page_colours(shot)
            if (black > 0.9 and gold > 40) or run.ended():
                break
            time.sleep(0.5)
        seen = f"the window is mostly #{bytes(common).hex()}\n" + run.report()
        self.assertGreater(black, 0.9, seen)
        self.assertGreater(gold, 40, seen)


if __name__ == "__main__":
    unittest.main(verbosity=2)
