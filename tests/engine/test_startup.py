"""Start-up, the main window, exit statuses and the persisted web data."""

import os
import queue
import subprocess
import time
import unittest

from desktop_session import Portal
from harness import DEFAULT_TIMEOUT, PageServer, SessionBus, Shell, main, read_text, shell_path

def probe(*args, check=True):
    result = subprocess.run([shell_path("x11_probe"), *args], capture_output=True, text=True)
    if check and result.returncode != 0:
        raise AssertionError("x11_probe %s failed: %s" % (args, result.stderr))
    return result


def wait_for_window(title, shell, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = probe("find", title, check=False)
        if result.returncode == 0:
            return result.stdout.split()
        if shell.proc.poll() is not None:
            raise AssertionError("the shell ended: " + shell.stderr)
        time.sleep(0.1)
    raise AssertionError("no window titled %r appeared" % title)


class MainWindow(unittest.TestCase):
    def test_window_title_size_and_close(self):
        with Shell(shell_path("vorix_test_shell"), trace=True) as shell:
            shell.start(["--ignored", "argument"])
            report = shell.next_report()["body"]
            self.assertEqual(report["page"], "index")
            # The web view fills the inner area: no menu bar takes any of its height.
            self.assertEqual((report["innerWidth"], report["innerHeight"]), (1200, 820))
            _, width, height, wm_class = wait_for_window("Vorix", shell)
            self.assertEqual((int(width), int(height)), (1200, 820))
            self.assertTrue(wm_class.endswith(".Vorix"), wm_class)
            # The page's own title is never taken over by the window.
            self.assertEqual(probe("find", report["title"], check=False).returncode, 1)
            probe("close", "Vorix")
            self.assertEqual(shell.wait(), 0, shell.stderr)
            # Nothing of ours on standard error (the toolkit may warn about its own buses).
            self.assertNotIn("pane:", shell.stderr)
            self.assertNotIn("panicked", shell.stderr)

    def test_start_up_steps_run_in_order(self):
        with Shell(shell_path("vorix_test_shell"), trace=True) as shell:
            shell.start()
            shell.next_report()
            probe("close", "Vorix")
            self.assertEqual(shell.wait(), 0, shell.stderr)
            core = ["path", "event", "window", "webview", "app", "resources", "image", "menu"]
            expected = (["builder", "plugin:opener", "command-handler", "definition",
                         "toolkit-app-id:none", "runtime", "input-devices", "menu-forwarder",
                         "app-handle"] +
                        [s for name in core for s in ("register:" + name, "init:" + name)] +
                        ["state:environment", "state:scopes", "state:channels",
                         "register:__channel__", "init:__channel__", "init:opener", "loop",
                         "window:main", "assets-ready", "setup"])
            steps = [s for s in shell.steps() if not s.startswith("theme:")]
            self.assertEqual(steps, expected)

    def test_second_launch_is_an_independent_process(self):
        with Shell(shell_path("vorix_test_shell")) as first, \
                Shell(shell_path("vorix_test_shell"), home=first.home) as second:
            first.start()
            first.next_report()
            second.start()
            second.next_report()
            self.assertIsNone(first.proc.poll())
            self.assertIsNone(second.proc.poll())


class FatalStartUp(unittest.TestCase):
    def test_no_display_exits_101_with_the_report(self):
        with Shell(shell_path("vorix_test_shell"),
                   env={"DISPLAY": ":9876", "WAYLAND_DISPLAY": None, "GDK_BACKEND": None}) as shell:
            shell.start()
            self.assertEqual(shell.wait(), 101)
            lines = shell.stderr.split("\n")
            self.assertEqual(lines[0], "")
            self.assertRegex(lines[1], r"^thread 'main' \(\d+\) panicked at .+:\d+:\d+:$")
            self.assertTrue(lines[2].startswith("Failed to initialize gtk backend!: "), lines[2])
            self.assertIn(":9876", lines[2])
            self.assertEqual(lines[3], "note: run with `PANE_BACKTRACE=1` environment variable "
                                       "to display a backtrace")

    def test_backtrace_variable_prints_a_backtrace(self):
        with Shell(shell_path("vorix_test_shell"),
                   env={"DISPLAY": ":9876", "WAYLAND_DISPLAY": None, "GDK_BACKEND": None,
                        "PANE_BACKTRACE": "1"}) as shell:
            shell.start()
            self.assertEqual(shell.wait(), 101)
            self.assertIn("stack backtrace:\n", shell.stderr)
            self.assertNotIn("note: run with", shell.stderr)

    def test_failing_definition_gives_both_reports(self):
        with Shell(shell_path("vorix_test_shell"), env={"PANE_TEST_BAD_DEFINITION": "1"}) as shell:
            shell.start()
            self.assertEqual(shell.wait(), 101)
            lines = shell.stderr.split("\n")
            self.assertEqual(lines[0], "")
            self.assertRegex(lines[1], r"^thread 'generated app context is created' \(\d+\) "
                                       r"panicked at .+:\d+:\d+:$")
            self.assertIn("invalid version", lines[2])
            self.assertEqual(lines[4], "error: the generated application context failed during "
                                       "creation")
            self.assertEqual(lines[5:], [""])

    def test_threads_that_cannot_start_give_the_report_from_main(self):
        # Step from which no thread can start, and the message line. A reachable session bus,
        # so that the desktop-appearance thread is started at all.
        cases = [
            ("command-handler", "unable to create thread with 8MiB stack"),
            ("runtime", "unable to start the input-device thread"),
            ("input-devices", "unable to start the desktop-appearance thread"),
        ]
        for step, message in cases:
            with self.subTest(step=step), SessionBus() as bus, \
                    Shell(shell_path("vorix_test_shell"),
                          env={"PANE_TEST_REFUSE_THREADS": step,
                               "DBUS_SESSION_BUS_ADDRESS": bus.address}) as shell:
                shell.start()
                self.assertEqual(shell.wait(), 101, shell.stderr)
                lines = shell.stderr.split("\n")
                self.assertEqual(lines[0], "", shell.stderr)
                self.assertRegex(lines[1], r"^thread 'main' \(\d+\) panicked at .+:\d+:\d+:$")
                self.assertEqual(lines[2], message + ": Resource temporarily unavailable")


def next_theme(shell, timeout=DEFAULT_TIMEOUT):
    """The next theme the desktop-appearance thread forwarded into the loop."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            line = shell.lines.get(timeout=max(0.1, deadline - time.monotonic()))
        except queue.Empty:
            raise AssertionError("no theme change in time; stderr:\n" + shell.stderr)
        if line is None:
            raise AssertionError("the shell ended; stderr:\n" + shell.stderr)
        if line.startswith("PANE-STEP theme:"):
            return line[len("PANE-STEP theme:"):]


class DesktopAppearance(unittest.TestCase):
    def test_the_portals_colour_scheme_reaches_the_loop_and_only_from_the_portal(self):
        with SessionBus() as bus, Portal(bus.address, 1) as portal, \
                Shell(shell_path("vorix_test_shell"), trace=True,
                      env={"DBUS_SESSION_BUS_ADDRESS": bus.address}) as shell:
            shell.start()
            self.assertEqual(next_theme(shell), "dark")
            # Another peer's signal is not the portal's: the next change seen is the portal's.
            portal.imposter(1)
            portal.set(2)
            self.assertEqual(next_theme(shell), "light")
            portal.imposter(2)
            portal.set(0)
            self.assertEqual(next_theme(shell), "none")
            self.assertEqual(shell.proc.poll(), None, shell.stderr)


class PersistedWebData(unittest.TestCase):
    def test_cookie_survives_a_restart(self):
        with PageServer() as server:
            server.pages["/set"] = (
                "<!doctype html><p>set</p>", "text/html",
                {"Set-Cookie": "vorix_session=abc123; Max-Age=86400; Path=/; HttpOnly"})
            server.pages["/check"] = ("<!doctype html><p>check</p>", "text/html")
            with Shell(shell_path("vorix_test_shell"),
                       env={"PANE_TEST_START": server.url("/set")}) as shell:
                shell.start()
                server.wait_request("/set")
                data_dir = os.path.join(shell.home, ".local/share/com.tolvane.vorix")
                cookies = os.path.join(data_dir, "cookies")
                deadline = time.monotonic() + 30
                while time.monotonic() < deadline:
                    if os.path.exists(cookies) and "vorix_session" in read_text(cookies):
                        break
                    time.sleep(0.1)
                self.assertIn("vorix_session\tabc123", read_text(cookies))
                wait_for_window("Vorix", shell)
                probe("close", "Vorix")
                self.assertEqual(shell.wait(), 0, shell.stderr)
                with Shell(shell_path("vorix_test_shell"), home=shell.home,
                           env={"PANE_TEST_START": server.url("/check")}) as again:
                    again.start()
                    headers = server.wait_request("/check")
                    self.assertIn("vorix_session=abc123", headers.get("Cookie", ""))


if __name__ == "__main__":
    main()
