"""Makes the .deb and .rpm packages with the build's CPack configuration and checks them from
outside: their fields and file lists, and the unpacked files, the executable's bundle-kind
marker above all. With a display, a copy of the test shell patched the same way shows that the
framework reads the patched code."""

import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

SOURCE = os.environ["VORIX_SOURCE_DIR"]
EXECUTABLE = os.environ["VORIX_EXECUTABLE"]
HERE = os.path.dirname(os.path.abspath(__file__))
PREFIX = b"PANE_BUNDLE_KIND_MARKER:"
sys.path.insert(0, os.path.join(HERE, "..", "pysupport"))
from vorix_support import private_environment  # noqa: E402

APP_ID = "com.tolvane.vorix"

# Installed path -> the source file it must be a copy of (None: built).
INSTALLED = {
    "usr/bin/vorix_release": None,
    "usr/lib/pane/web-extensions/pane_web_extension.so": None,
    "usr/share/applications/vorix.desktop": "packaging/vorix.desktop",
    f"usr/share/metainfo/{APP_ID}.metainfo.xml": f"packaging/{APP_ID}.metainfo.xml",
    "usr/share/icons/hicolor/32x32/apps/vorix.png": "icons/32x32.png",
    "usr/share/icons/hicolor/128x128/apps/vorix.png": "icons/128x128.png",
    "usr/share/icons/hicolor/128x128@2/apps/vorix.png": "icons/128x128@2x.png",
    "usr/share/icons/hicolor/256x256/apps/vorix.png": "packaging/vorix.png",
    "usr/share/doc/vorix/copyright": "packaging/docs/copyright",
    "usr/share/man/man1/vorix_release.1.gz": "packaging/docs/vorix_release.1",
}
# Folders that belong to the package alone, which the rpm lists as its own.
OWN_DIRS = {"usr/lib/pane", "usr/lib/pane/web-extensions", "usr/share/doc/vorix"}
# Only the .deb carries these; the .rpm has its changelog in its header.
DEB_ONLY = {
    "usr/share/doc/vorix/changelog.Debian.gz": "packaging/docs/changelog.Debian",
    "usr/share/lintian/overrides/vorix": "packaging/docs/lintian-overrides",
}
INSTALLED_BY = {"DEB": {**INSTALLED, **DEB_ONLY}, "RPM": INSTALLED}
ICON_PIXELS = {"32x32": 32, "128x128": 128, "128x128@2": 256, "256x256": 256}
W = {}


def run(*argv, **kw):
    proc = subprocess.run(argv, capture_output=True, **kw)
    if proc.returncode != 0:
        err = proc.stderr if isinstance(proc.stderr, str) else proc.stderr.decode("replace")
        raise AssertionError(f"{' '.join(argv)} failed ({proc.returncode}):\n{err}")
    return proc.stdout


def setUpModule():
    W["dir"] = tempfile.mkdtemp(prefix="packages-test-")
    # rpm keeps a database in the home, rpmlint's spelling check word lists in the config
    # folder, lintian temporary files in /tmp: all of them here instead.
    os.environ.update(private_environment(os.path.join(W["dir"], "env")))
    tempfile.tempdir = None
    with open(EXECUTABLE, "rb") as f:
        W["built"] = f.read()
    out = os.path.join(W["dir"], "out")
    W["cpack"] = run("cpack", "--config", os.environ["VORIX_CPACK_CONFIG"], "-B", out,
                     text=True, timeout=500)
    for kind, pattern in (("deb", "vorix_0.1.0-1_amd64.deb"), ("rpm", "vorix-0.1.0-1.x86_64.rpm")):
        found = glob.glob(os.path.join(out, pattern))
        if len(found) != 1:
            raise AssertionError(f"cpack made no {pattern}:\n{W['cpack']}")
        W[kind] = found[0]
    W["deb_root"] = os.path.join(W["dir"], "deb")
    run("dpkg-deb", "-x", W["deb"], W["deb_root"])
    W["rpm_root"] = os.path.join(W["dir"], "rpm")
    os.mkdir(W["rpm_root"])
    with open(W["rpm"], "rb") as f:
        archive = run("rpm2archive", "-", stdin=f)
    run("tar", "-xz", "-C", W["rpm_root"], input=archive)


def tearDownModule():
    shutil.rmtree(W["dir"], ignore_errors=True)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def build_id(path):
    m = re.search(r"Build ID: ([0-9a-f]+)", run("readelf", "-n", path, text=True))
    return m and m.group(1)


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR"
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")


class UnpackedChecks:
    """What either package must install, checked on its unpacked tree."""

    KIND = None  # the marker code

    def root(self, *parts):
        return os.path.join(W[self.KIND.lower() + "_root"], *parts)

    def test_files_are_the_list(self):
        found = set()
        for top, _, files in os.walk(self.root()):
            found.update(os.path.relpath(os.path.join(top, n), self.root()) for n in files)
        self.assertEqual(found, set(INSTALLED_BY[self.KIND]))

    def test_copies_of_the_sources(self):
        for path, source in INSTALLED_BY[self.KIND].items():
            if source is None:
                continue
            with self.subTest(path):
                if path.endswith(".gz"):
                    # Compressed without a name or time in the header, so the package is
                    # the same whenever it is built.
                    data = read(self.root(path))
                    self.assertEqual(data[4:8], b"\0\0\0\0")
                    self.assertEqual(gzip.decompress(data), read(os.path.join(SOURCE, source)))
                    continue
                self.assertEqual(read(self.root(path)), read(os.path.join(SOURCE, source)))

    def test_icons_have_their_folder_size(self):
        for size, pixels in ICON_PIXELS.items():
            with self.subTest(size):
                data = read(self.root(f"usr/share/icons/hicolor/{size}/apps/vorix.png"))
                self.assertEqual(png_size(data), (pixels, pixels))

    def test_marker_names_the_package_kind(self):
        data = read(self.root("usr/bin/vorix_release"))
        self.assertEqual(data.count(PREFIX), 1)
        self.assertEqual(re.findall(re.escape(PREFIX) + rb"([A-Z]{3})\0", data),
                         [self.KIND.encode()])

    def test_executable_is_the_build_stripped(self):
        exe = self.root("usr/bin/vorix_release")
        self.assertTrue(os.access(exe, os.X_OK))
        self.assertEqual(build_id(exe), build_id(EXECUTABLE))
        self.assertIsNotNone(build_id(exe))
        sections = run("readelf", "-S", "-W", exe, text=True)
        self.assertNotIn(".symtab", sections)
        self.assertNotIn(".debug_info", sections)
        self.assertLess(os.path.getsize(exe), len(W["built"]))
        # A system package finds its libraries in the system's places only.
        dynamic = run("readelf", "-d", "-W", exe, text=True)
        self.assertNotIn("RUNPATH", dynamic)
        self.assertNotIn("RPATH", dynamic)

    def test_build_tree_keeps_its_marker(self):
        self.assertEqual(read(EXECUTABLE), W["built"])
        self.assertIn(PREFIX + b"UNK\0", W["built"])


class DebTest(UnpackedChecks, unittest.TestCase):
    KIND = "DEB"

    def test_control_fields(self):
        fields = {}
        for line in run("dpkg-deb", "-f", W["deb"], text=True).splitlines():
            key, sep, value = line.partition(": ")
            if sep and not line.startswith(" "):
                fields[key] = value
        for key, want in [("Package", "vorix"), ("Version", "0.1.0-1"), ("Architecture", "amd64"),
                          ("Section", "net"), ("Recommends", "xdg-utils"),
                          ("Description", "Desktop shell for the Vorix chat"),
                          ("Homepage", "https://vorix.tolvane.com/")]:
            with self.subTest(key):
                self.assertEqual(fields.get(key), want)
        self.assertRegex(fields.get("Maintainer", ""), r"^\S.* <[^@ ]+@[^@ ]+>$")
        depends = {re.sub(r"\s*\(.*\)", "", d.strip()) for d in fields["Depends"].split(",")}
        for package in ["libc6", "libstdc++6", "libgtk-3-0", "libwebkit2gtk-4.1-0",
                        "libsoup-3.0-0", "libglib2.0-0", "libgdk-pixbuf-2.0-0",
                        "libx11-6", "glib-networking", "bubblewrap", "xdg-dbus-proxy",
                        "libenchant-2-2"]:
            with self.subTest(depends=package):
                self.assertIn(package, depends)
        # The session bus is reached through GIO; the shell itself links no other bus library.
        self.assertNotIn("libdbus-1-3", depends)

    def test_listing_owner_and_modes(self):
        listing = run("dpkg-deb", "-c", W["deb"], text=True).splitlines()
        files = {}
        for line in listing:
            mode, owner, _, _, _, path = line.split(None, 5)
            self.assertEqual(owner, "root/root", line)
            if not mode.startswith("d"):
                files[path.removeprefix("./")] = mode
        self.assertEqual(set(files), set(INSTALLED_BY["DEB"]))
        for path, mode in files.items():
            with self.subTest(path):
                self.assertEqual(mode, "-rwxr-xr-x" if path.startswith("usr/bin/") else "-rw-r--r--")


    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed")
    def test_lintian_finds_nothing(self):
        proc = subprocess.run(["lintian", "--fail-on", "error,warning", W["deb"]],
                              capture_output=True, text=True)
        self.assertEqual((proc.returncode, proc.stdout), (0, ""), proc.stderr)


class RpmTest(UnpackedChecks, unittest.TestCase):
    KIND = "RPM"

    def query(self, *args):
        return run("rpm", "-qp", *args, W["rpm"], text=True)

    def test_header(self):
        got = self.query("--qf", "%{NAME}|%{VERSION}|%{RELEASE}|%{ARCH}|%{LICENSE}|%{URL}|%{SUMMARY}|%{PACKAGER}")
        self.assertEqual(got.split("|"), ["vorix", "0.1.0", "1", "x86_64", "LicenseRef-proprietary",
                                          "https://vorix.tolvane.com/",
                                          "Desktop shell for the Vorix chat",
                                          "Tolvane <packages@tolvane.com>"])
        self.assertIn("First release", self.query("--changelog"))
        self.assertIn("keeps the session between starts", self.query("--qf", "%{DESCRIPTION}"))
        # Installs where it says, not wherever the user points it.
        self.assertNotIn("Relocations : /usr", self.query("-i"))

    def test_listing_owner_and_modes(self):
        self.assertEqual(set(self.query("-l").split()), {"/" + p for p in {*INSTALLED, *OWN_DIRS}})
        rows = self.query("--qf", r"[%{FILEMODES:perms} %{FILEUSERNAME}:%{FILEGROUPNAME} %{FILENAMES}\n]")
        for row in rows.splitlines():
            mode, owner, path = row.split()
            with self.subTest(path):
                self.assertEqual(owner, "root:root")
                want = ("drwxr-xr-x" if path[1:] in OWN_DIRS else
                        "-rwxr-xr-x" if path.startswith("/usr/bin/") else "-rw-r--r--")
                self.assertEqual(mode, want)

    @unittest.skipUnless(shutil.which("rpmlint"), "rpmlint is not installed")
    def test_rpmlint_finds_no_errors(self):
        proc = subprocess.run(["rpmlint", "-c", os.path.join(SOURCE, "packaging/docs/rpmlint.toml"),
                               W["rpm"]], capture_output=True, text=True)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        self.assertRegex(proc.stdout, r"\b0 errors\b")

    def test_requires(self):
        requires = set(self.query("-R").split("\n"))
        for soname in ["libwebkit2gtk-4.1.so.0", "libgtk-3.so.0", "libsoup-3.0.so.0",
                       "libglib-2.0.so.0", "libgio-2.0.so.0", "libc.so.6"]:
            with self.subTest(soname):
                self.assertIn(soname + "()(64bit)", requires)
        self.assertNotIn("libdbus-1.so.3()(64bit)", requires)
        for package in ["glib-networking", "bubblewrap", "xdg-dbus-proxy"]:
            with self.subTest(package):
                self.assertIn(package, requires)


def bridge_module(executable):
    """The build's bridge module, found as the shell finds it: in lib/pane/web-extensions of a
    folder above the executable."""
    folder = os.path.dirname(os.path.abspath(executable))
    while folder != os.path.dirname(folder):
        folder = os.path.dirname(folder)
        candidate = os.path.join(folder, "lib/pane/web-extensions/pane_web_extension.so")
        if os.path.isfile(candidate):
            return candidate
    raise AssertionError(f"no bridge module in lib/pane/web-extensions above {executable}")


@unittest.skipUnless(os.environ.get("DISPLAY") and os.environ.get("VORIX_TEST_SHELL"),
                     "needs a display and the test shell")
class PatchedShellAnswersTest(unittest.TestCase):
    """A page of a shell patched like the packages asks the app facility for the bundle kind."""

    def bundle_type(self, code):
        from harness import Shell
        # The copy finds the bridge's module beside its own bin folder, as an installed one does.
        prefix = os.path.join(W["dir"], f"prefix-{code}")
        os.makedirs(os.path.join(prefix, "bin"))
        module_dir = os.path.join(prefix, "lib/pane/web-extensions")
        os.makedirs(module_dir)
        shutil.copyfile(bridge_module(os.environ["VORIX_TEST_SHELL"]),
                        os.path.join(module_dir, "pane_web_extension.so"))
        exe = os.path.join(prefix, "bin", f"shell-{code}")
        shutil.copyfile(os.environ["VORIX_TEST_SHELL"], exe)
        os.chmod(exe, 0o755)
        run(sys.executable, os.path.join(HERE, "set_bundle_kind.py"), exe, code)
        shell = Shell(exe)
        # The page also loads a picture; any PNG will do.
        query = urllib.parse.urlencode({"png": os.path.join(SOURCE, "icons/32x32.png"),
                                        "missing": os.path.join(W["dir"], "none.png")})
        shell.env["PANE_TEST_START"] = "app_facilities.html?" + query
        try:
            shell.start()
            report = shell.next_report()
        finally:
            shell.close()
        body = report["body"]
        self.assertEqual(body.get("phase"), "calls", body)
        answer = body["calls"]["bundle_type"]
        self.assertTrue(answer["ok"], answer)
        return answer["value"]

    def test_codes(self):
        for code, name in [("DEB", "deb"), ("RPM", "rpm"), ("APP", "appimage")]:
            with self.subTest(code):
                self.assertEqual(self.bundle_type(code), name)


if __name__ == "__main__":
    unittest.main(verbosity=2)
