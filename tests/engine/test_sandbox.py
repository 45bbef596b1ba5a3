"""The engine's sandbox around the web content process, and the start without it."""

import os
import time
import unittest

from harness import Shell, main, shell_path

NOTICE = "pane: web content runs without the engine's sandbox: "
# The kernel keeps 15 characters of a process name.
WEB_PROCESS = "WebKitWebProcess"[:15]


def children_by_parent():
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # The name in parentheses may hold spaces; the parent's id follows the state.
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(parent, []).append(int(entry))
    return children


def web_processes(pid):
    """The web content processes among the descendants of `pid`."""
    children = children_by_parent()
    found, todo = [], list(children.get(pid, []))
    while todo:
        p = todo.pop()
        todo.extend(children.get(p, []))
        try:
            with open("/proc/%d/comm" % p) as f:
                if f.read().strip() == WEB_PROCESS:
                    found.append(p)
        except OSError:
            pass
    return found


def stderr_lines_with(shell, text, timeout=10):
    """The shell's standard-error lines holding `text`, once at least one has arrived."""
    deadline = time.monotonic() + timeout
    while True:
        lines = [l for l in shell.stderr.splitlines() if text in l]
        if lines or time.monotonic() > deadline:
            return lines
        time.sleep(0.05)


def namespace(pid, kind):
    return os.readlink("/proc/%d/ns/%s" % (pid, kind))


def seccomp_mode(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("Seccomp:"):
                return line.split()[1]
    return None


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
