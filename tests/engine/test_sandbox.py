"""The engine's sandbox around the web content process, and the start without it."""

import os
import time
import unittest

from harness import Shell, main, namespace, seccomp_mode, shell_path, web_processes

NOTICE = "pane: web content runs without the engine's sandbox: "


def stderr_lines_with(shell, text, timeout=10):
    """The shell's standard-error lines holding `text`, once at least one has arrived."""
    deadline = time.monotonic() + timeout
    while True:
        lines = [l for l in shell.stderr.splitlines() if text in l]
        if lines or time.monotonic() > deadline:
            return lines
        time.sleep(0.05)


class Sandbox(unittest.TestCase):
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
            self.assertNotIn(NOTICE, shell.stderr)

    def test_without_bwrap_the_window_works_and_one_line_says_so(self):
        # The engine looks for bwrap at its installed path; a private mount namespace puts an
        # empty file there for this run only.
        with Shell("unshare") as shell:
            empty = os.path.join(shell.home, "no-bwrap")
            open(empty, "w").close()
            private = ["-m", "--propagation", "private"]
            if os.geteuid() != 0:
                private = ["-U", "-r"] + private
            shell.start(private + [
                "--", "sh", "-c", 'mount --bind "$0" /usr/bin/bwrap && exec "$1"', empty,
                shell_path("vorix_test_shell")])
            self.assertEqual(shell.next_report()["body"]["page"], "index")
            self.assertEqual(stderr_lines_with(shell, "sandbox"),
                             [NOTICE + "no runnable bwrap at /usr/bin/bwrap"])
            found = web_processes(shell.proc.pid)
            self.assertTrue(found, "no web content process below the shell")
            for pid in found:
                self.assertEqual(namespace(pid, "net"), namespace(shell.proc.pid, "net"))


if __name__ == "__main__":
    main()
