"""Runs the built launcher from throwaway bundle roots and checks what the
started program sees: its arguments, environment and working directory, or
the launcher's error message and status."""

import os
import shutil
import subprocess
import tempfile
import unittest

LAUNCHER = os.environ["VORIX_LAUNCHER"]
PROBE = os.environ["VORIX_PROBE"]


def make_root(desktop="Exec=probe %U\n", entry_name="vorix.desktop", usr=True):
    root = os.path.realpath(tempfile.mkdtemp(prefix="launcher-"))
    shutil.copy(LAUNCHER, os.path.join(root, "AppRun.wrapped"))
    if desktop is not None:
        with open(os.path.join(root, entry_name), "w") as f:
            f.write("[Desktop Entry]\nName=Probe\n" + desktop)
    if usr:
        os.makedirs(os.path.join(root, "usr", "bin"))
        shutil.copy(PROBE, os.path.join(root, "usr", "bin", "probe"))
    return root


def run(root, args=(), env=None):
    proc = subprocess.run(
        [os.path.join(root, "AppRun.wrapped"), *args],
        env={} if env is None else env,
        capture_output=True,
        text=True,
        timeout=60,
    )
    seen = {"args": [], "env": {}, "cwd": None}
    for line in proc.stdout.splitlines():
        key, _, value = line.partition("=")
        if key == "arg":
            seen["args"].append(value)
        elif key == "env":
            name, _, val = value.partition("=")
            seen["env"][name] = val
        elif key == "cwd":
            seen["cwd"] = value
    return proc, seen


def unsupported(letter):
    return f"WARNING: Desktop file field code %{letter} is not currently supported\n"


class Base(unittest.TestCase):
    def root(self, **kw):
        root = make_root(**kw)
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        return root


class ExecLineTest(Base):
    CASES = [
        # (exec value, launcher arguments, expected argv, expected stderr)
        ("probe %U", ["a", "b c", "d"], ["probe", "a", "b c", "d"], ""),
        ("probe %f", ["one", "two"], ["probe", "one", "two"], ""),
        ("probe %f --x", ["one", "two"], ["probe", "one", "--x", "two"], ""),
        ("probe %i", ["one"], ["probe", "one"], unsupported("i")),
        ("probe %c %k", [], ["probe"], unsupported("c") + unsupported("k")),
        ("probe %q %U", ["one"], ["probe", "one"],
         "WARNING: Invalid desktop file field code %q\n"),
        ('probe "a b" "%u"', ["one"], ["probe", '"a b"', "one"], ""),
        ("probe", ["one", "two"], ["probe", "one", "two"], ""),
    ]

    def test_exec_line_table(self):
        root = self.root()
        for value, args, argv, stderr in self.CASES:
            with self.subTest(value=value, args=args):
                with open(os.path.join(root, "vorix.desktop"), "w") as f:
                    f.write(f"[Desktop Entry]\nExec={value}\r\nName=Probe\n")
                proc, seen = run(root, args)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(seen["args"], argv)
                self.assertEqual(proc.stderr, stderr)

    def test_exec_line_in_any_group_and_first_wins(self):
        root = self.root(desktop="[Other]\nExec=probe first\nExec=probe second\n")
        proc, seen = run(root)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(seen["args"], ["probe", "first"])


class FailureTest(Base):
    def test_failures(self):
        no_exec = "Error: Executable not found, make sure there is a line starting with 'Exec='\n"
        long_name = "d" * (250 - len(".desktop")) + ".desktop"
        cases = [
            # (name, make_root arguments, extra setup, expected stderr; {root} is filled in)
            ("no desktop entry", dict(desktop=None), None, "Error: No .desktop files found\n"),
            ("only near misses", dict(desktop=None),
             lambda r: [open(os.path.join(r, n), "w").close()
                        for n in ("a.desktop.bak", "b.Desktop", "desktop")],
             "Error: No .desktop files found\n"),
            ("no Exec= line", dict(desktop="Name=X\n  Exec=probe\nTryExec=probe\n"), None, no_exec),
            ("no usr folder", dict(usr=False), None, "Error: Could not cd into {root}/usr\n"),
            ("command not found", dict(desktop="Exec=no-such-program %U\n"), None,
             "Error: Error executing 'no-such-program': No such file or directory\n"),
            ("command not executable", dict(desktop="Exec=plain\n"),
             lambda r: open(os.path.join(r, "usr", "bin", "plain"), "w").close(),
             "Error: Error executing 'plain': Permission denied\n"),
            ("empty Exec value", dict(desktop="Exec=\n"), None,
             "Error: Exec line in vorix.desktop names no executable\n"),
            ("Exec line too long", dict(desktop="Exec=probe " + "x" * 245 + "\n"), None,
             "Error: Exec line in vorix.desktop is longer than 255 characters\n"),
            ("entry cannot be opened", dict(desktop=None),
             lambda r: os.symlink("missing-target", os.path.join(r, "vorix.desktop")),
             "Error: Could not open {root}/vorix.desktop: No such file or directory\n"),
            ("entry path too long", dict(entry_name=long_name), None,
             "Error: Path of the desktop file is longer than 254 characters: {root}/"
             + long_name + "\n"),
        ]
        for name, kw, setup, stderr in cases:
            with self.subTest(name):
                root = self.root(**kw)
                if setup:
                    setup(root)
                proc, seen = run(root, ["arg"])
                self.assertEqual(proc.returncode, 1)
                self.assertEqual(proc.stderr, stderr.format(root=root))
                self.assertEqual(proc.stdout, "")

    def test_line_of_exactly_255_characters_runs(self):
        value = "probe " + "x" * (255 - len("Exec=probe "))
        root = self.root(desktop=f"Exec={value}\n")
        proc, seen = run(root)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(seen["args"], ["probe", "x" * (255 - len("Exec=probe "))])


# Each variable the launcher sets: the folders it puts in front (each under
# ROOT and followed by ":"), or a replacing value.
PREPENDS = {
    "PATH": ["/usr/bin/", "/usr/sbin/", "/usr/games/", "/bin/", "/sbin/"],
    "LD_LIBRARY_PATH": [
        "/usr/lib/", "/usr/lib/i386-linux-gnu/", "/usr/lib/x86_64-linux-gnu/", "/usr/lib32/",
        "/usr/lib64/", "/lib/", "/lib/i386-linux-gnu/", "/lib/x86_64-linux-gnu/", "/lib32/",
        "/lib64/",
    ],
    "PYTHONPATH": ["/usr/share/pyshared/"],
    "XDG_DATA_DIRS": ["/usr/share/"],
    "PERLLIB": ["/usr/share/perl5/", "/usr/lib/perl5/"],
    "GSETTINGS_SCHEMA_DIR": ["/usr/share/glib-2.0/schemas/"],
    "QT_PLUGIN_PATH": [
        f"/usr/{lib}/{qt}/plugins/" for qt in ("qt4", "qt5")
        for lib in ("lib", "lib/i386-linux-gnu", "lib/x86_64-linux-gnu", "lib32", "lib64")
    ],
    "GST_PLUGIN_SYSTEM_PATH": ["/usr/lib/gstreamer"],
    "GST_PLUGIN_SYSTEM_PATH_1_0": ["/usr/lib/gstreamer-1.0"],
}
UNSET_DEFAULTS = {"XDG_DATA_DIRS": "/usr/local/share/:/usr/share/"}


class EnvironmentTest(Base):
    def expected(self, root, before):
        want = {"PYTHONHOME": root + "/usr/", "PYTHONDONTWRITEBYTECODE": "1"}
        for name, folders in PREPENDS.items():
            old = before.get(name, UNSET_DEFAULTS.get(name, ""))
            # An empty old value leaves no trailing ":" (no current directory on the paths).
            want[name] = ":".join(root + f for f in folders) + (":" + old if old else "")
        # Each changed variable's value from before: "=value" when set, empty when not.
        for name in list(want):
            want["PANE_PRELAUNCH_" + name] = "=" + before[name] if name in before else ""
        return want

    def test_prepend_rules(self):
        root = self.root()
        for label, before in [
            ("all unset", {}),
            ("all set", {n: "/old/" + n for n in list(PREPENDS) + ["PYTHONHOME"]}
                        | {"PYTHONDONTWRITEBYTECODE": "0"}),
            ("set but empty", {n: "" for n in PREPENDS}),
        ]:
            with self.subTest(label):
                proc, seen = run(root, env=dict(before, OTHER="kept"))
                self.assertEqual(proc.returncode, 0, proc.stderr)
                want = self.expected(root, before)
                got = {k: v for k, v in seen["env"].items() if k != "OTHER"}
                self.assertEqual(got, want)
                self.assertEqual(seen["env"]["OTHER"], "kept")
                self.assertEqual(seen["cwd"], root + "/usr")

    def test_value_kept_by_an_earlier_step_stays(self):
        root = self.root()
        proc, seen = run(root, env={"PATH": "/bundle/bin:/usr/bin", "PANE_PRELAUNCH_PATH": "=/usr/bin",
                                    "PANE_PRELAUNCH_PYTHONHOME": ""})
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(seen["env"]["PANE_PRELAUNCH_PATH"], "=/usr/bin")
        self.assertEqual(seen["env"]["PANE_PRELAUNCH_PYTHONHOME"], "")
        self.assertEqual(seen["env"]["PANE_PRELAUNCH_LD_LIBRARY_PATH"], "")

    def test_program_found_on_new_path_before_old(self):
        root = self.root()
        decoy = self.root(desktop=None)
        with open(os.path.join(decoy, "usr", "bin", "probe"), "w") as f:
            f.write("#!/bin/sh\necho decoy\n")
        os.chmod(os.path.join(decoy, "usr", "bin", "probe"), 0o755)
        proc, seen = run(root, env={"PATH": decoy + "/usr/bin"})
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(seen["args"], ["probe"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
