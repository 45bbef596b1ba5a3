"""Starts an extracted bundle through AppRun -> GTK hook -> launcher -> probe
and checks the environment the program sees."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PACKAGING = os.environ["VORIX_PACKAGING"]
sys.path.insert(0, os.path.join(PACKAGING, "launcher"))
from apprun_wrapped_test import make_root  # noqa: E402


def make_bundle(test, hook=True):
    root = make_root()
    test.addCleanup(shutil.rmtree, root, ignore_errors=True)
    shutil.copy(os.path.join(PACKAGING, "AppRun"), root)
    if hook:
        os.mkdir(os.path.join(root, "apprun-hooks"))
        shutil.copy(os.path.join(PACKAGING, "apprun-hooks", "gtk-environment.sh"),
                    os.path.join(root, "apprun-hooks"))
    return root


def make_tools(test, gsettings=None):
    """A PATH folder with what AppRun needs and, if given, a fake gsettings."""
    tools = tempfile.mkdtemp(prefix="hook-tools-")
    test.addCleanup(shutil.rmtree, tools, ignore_errors=True)
    for tool in ("bash", "readlink", "dirname"):
        os.symlink(shutil.which(tool), os.path.join(tools, tool))
    if gsettings is not None:
        path = os.path.join(tools, "gsettings")
        with open(path, "w") as f:
            f.write("#!" + shutil.which("bash") + "\n" + gsettings + "\n")
        os.chmod(path, 0o755)
    return tools


def start(root, tools, env=(), args=()):
    full = {"PATH": tools}
    full.update(env)
    proc = subprocess.run([os.path.join(root, "AppRun"), *args], env=full,
                          capture_output=True, text=True, timeout=60)
    seen = {}
    argv = []
    for line in proc.stdout.splitlines():
        key, _, value = line.partition("=")
        if key == "env":
            name, _, val = value.partition("=")
            seen[name] = val
        elif key == "arg":
            argv.append(value)
        elif key == "cwd":
            seen["<cwd>"] = value
    return proc, seen, argv


DARK = "echo \"'Yaru-DaRk'\""
REQUEST = 'test "$*" = "get org.gnome.desktop.interface gtk-theme" || exit 3\n'


class ThemeTest(unittest.TestCase):
    def test_theme_table(self):
        cases = [
            # (name, fake gsettings body or None for none, user env, GTK_THEME)
            ("dark in mixed case", REQUEST + DARK, {}, "Adwaita:dark"),
            ("dark in small letters", REQUEST + "echo \"'adwaita-dark'\"", {}, "Adwaita:dark"),
            ("light theme", REQUEST + "echo \"'Adwaita'\"", {}, "Adwaita:light"),
            ("no gsettings", None, {}, "Adwaita:light"),
            ("gsettings fails", "echo dark >&2; exit 1", {}, "Adwaita:light"),
            ("user theme wins", DARK, {"APPIMAGE_GTK_THEME": "Adwaita"}, "Adwaita"),
            ("empty user theme counts as unset", DARK, {"APPIMAGE_GTK_THEME": ""}, "Adwaita:dark"),
        ]
        root = None
        for name, gsettings, env, theme in cases:
            with self.subTest(name):
                root = make_bundle(self)
                proc, seen, _ = start(root, make_tools(self, gsettings), env)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stderr, "")
                self.assertEqual(seen["GTK_THEME"], theme)
                self.assertNotIn("GTK_THEME_VARIANT", seen)
                if "APPIMAGE_GTK_THEME" not in env:
                    self.assertNotIn("APPIMAGE_GTK_THEME", seen)


class ChainTest(unittest.TestCase):
    def hook_values(self, appdir):
        return {
            "APPDIR": appdir,
            "GTK_DATA_PREFIX": appdir,
            "GDK_BACKEND": "x11",
            "GTK_EXE_PREFIX": appdir + "//usr",
            "GTK_PATH": appdir + "//usr/lib/x86_64-linux-gnu/gtk-3.0:/usr/lib64/gtk-3.0:"
                                 "/usr/lib/x86_64-linux-gnu/gtk-3.0",
            "GTK_IM_MODULE_FILE":
                appdir + "//usr/lib/x86_64-linux-gnu/gtk-3.0/3.0.0/immodules.cache",
            "GDK_PIXBUF_MODULE_FILE":
                appdir + "//usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/2.10.0/loaders.cache",
            "GIO_EXTRA_MODULES": appdir + "/usr/lib/x86_64-linux-gnu/gio/modules",
        }

    def test_environment_through_the_chain(self):
        other = os.path.realpath(tempfile.mkdtemp(prefix="hook-appdir-"))
        self.addCleanup(os.rmdir, other)
        cases = [
            # (name, user env, APPDIR the hook uses or None for the root,
            #  XDG_DATA_DIRS tail after the hook's part)
            ("extracted, nothing set", {}, None, ""),
            ("APPDIR empty", {"APPDIR": ""}, None, ""),
            ("APPDIR from the runtime", {"APPDIR": other}, other, ""),
            ("user search paths", {"XDG_DATA_DIRS": "/opt/share", "GSETTINGS_SCHEMA_DIR": "/mine"},
             None, "/opt/share"),
        ]
        for name, env, appdir, tail in cases:
            with self.subTest(name):
                root = make_bundle(self)
                appdir = appdir or root
                proc, seen, argv = start(root, make_tools(self, DARK), env, ["x y", "z"])
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(argv, ["probe", "x y", "z"])
                self.assertEqual(seen["<cwd>"], root + "/usr")
                self.assertEqual({k: seen.get(k) for k in self.hook_values(appdir)},
                                 self.hook_values(appdir))
                self.assertEqual(seen["XDG_DATA_DIRS"],
                                 f"{root}/usr/share/:{appdir}/usr/share:/usr/share:{tail}")
                self.assertEqual(seen["GSETTINGS_SCHEMA_DIR"],
                                 f"{root}/usr/share/glib-2.0/schemas/:"
                                 f"{appdir}//usr/share/glib-2.0/schemas")
                self.assertEqual(seen["PATH"].split(":")[0], root + "/usr/bin/")

    def test_values_from_before_are_kept(self):
        root = make_bundle(self)
        user = {"XDG_DATA_DIRS": "/opt/share", "GDK_BACKEND": "wayland", "LD_LIBRARY_PATH": "/mine",
                # Kept by the image runtime, which set APPDIR before the hook ran.
                "APPDIR": root, "PANE_PRELAUNCH_APPDIR": ""}
        tools = make_tools(self, DARK)
        proc, seen, _ = start(root, tools, user)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        kept = {k[len("PANE_PRELAUNCH_"):]: v for k, v in seen.items()
                if k.startswith("PANE_PRELAUNCH_")}
        for name, value in [("APPDIR", ""), ("XDG_DATA_DIRS", "=/opt/share"),
                            ("GDK_BACKEND", "=wayland"), ("LD_LIBRARY_PATH", "=/mine"),
                            ("GTK_THEME", ""), ("GIO_EXTRA_MODULES", ""), ("PATH", "=" + tools),
                            ("PYTHONHOME", "")]:
            with self.subTest(name):
                self.assertEqual(kept.get(name), value)
        self.assertNotIn("keep_prelaunch_values", proc.stdout + proc.stderr)

    def test_missing_hook_stops_apprun(self):
        root = make_bundle(self, hook=False)
        proc, seen, argv = start(root, make_tools(self, DARK))
        self.assertNotEqual(proc.returncode, 0)
        self.assertEqual(argv, [])
        self.assertIn("gtk-environment.sh", proc.stderr)

    def test_failing_hook_stops_apprun(self):
        root = make_bundle(self)
        with open(os.path.join(root, "apprun-hooks", "gtk-environment.sh"), "a") as f:
            f.write("false\necho after-failure\n")
        proc, seen, argv = start(root, make_tools(self, DARK))
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(argv, [])
        self.assertNotIn("after-failure", proc.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
