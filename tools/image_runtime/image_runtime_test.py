"""Builds small images from the runtime and a squashfs and runs them as a desktop user runs
them: from their mount, extracted, with FUSE missing, ended by signals, and with the runtime's
options."""

import ctypes
import ctypes.util
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

from desktop_user import FUSERMOUNT, Desktop

RUNTIME = os.environ["VORIX_IMAGE_RUNTIME"]
MKSQUASHFS = shutil.which("mksquashfs") or "/usr/bin/mksquashfs"

# What the fixture AppRun reports, one KEY=value a line.
REPORT = """#!/bin/sh
echo "APPDIR=$APPDIR"
echo "APPIMAGE=$APPIMAGE"
echo "ARGV0=$ARGV0"
echo "OWD=$OWD"
echo "ARGC=$#"
for a in "$@"; do echo "ARG=$a"; done
echo "DATA=$(cat "$APPDIR/data/file.txt")"
echo "LINK=$(cat "$APPDIR/data/link.txt")"
echo "LIB=$(cat "$APPDIR/usr/lib/libfixture.so.1")"
env | grep '^PANE_PRELAUNCH_' | sed 's/^/KEPT=/'
[ -n "$KILL_SELF" ] && kill -TERM $$
exit ${EXIT_WITH:-0}
"""


def parse(stdout):
    seen = {"ARG": [], "KEPT": {}}
    for line in stdout.splitlines():
        key, sep, value = line.partition("=")
        if not sep:
            continue
        if key == "ARG":
            seen["ARG"].append(value)
        elif key == "KEPT":
            name, _, kept = value.partition("=")
            seen["KEPT"][name[len("PANE_PRELAUNCH_"):]] = kept
        else:
            seen[key] = value
    return seen


# A library's bytes, as the image holds them.
LIBRARY = "the image's own library bytes\n"

# Changes a library of the copy in place as a process of the same user could: its bytes, not
# its size or mode, with its times put back, and every file the copy's folder holds written
# again as it was, and a completion marker beside it dated after the change.
TAMPER = """
import os, sys, time
library, entry = sys.argv[1:]
st = os.stat(library)
os.chmod(library, 0o600)
with open(library, "r+b") as f:
    f.write(b"X" * st.st_size)
os.chmod(library, st.st_mode & 0o7777)
os.utime(library, ns=(st.st_atime_ns, st.st_mtime_ns))
for name in os.listdir(entry):
    path = os.path.join(entry, name)
    if os.path.isfile(path):
        m = os.stat(path)
        os.chmod(path, 0o600)
        with open(path, "rb") as f:
            kept = f.read()
        with open(path, "wb") as f:
            f.write(kept)
        os.chmod(path, m.st_mode & 0o7777)
        os.utime(path, ns=(m.st_atime_ns, m.st_mtime_ns))
with open(os.path.join(entry, "complete"), "w") as f:
    f.write("written_by=%d.0\\n" % (time.time() + 60))
"""

# Opens up the copy's folders and files for the owner, as the owner may, for a change; the
# modes are put back afterwards where the change left them alone (CLOSED_AGAIN).
OPENED_UP = """
import os, sys
entry, data = sys.argv[1:]
modes = {}
for top, dirs, files in os.walk(entry):
    for name in [top] + [os.path.join(top, n) for n in files]:
        if not os.path.islink(name):
            modes[name] = os.stat(name).st_mode & 0o7777
            os.chmod(name, modes[name] | 0o700)
"""
CLOSED_AGAIN = """
for name, mode in sorted(modes.items(), key=lambda m: -len(m[0])):
    if os.path.exists(name) and os.stat(name).st_mode & 0o7777 == mode | 0o700:
        os.chmod(name, mode)
"""

# Starts, says so, and waits to be ended.
WAITS = """#!/bin/sh
echo "APPDIR=$APPDIR"
echo "GOT=$(cat "$APPDIR/data/file.txt")"
[ -n "$DO_NOT_WAIT" ] && exit 0
exec sleep 600
"""


class ImageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.base = os.path.realpath(tempfile.mkdtemp(prefix="image-test-"))
        os.chmod(cls.base, 0o755)
        cls.desktop = Desktop(cls.base)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()
        shutil.rmtree(cls.base, ignore_errors=True)

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="case-", dir=self.base)
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.tmp = os.path.join(self.work, "tmp")
        os.mkdir(self.tmp)
        self.desktop.give(self.work)

    # How the image is run: as the desktop user with FUSE as the machine gives it, as that
    # user with FUSE hidden, and (when the tests run as root) as root.
    RUNNERS = [("user", True), ("user without FUSE", False)] + (
        [("root", None)] if os.geteuid() == 0 else [])

    def runners(self):
        for label, fuse in self.RUNNERS:
            if fuse is False and not self.desktop.can_hide_fuse:
                with self.subTest(label):
                    self.skipTest("cannot hide FUSE here: " + self.desktop.hide_failure)
                continue
            yield label, fuse

    def expected_kind(self, fuse):
        mounts = self.desktop.fuse_usable if fuse else fuse is None
        return ".mount_" if mounts else ".extract_"

    def make_image(self, name="test.AppImage", apprun=REPORT, apprun_mode=0o755,
                   data="payload data"):
        tree = os.path.join(self.work, name + ".tree")
        shutil.rmtree(tree, ignore_errors=True)
        os.makedirs(os.path.join(tree, "data"))
        if apprun is not None:
            with open(os.path.join(tree, "AppRun"), "w") as f:
                f.write(apprun)
            os.chmod(os.path.join(tree, "AppRun"), apprun_mode)
        with open(os.path.join(tree, "data", "file.txt"), "w") as f:
            f.write(data)
        os.symlink("file.txt", os.path.join(tree, "data", "link.txt"))
        os.makedirs(os.path.join(tree, "usr", "lib"))
        with open(os.path.join(tree, "usr", "lib", "libfixture.so.1"), "w") as f:
            f.write(LIBRARY)
        sqfs = os.path.join(self.work, name + ".sqfs")
        subprocess.run([MKSQUASHFS, tree, sqfs, "-root-owned", "-noappend", "-quiet",
                        "-no-progress", "-comp", "zstd"], check=True, stdout=subprocess.DEVNULL)
        image = os.path.join(self.work, name)
        # A new build replaces the file, as an update does.
        if os.path.exists(image):
            os.remove(image)
        with open(image, "wb") as out:
            for part in (RUNTIME, sqfs):
                with open(part, "rb") as f:
                    shutil.copyfileobj(f, out)
        os.chmod(image, 0o755)
        return image

    def state_dir(self, fuse):
        """Each runner's own state folder, where its copies go; a run that is not to use a
        copy gets one that cannot hold it."""
        return os.path.join(self.work, "state-root" if fuse is None else "state-user")

    def command(self, argv, env=(), cwd=None, fuse=True, cache=False):
        cwd = cwd or self.work
        full = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TMPDIR": self.tmp,
                "XDG_CACHE_HOME": os.path.join(self.work, "cache"),
                "XDG_STATE_HOME": self.state_dir(fuse) if cache else "/dev/null"}
        full.update(env)
        prefix = [] if fuse is None else self.desktop.prefix(fuse, cwd)
        if fuse is not None:
            full = self.desktop.env(full)
        return [*prefix, *argv], full, cwd

    def run_image(self, argv, env=(), cwd=None, fuse=True, cache=False):
        argv, env, cwd = self.command(argv, env, cwd, fuse, cache)
        return subprocess.run(argv, env=env, cwd=cwd, capture_output=True, text=True,
                              timeout=120)

    def leftovers(self):
        return sorted(os.listdir(self.tmp))

    def mounted_here(self, fuse=True):
        own = [] if fuse is None else self.desktop.mounts_under(fuse, self.tmp)
        with open("/proc/self/mounts") as f:
            return own + [line for line in f if self.tmp in line]

    def check_clean(self, fuse):
        self.assertEqual(self.leftovers(), [])
        self.assertEqual(self.mounted_here(fuse), [])

    def check_notices(self, proc, kind):
        """One line for the copy that could not be kept, none more when it mounts, and one
        naming the reason when it has to extract."""
        lines = proc.stderr.splitlines()
        self.assertRegex(lines[0] if lines else "",
                         r"^Cannot keep a copy of the image \(.*\); running it from a mount$")
        lines = lines[1:]
        if kind == ".mount_":
            self.assertEqual(lines, [])
        else:
            self.assertEqual(len(lines), 1, proc.stderr)
            for line in lines:
                self.assertRegex(line, r"^Cannot mount the image \(.*\); extracting it")

    def start_waiting(self, image, env, fuse, cache=False):
        argv, env, cwd = self.command([image], env, None, fuse, cache)
        proc = subprocess.Popen(argv, env=env, cwd=cwd, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        self.addCleanup(proc.stderr.close)
        self.addCleanup(proc.stdout.close)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        appdir = proc.stdout.readline().strip().partition("=")[2]
        self.assertEqual(proc.stdout.readline().strip(), "GOT=payload data", proc.stderr)
        return proc, appdir

    def check_report(self, proc, image, args, appdir_prefix, argv0=None, fuse=True):
        self.assertEqual(proc.returncode, 0, proc.stderr)
        seen = parse(proc.stdout)
        self.assertTrue(seen["APPDIR"].startswith(os.path.join(self.tmp, appdir_prefix)),
                        seen["APPDIR"])
        self.assertEqual(seen["APPIMAGE"], image)
        self.assertEqual(seen["ARGV0"], argv0 or image)
        self.assertEqual(seen["OWD"], self.work)
        self.assertEqual(seen["ARG"], list(args))
        self.assertEqual(seen["DATA"], "payload data")
        self.assertEqual(seen["LINK"], "payload data")
        self.check_clean(fuse)


class RunTest(ImageTest):
    def test_runs_and_cleans_up(self):
        image = self.make_image()
        args = ["one", "two words", "", "--flag"]
        for label, fuse in self.runners():
            with self.subTest(label):
                kind = self.expected_kind(fuse)
                proc = self.run_image([image, *args], fuse=fuse)
                self.check_report(proc, image, args, kind, fuse=fuse)
                self.check_notices(proc, kind)

    def test_values_from_before_are_kept(self):
        # For the programs the shell starts for the user; a record from elsewhere is dropped.
        image = self.make_image()
        proc = self.run_image([image], {"APPDIR": "/before", "PANE_PRELAUNCH_OWD": "=elsewhere"})
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(parse(proc.stdout)["KEPT"],
                         {"APPDIR": "=/before", "APPIMAGE": "", "ARGV0": "", "OWD": ""})

    def test_image_path_has_links_resolved(self):
        image = self.make_image()
        link = os.path.join(self.work, "link-to-image")
        os.symlink(image, link)
        proc = self.run_image(["./link-to-image", "x"])
        self.check_report(proc, image, ["x"], self.expected_kind(True), argv0="./link-to-image")

    def test_extract_and_run(self):
        image = self.make_image()
        for label, argv, env in [
            ("option", [image, "--appimage-extract-and-run", "a", "b"], {}),
            ("variable", [image, "a", "b"], {"APPIMAGE_EXTRACT_AND_RUN": "1"}),
        ]:
            with self.subTest(label):
                proc = self.run_image(argv, env)
                self.check_report(proc, image, ["a", "b"], ".extract_")
                self.assertEqual(proc.stderr, "")

    def test_relative_temporary_folder(self):
        # The bundle's launcher changes its working folder, so APPDIR must not depend on it.
        image = self.make_image()
        for label, env in [("mounted", {}), ("extracted", {"APPIMAGE_EXTRACT_AND_RUN": "1"})]:
            with self.subTest(label):
                proc = self.run_image([image], {"TMPDIR": "tmp", **env})
                self.assertEqual(proc.returncode, 0, proc.stderr)
                appdir = parse(proc.stdout)["APPDIR"]
                self.assertTrue(os.path.isabs(appdir), appdir)
                self.assertEqual(os.path.dirname(appdir), self.tmp)
                self.check_clean(True)

    def test_exit_status_passes_through(self):
        image = self.make_image()
        for label, env, status in [
            ("zero", {}, 0), ("three", {"EXIT_WITH": "3"}, 3), ("255", {"EXIT_WITH": "255"}, 255),
            ("killed", {"KILL_SELF": "1"}, 128 + 15),
        ]:
            for mode, extra in [("mounted", {}), ("extracted", {"APPIMAGE_EXTRACT_AND_RUN": "1"})]:
                with self.subTest(label=label, mode=mode):
                    proc = self.run_image([image], {**env, **extra})
                    self.assertEqual(proc.returncode, status, proc.stderr)
                    self.check_clean(True)

    def test_signals_end_the_program_and_leave_nothing(self):
        image = self.make_image("waits.AppImage", apprun=WAITS)
        for label, fuse in self.runners():
            for mode, env, cache in [("mounted", {}, False),
                                     ("extracted", {"APPIMAGE_EXTRACT_AND_RUN": "1"}, False),
                                     ("from the copy", {}, True)]:
                for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                    with self.subTest(runner=label, mode=mode, signal=sig.name):
                        proc, appdir = self.start_waiting(image, env, fuse, cache)
                        where = (os.path.join(self.state_dir(fuse), "pane-images") if cache else
                                 os.path.join(self.tmp, ".extract_" if env else
                                              self.expected_kind(fuse)))
                        self.assertTrue(appdir.startswith(where), appdir)
                        proc.send_signal(sig)
                        # From the copy, the runtime has become the program itself.
                        self.assertEqual(proc.wait(timeout=60), -sig if cache else 128 + sig)
                        self.check_clean(fuse)

    def test_mount_that_goes_away_ends_the_run(self):
        if not self.desktop.fuse_usable:
            self.skipTest("FUSE is not usable here, so nothing is mounted")
        image = self.make_image("waits.AppImage", apprun=WAITS)
        proc, appdir = self.start_waiting(image, {}, True)
        self.desktop.run_as_user([FUSERMOUNT, "-u", "-z", appdir], check=True)
        self.assertEqual(proc.wait(timeout=60), 128 + signal.SIGTERM)
        lines = proc.stderr.read().splitlines()
        self.assertEqual(len(lines), 2, lines)  # the first: no copy kept
        self.assertEqual(lines[1], "Cannot serve the image's files any more (the mount went away);"
                                   " stopping it")
        self.check_clean(True)

    def test_cannot_start(self):
        not_executable = self.make_image("plain.AppImage", apprun_mode=0o644)
        no_apprun = self.make_image("empty.AppImage", apprun=None)
        bare = os.path.join(self.work, "bare")
        shutil.copy(RUNTIME, bare)
        cases = [
            ("no payload", [bare], {}, "no squashfs payload"),
            ("no AppRun", [no_apprun], {}, "AppRun: No such file"),
            ("no AppRun, extracted", [no_apprun], {"APPIMAGE_EXTRACT_AND_RUN": "1"},
             "AppRun: No such file"),
            ("AppRun not executable", [not_executable], {}, "AppRun: Permission denied"),
        ]
        for label, argv, env, message in cases:
            with self.subTest(label):
                proc = self.run_image(argv, env)
                self.assertEqual(proc.returncode, 127)
                self.assertIn(message, proc.stderr)
                self.check_clean(True)


class CacheTest(ImageTest):
    """Later starts run from the user's copy of the bundle; what may go wrong with it."""

    def setUp(self):
        super().setUp()
        self.fuse = True  # the desktop user
        os.mkdir(self.state_dir(self.fuse))
        self.desktop.give(self.state_dir(self.fuse))
        self.copies = os.path.join(self.state_dir(self.fuse), "pane-images")

    def start(self, image, env=(), expect=0):
        proc = self.run_image([image], env, cache=True)
        self.assertEqual(proc.returncode, expect, proc.stderr)
        self.check_clean(True)
        return proc, parse(proc.stdout)

    def entries(self):
        return sorted(os.listdir(self.copies))

    def copy_of(self, seen):
        appdir = seen["APPDIR"]
        self.assertEqual(os.path.basename(appdir), "bundle")
        self.assertEqual(os.path.dirname(os.path.dirname(appdir)), self.copies)
        return os.path.dirname(appdir)

    def as_user(self, script, *args):
        """Runs Python as the desktop user: what another process of the user could do."""
        proc = self.desktop.run_as_user([sys.executable, "-c", script, *args],
                                        capture_output=True, text=True)
        self.assertEqual(proc.returncode, 0, proc.stderr)

    def test_later_starts_run_from_the_copy(self):
        image = self.make_image()
        first, seen = self.start(image, {})
        second, again = self.start(image, {})
        entry = self.copy_of(seen)
        self.assertEqual(again["APPDIR"], seen["APPDIR"])
        self.assertEqual((again["DATA"], again["LINK"], again["LIB"], again["APPIMAGE"],
                          again["OWD"]),
                         ("payload data", "payload data", LIBRARY.strip(), image, self.work))
        self.assertEqual((first.stderr, second.stderr), ("", ""))
        key = os.path.basename(entry)
        self.assertEqual(self.entries(), ["." + key + ".lock", key])
        st = os.stat(self.copies)
        self.assertEqual((st.st_uid, st.st_mode & 0o777), (self.desktop.uid, 0o700))
        # Nothing in it can be changed without changing its mode first.
        for top, dirs, files in os.walk(os.path.join(entry, "bundle")):
            for path in [top] + [os.path.join(top, n) for n in files]:
                if not os.path.islink(path):
                    self.assertEqual(os.lstat(path).st_mode & 0o222, 0, path)

    def test_default_state_folder(self):
        image = self.make_image()
        home = os.path.join(self.work, "home")
        os.mkdir(home)
        self.desktop.give(home)
        proc = self.run_image([image], {"HOME": home, "XDG_STATE_HOME": ""}, cache=True)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertTrue(parse(proc.stdout)["APPDIR"].startswith(
            os.path.join(home, ".local/state/pane-images") + "/"), proc.stdout)
        self.assertEqual(os.stat(os.path.join(home, ".local")).st_mode & 0o777, 0o700)

    def test_library_changed_in_place_is_found_and_the_image_runs(self):
        # As another process of the user could: same size and mode, the time put back, and
        # every record or marker the copy holds written again.
        image = self.make_image()
        entry = self.copy_of(self.start(image)[1])
        library = os.path.join(entry, "bundle/usr/lib/libfixture.so.1")
        before = os.stat(library)
        self.as_user(TAMPER, library, entry)
        after = os.stat(library)
        with open(library) as f:
            self.assertNotEqual(f.read(), LIBRARY)
        self.assertEqual((after.st_size, after.st_mode, after.st_mtime_ns),
                         (before.st_size, before.st_mode, before.st_mtime_ns))
        proc, seen = self.start(image)
        self.assertEqual(seen["LIB"], LIBRARY.strip())
        self.assertEqual(self.copy_of(seen), entry)
        with open(library) as f:
            self.assertEqual(f.read(), LIBRARY)
        self.assertEqual(proc.stderr, "")

    def test_copy_touched_but_the_same_is_kept(self):
        image = self.make_image()
        entry = self.copy_of(self.start(image)[1])
        library = os.path.join(entry, "bundle/usr/lib/libfixture.so.1")
        self.as_user("import os, sys; os.utime(sys.argv[1], (1, 1))", library)
        touched = os.stat(library)
        for _ in range(2):
            self.assertEqual(self.start(image)[1]["LIB"], LIBRARY.strip())
            # A new copy would have been written after the touch.
            self.assertEqual(os.stat(library).st_ctime_ns, touched.st_ctime_ns)

    def test_half_written_or_changed_copy_is_made_again(self):
        image = self.make_image()
        entry = self.copy_of(self.start(image)[1])
        key = os.path.basename(entry)
        data = os.path.join(entry, "bundle/data")
        changes = [
            ("record missing", "os.remove(os.path.join(entry, 'record'))"),
            ("file changed", "open(os.path.join(data, 'file.txt'), 'a').write(' and more')"),
            ("file added", "open(os.path.join(data, 'extra.so'), 'w').close()"),
            ("mode changed", "os.chmod(os.path.join(entry, 'bundle/AppRun'), 0o777)"),
            ("link replaced", "os.remove(os.path.join(data, 'link.txt')); "
                              "os.symlink('/etc/hostname', os.path.join(data, 'link.txt'))"),
            ("a start that ended half-way",
             "os.makedirs(os.path.join(os.path.dirname(entry), '.tmp-%s-x1y2z3/bundle/data'))"
             % key),
        ]
        for label, change in changes:
            with self.subTest(label):
                self.as_user(OPENED_UP + change + CLOSED_AGAIN, entry, data)
                proc, seen = self.start(image)
                self.assertEqual((seen["DATA"], seen["LINK"]), ("payload data", "payload data"))
                self.assertEqual(self.copy_of(seen), entry)
                self.assertFalse(os.path.exists(os.path.join(entry, "bundle/data/extra.so")))
                self.assertEqual(self.entries(), ["." + key + ".lock", key])
                self.assertEqual(proc.stderr, "")

    def test_copies_left_in_the_cache_folder_by_earlier_versions_go(self):
        image = self.make_image()
        other = self.make_image("other.AppImage")
        former = os.path.join(self.work, "cache", "pane-images")

        def former_copy(key, origin):
            os.makedirs(os.path.join(former, key, "bundle", "data"))
            with open(os.path.join(former, key, "complete"), "w") as f:
                f.write("written_by=1.0\norigin=%s\n" % origin)
            open(os.path.join(former, "." + key + ".lock"), "w").close()

        former_copy("0123456789abcdef", image)
        former_copy("fedcba9876543210", other)
        self.desktop.give(os.path.join(self.work, "cache"))
        seen = self.start(image)[1]
        self.assertEqual(seen["DATA"], "payload data")
        self.assertEqual(sorted(os.listdir(former)), [".fedcba9876543210.lock",
                                                      "fedcba9876543210"])
        # Once the last one is gone, so is the folder.
        self.start(other)
        self.assertFalse(os.path.exists(former))

    def test_copies_of_earlier_builds_go_and_other_images_stay(self):
        image = self.make_image()
        other = self.make_image("other.AppImage", data="another image")
        old_entry = self.copy_of(self.start(image)[1])
        other_entry = self.copy_of(self.start(other)[1])
        image = self.make_image(data="second build")
        seen = self.start(image)[1]
        self.assertEqual(seen["DATA"], "second build")
        self.assertNotEqual(self.copy_of(seen), old_entry)
        self.assertFalse(os.path.exists(old_entry))
        self.assertTrue(os.path.isdir(other_entry))
        self.assertEqual(self.start(other)[1]["DATA"], "another image")

    def test_copy_in_use_stays_until_its_program_ends(self):
        image = self.make_image("waits.AppImage", apprun=WAITS)
        running, appdir = self.start_waiting(image, {}, self.fuse, cache=True)
        old_entry = os.path.dirname(appdir)
        # Checked anew while in use (something touched it): its record is replaced, and the
        # copy still counts as in use.
        self.as_user("import os, sys; os.utime(sys.argv[1])",
                     os.path.join(appdir, "data", "file.txt"))
        self.start(image, {"DO_NOT_WAIT": "1"})
        image = self.make_image("waits.AppImage", apprun=REPORT, data="second build")
        self.assertEqual(self.start(image)[1]["DATA"], "second build")
        self.assertTrue(os.path.isdir(old_entry))
        running.send_signal(signal.SIGTERM)
        self.assertEqual(running.wait(timeout=60), -signal.SIGTERM)  # the program itself
        self.start(image)
        self.assertFalse(os.path.exists(old_entry))

    def test_unusable_state_folder_runs_from_the_mount(self):
        image = self.make_image()
        kind = self.expected_kind(self.fuse)
        folder = self.state_dir(self.fuse)
        cache = os.path.join(self.work, "cache")
        os.makedirs(os.path.join(cache, "state"))
        self.desktop.give(cache)
        cases = [("read-only", 0o500, None, {}, "Permission denied"),
                 # Where web content could write it.
                 ("inside the cache folder", 0o700, None,
                  {"XDG_STATE_HOME": os.path.join(cache, "state")}, "which web content can write"),
                 ("inside the cache folder, through a link", 0o700, None,
                  {"XDG_STATE_HOME": os.path.join(self.work, "state-link")},
                  "which web content can write")]
        os.symlink(os.path.join(cache, "state"), os.path.join(self.work, "state-link"))
        if self.desktop.root:
            # A state folder of another user is never used, even where it could be read.
            cases.append(("another user's", 0o700, 0, {}, "not a private folder"))
        for label, mode, owner, env, reason in cases:
            with self.subTest(label):
                shutil.rmtree(self.copies, ignore_errors=True)
                if owner is not None:
                    os.makedirs(self.copies, mode=0o700)
                    os.chown(self.copies, owner, owner)
                os.chmod(folder, mode)
                try:
                    proc, seen = self.start(image, env)
                finally:
                    os.chmod(folder, 0o700)
                self.assertTrue(seen["APPDIR"].startswith(os.path.join(self.tmp, kind)),
                                seen["APPDIR"])
                self.assertEqual(seen["DATA"], "payload data")
                self.check_notices(proc, kind)
                self.assertIn(reason, proc.stderr.splitlines()[0])
        self.assertEqual(os.listdir(os.path.join(cache, "state")), [])

    def test_two_starts_at_once(self):
        image = self.make_image()
        runs = []
        for _ in range(2):
            argv, env, cwd = self.command([image], {}, None, self.fuse, True)
            runs.append(subprocess.Popen(argv, env=env, cwd=cwd, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, text=True))
        outputs = [run.communicate(timeout=120) for run in runs]
        for run, (out, err) in zip(runs, outputs):
            self.assertEqual(run.returncode, 0, err)
            self.assertEqual(parse(out)["DATA"], "payload data")
        self.assertEqual(parse(outputs[0][0])["APPDIR"], parse(outputs[1][0])["APPDIR"])
        self.assertEqual(len([e for e in self.entries() if not e.startswith(".")]), 1)
        self.check_clean(True)


class OptionTest(ImageTest):
    def test_extract(self):
        image = self.make_image()
        out = os.path.join(self.work, "squashfs-root")
        for label, args, present, absent in [
            ("everything", [], ["AppRun", "data/file.txt", "data/link.txt"], []),
            ("pattern", ["data/f*"], ["data/file.txt"], ["AppRun", "data/link.txt"]),
        ]:
            with self.subTest(label):
                shutil.rmtree(out, ignore_errors=True)
                proc = self.run_image([image, "--appimage-extract", *args])
                self.assertEqual(proc.returncode, 0, proc.stderr)
                for path in present:
                    self.assertIn("squashfs-root/" + path, proc.stdout.splitlines())
                    self.assertTrue(os.path.lexists(os.path.join(out, path)), path)
                for path in absent:
                    self.assertFalse(os.path.lexists(os.path.join(out, path)), path)
        shutil.rmtree(out)
        self.run_image([image, "--appimage-extract"])
        self.assertTrue(os.access(os.path.join(out, "AppRun"), os.X_OK))
        self.assertEqual(os.readlink(os.path.join(out, "data", "link.txt")), "file.txt")
        with open(os.path.join(out, "data", "file.txt")) as f:
            self.assertEqual(f.read(), "payload data")
        # A second extraction over the first replaces it.
        proc = self.run_image([image, "--appimage-extract"])
        self.assertEqual(proc.returncode, 0, proc.stderr)

    def test_informational_options(self):
        image = self.make_image()
        cases = [
            ("--appimage-offset", 0, str(os.path.getsize(RUNTIME)) + "\n"),
            ("--appimage-version", 0, "Image runtime version 0.1.0 (type 2)\n"),
            ("--appimage-updateinformation", 0, "\n"),
            ("--appimage-signature", 0, "\n"),
        ]
        for option, status, stdout in cases:
            with self.subTest(option):
                proc = self.run_image([image, option])
                self.assertEqual((proc.returncode, proc.stdout), (status, stdout), proc.stderr)
        proc = self.run_image([image, "--appimage-help"])
        self.assertEqual(proc.returncode, 0)
        for option in ("extract", "extract-and-run", "help", "mount", "offset", "version"):
            self.assertIn("--appimage-" + option + " ", proc.stdout)
        proc = self.run_image([image, "--appimage-nonsense"])
        self.assertEqual(proc.returncode, 1)
        self.assertIn("Unknown runtime option --appimage-nonsense", proc.stderr)

    def test_outside_tools_see_a_type_2_image(self):
        name = ctypes.util.find_library("appimage")
        if name is None:
            self.skipTest("libappimage is not installed")
        lib = ctypes.CDLL(name)
        lib.appimage_get_type.argtypes = [ctypes.c_char_p, ctypes.c_bool]
        lib.appimage_get_payload_offset.restype = ctypes.c_long
        lib.appimage_get_payload_offset.argtypes = [ctypes.c_char_p]
        lib.appimage_list_files.restype = ctypes.POINTER(ctypes.c_char_p)
        lib.appimage_list_files.argtypes = [ctypes.c_char_p]
        image = self.make_image().encode()
        self.assertEqual(lib.appimage_get_type(image, False), 2)
        self.assertEqual(lib.appimage_get_payload_offset(image), os.path.getsize(RUNTIME))
        listing = lib.appimage_list_files(image)
        files = []
        i = 0
        while listing[i] is not None:
            files.append(listing[i].decode())
            i += 1
        self.assertTrue({"AppRun", "data/file.txt", "data/link.txt"} <= set(files), files)


if __name__ == "__main__":
    unittest.main(verbosity=2)
