"""The engine's sandbox around the web content process, and the start without it."""

import functools
import os
import signal
import subprocess
import tempfile
import time
import unittest

from harness import (PageServer, Shell, assert_sandboxed, bwrap_failure, main, namespace,
                     read_text, seccomp_mode, shell_path, web_processes)

HERE = os.path.dirname(os.path.abspath(__file__))
NOTICE = "pane: web content runs without the engine's sandbox: "


def needs_bwrap(test):
    """Skips `test` on a machine where bwrap cannot make its namespaces at all."""
    @functools.wraps(test)
    def run(self):
        if why := bwrap_failure():
            self.skipTest("this machine gives bwrap no namespaces: " + why)
        return test(self)
    return run


def stderr_lines_with(shell, text, timeout=10):
    """The shell's standard-error lines holding `text`, once at least one has arrived."""
    deadline = time.monotonic() + timeout
    while True:
        lines = [l for l in shell.stderr.splitlines() if text in l]
        if lines or time.monotonic() > deadline:
            return lines
        time.sleep(0.05)


CAPABILITY_SETS = ("CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb")


def capabilities(pid):
    with open("/proc/%d/status" % pid) as f:
        fields = dict(line.split(":", 1) for line in f if ":" in line)
    return {k: int(fields[k], 16) for k in CAPABILITY_SETS}


def close_window(shell):
    """Closes the window as a user does; the shell then exits on its own."""
    subprocess.run([shell_path("x11_probe"), "close", "Vorix"], check=True, capture_output=True)
    return shell.wait()


class Sandbox(unittest.TestCase):
    @needs_bwrap
    def test_web_content_runs_in_its_own_namespaces_with_seccomp(self):
        with Shell(shell_path("vorix_test_shell")) as shell:
            shell.start()
            self.assertEqual(shell.next_report()["body"]["page"], "index")
            found = web_processes(shell.proc.pid)
            self.assertTrue(found, "no web content process below the shell")
            for pid in found:
                for kind in ("net", "mnt", "pid"):
                    self.assertNotEqual(namespace(pid, kind), namespace(shell.proc.pid, kind),
                                        kind)
                self.assertEqual(seccomp_mode(pid), "2")
                # Run as root too: the bounding set included, so no exec brings any back.
                self.assertEqual(capabilities(pid), {k: 0 for k in CAPABILITY_SETS})
            self.assertNotIn(NOTICE, shell.stderr)
            self.assertNotIn("capabilities", shell.stderr)

    @needs_bwrap
    def test_media_plays_inside_the_sandbox(self):
        with PageServer() as server:
            server.pages["/media.html"] = (read_text(os.path.join(HERE, "remote", "media.html")),
                                           "text/html")
            with Shell(shell_path("vorix_test_shell"),
                       env={"PANE_TEST_START": server.url("/media.html")}) as shell:
                shell.start()
                self.assertEqual(server.next_report(), {"event": "ended", "duration": 0.3})
                found = web_processes(shell.proc.pid)
                self.assertTrue(found, "no web content process below the shell")
                self.assertEqual([seccomp_mode(pid) for pid in found], ["2"] * len(found))

    def test_where_bwrap_cannot_work_the_window_works_and_one_line_says_so(self):
        # The engine looks for bwrap at its installed path; a private mount namespace puts a
        # stand-in there for this run only: a file that cannot run (no bwrap), and a bwrap that
        # fails as it does where the kernel refuses user namespaces.
        refused = "bwrap: No permissions to creating new namespace, likely because the kernel " \
                  "does not allow non-privileged user namespaces."
        cases = [
            ("missing", "", 0o644, "no runnable bwrap at /usr/bin/bwrap"),
            ("refused", "#!/bin/sh\necho '%s' >&2\nexit 1\n" % refused, 0o755,
             "bwrap cannot start a sandbox here (%s)" % refused),
        ]
        for label, content, mode, reason in cases:
            with self.subTest(label), Shell("unshare") as shell:
                stand_in = os.path.join(shell.home, "bwrap")
                with open(stand_in, "w") as f:
                    f.write(content)
                os.chmod(stand_in, mode)
                private = ["-m", "--propagation", "private"]
                if os.geteuid() != 0:
                    private = ["-U", "-r"] + private
                shell.start(private + [
                    "--", "sh", "-c", 'mount --bind "$0" /usr/bin/bwrap && exec "$1"', stand_in,
                    shell_path("vorix_test_shell")])
                self.assertEqual(shell.next_report()["body"]["page"], "index")
                self.assertEqual(stderr_lines_with(shell, "sandbox"), [NOTICE + reason])
                found = web_processes(shell.proc.pid)
                self.assertTrue(found, "no web content process below the shell")
                for pid in found:
                    self.assertEqual(namespace(pid, "net"), namespace(shell.proc.pid, "net"))

    def test_bus_socket_directly_under_the_root_turns_the_sandbox_off(self):
        # The engine would bind the socket's folder, the whole root, into its bus proxy's
        # sandbox and write there. As root the run gets a private mount namespace whose root is
        # read-only (the home stays writable), so a write there fails instead of landing on
        # the machine, and the page's process would die of it.
        before = sorted(os.listdir("/"))
        with Shell("unshare" if os.geteuid() == 0 else shell_path("vorix_test_shell"),
                   env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=/bus"}) as shell:
            args = []
            if os.geteuid() == 0:
                args = ["-m", "--propagation", "private", "--", "sh", "-c",
                        'mount --bind "$0" "$0" && mount -o remount,bind,ro / && exec "$1"',
                        shell.home, shell_path("vorix_test_shell")]
            shell.start(args)
            self.assertEqual(shell.next_report()["body"]["page"], "index")
            self.assertEqual(stderr_lines_with(shell, "sandbox"), [
                NOTICE + "the session bus socket lies directly in /, which the sandbox would "
                "have to bind as the whole root"])
            found = web_processes(shell.proc.pid)
            self.assertTrue(found, "no web content process below the shell")
            for pid in found:
                self.assertEqual(namespace(pid, "net"), namespace(shell.proc.pid, "net"))
        self.assertEqual(sorted(os.listdir("/")), before)
        self.assertFalse(os.path.lexists("/.flatpak-info"))

    @unittest.skipUnless(os.geteuid() == 0, "making a root with /.flatpak-info needs root")
    def test_a_flatpak_marker_outside_flatpak_is_said(self):
        # The marker is put in a root of the run's own, an overlay of the machine's in a
        # private mount namespace, so the machine's / never gets one.
        with Shell("unshare") as shell:
            scratch = os.path.join(shell.home, "root")
            os.mkdir(scratch)
            shell.start(["-m", "--propagation", "private", "--", "sh", "-c",
                         'S=$0; mount -t tmpfs none "$S" && mkdir "$S/u" "$S/w" "$S/r" && '
                         'mount -t overlay overlay -o "lowerdir=/,upperdir=$S/u,workdir=$S/w" '
                         '"$S/r" && for m in dev proc sys tmp; do '
                         'mount --rbind "/$m" "$S/r/$m" || exit 1; done && '
                         ': > "$S/r/.flatpak-info" && exec chroot "$S/r" "$1"',
                         scratch, shell_path("vorix_test_shell")])
            self.assertEqual(shell.next_report()["body"]["page"], "index")
            self.assertEqual(stderr_lines_with(shell, "sandbox"), [
                NOTICE + "/.flatpak-info exists outside a Flatpak sandbox, so the engine takes "
                "this machine for one and will not sandbox web content"])
        self.assertFalse(os.path.lexists("/.flatpak-info"))

    @needs_bwrap
    def test_without_a_runtime_folder_the_engines_bookkeeping_is_not_left(self):
        # Without a runtime folder the engine keeps a folder per sandboxed process in the cache
        # folder. A run that is killed leaves its own; the next run removes them, and its own
        # go when it ends.
        home = tempfile.mkdtemp(prefix="pane-home-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", home]))
        bookkeeping = os.path.join(home, ".cache", ".flatpak")

        def own(shell):
            return [n for n in os.listdir(bookkeeping)
                    if n.startswith("webkit-%d-" % shell.proc.pid)]

        with Shell(shell_path("vorix_test_shell"), home=home,
                   env={"XDG_RUNTIME_DIR": None}) as killed:
            killed.start()
            killed.next_report()
            self.assertTrue(own(killed), os.listdir(bookkeeping))
            os.killpg(killed.proc.pid, signal.SIGKILL)
            killed.wait()
            left = own(killed)
            self.assertTrue(left)
        with Shell(shell_path("vorix_test_shell"), home=home,
                   env={"XDG_RUNTIME_DIR": None}) as shell:
            shell.start()
            shell.next_report()
            self.assertTrue(own(shell))
            self.assertEqual([n for n in left if os.path.exists(os.path.join(bookkeeping, n))],
                             [])
            self.assertEqual(close_window(shell), 0, shell.stderr)
        self.assertFalse(os.path.exists(bookkeeping))


if __name__ == "__main__":
    main()
