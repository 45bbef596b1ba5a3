"""A remote page's dialogs against the window: a 10 MiB alert from a small frame of another
origin and an endless alert loop leave the window answering the window manager and closing on
its request; the dialog keeps a bounded size; a page that keeps asking can be stopped until it
is reloaded."""

import os
import subprocess
import time
import unittest

from harness import DEFAULT_TIMEOUT, PageServer, Shell, main, read_text, shell_path

HERE = os.path.dirname(os.path.abspath(__file__))
# Any free ports: the page is a remote page that is not the chat page, and its frame comes
# from another origin.
REMOTE_PORT = 0
FRAME_PORT = 0
# A dialog the size of a sane question, whatever the page wrote.
MAX_DIALOG = (900, 700)


def tool(*args):
    result = subprocess.run([shell_path(args[0]), *args[1:]], capture_output=True, text=True,
                            timeout=DEFAULT_TIMEOUT)
    if result.returncode != 0:
        raise AssertionError("%s failed: %s" % (args, result.stderr))
    return result.stdout


def next_step(shell, prefix):
    """The shell's next traced event that starts with `prefix`."""
    while True:
        line = shell.lines.get(timeout=DEFAULT_TIMEOUT)
        if line is None:
            raise AssertionError("the shell ended; stderr:\n" + shell.stderr)
        if line.startswith("PANE-STEP " + prefix):
            return line[len("PANE-STEP " + prefix):]


def next_event(server, name):
    while True:
        report = server.next_report()
        if report.get("event") == name:
            return report


def dialog_size():
    # The dialog is mapped a moment after the shell tells of it; x11_keys waits the same way.
    deadline = time.monotonic() + DEFAULT_TIMEOUT
    while time.monotonic() < deadline:
        found = subprocess.run([shell_path("x11_probe"), "find-dialog", "Vorix"],
                               capture_output=True, text=True)
        if found.returncode == 0:
            _, width, height, _ = found.stdout.split(" ", 3)
            return int(width), int(height)
        time.sleep(0.1)
    raise AssertionError("no dialog")


def page_dialog_steps(shell):
    return [s for s in shell.steps() if s.startswith("page-dialog:")]


class PageDialogs(unittest.TestCase):
    def start(self, server, query):
        server.pages["/dialogs.html"] = (read_text(os.path.join(HERE, "remote", "dialogs.html")),
                                         "text/html")
        return Shell(shell_path("vorix_test_shell"), trace=True,
                     env={"PANE_TEST_START": server.url("/dialogs.html" + query)}).start()

    def assert_closes_on_request(self, shell):
        tool("x11_probe", "close", "Vorix")
        self.assertEqual(shell.wait(), 0, shell.stderr[-4000:])

    def test_a_huge_alert_from_a_frame_is_cut_and_the_window_answers_and_closes(self):
        with PageServer(REMOTE_PORT) as top, PageServer(FRAME_PORT) as other:
            other.pages["/big_alert.html"] = (
                read_text(os.path.join(HERE, "remote", "big_alert.html")), "text/html")
            frame_origin = "http://127.0.0.1:%d" % other.port
            with self.start(top, "?mode=frame&frame=" + frame_origin) as shell:
                next_event(other, "ready")
                self.assertEqual(next_step(shell, "page-dialog:"), "plain")
                width, height = dialog_size()
                self.assertLessEqual(width, MAX_DIALOG[0])
                self.assertLessEqual(height, MAX_DIALOG[1])
                # Answered while the dialog is up: the window's thread is free.
                tool("x11_probe", "ping", "Vorix", "10")
                self.assert_closes_on_request(shell)

    def test_an_alert_loop_leaves_the_window_answering_and_a_close_request_ends_it(self):
        with PageServer(REMOTE_PORT) as server:
            with self.start(server, "?mode=loop") as shell:
                next_event(server, "ready")
                next_step(shell, "page-dialog:")
                tool("x11_probe", "ping", "Vorix", "10")
                self.assert_closes_on_request(shell)

    def test_the_third_rapid_dialog_offers_to_stop_them_until_the_page_is_reloaded(self):
        with PageServer(REMOTE_PORT) as server:
            with self.start(server, "?mode=rapid") as shell:
                for n in (1, 2):
                    self.assertEqual(next_step(shell, "page-dialog:"), "plain")
                    tool("x11_keys", "--dialog", "Vorix", "Return")
                    self.assertEqual(next_event(server, "alert")["n"], n)
                self.assertEqual(next_step(shell, "page-dialog:"), "offers-stop")
                tool("x11_keys", "--dialog", "Vorix", "alt+d", "alt+o")
                self.assertEqual(next_event(server, "alert")["n"], 3)
                # Answered at once, as dismissed, without a dialog.
                after = next_event(server, "after-stop")
                self.assertEqual((after["confirmed"], after["answer"]), (False, None))
                self.assertEqual(len(page_dialog_steps(shell)), 3)
                # The reloaded page asks again, in a plain dialog.
                self.assertEqual(next_step(shell, "page-dialog:"), "plain")
                tool("x11_keys", "--dialog", "Vorix", "Return")
                next_event(server, "after-reload")
                self.assert_closes_on_request(shell)


if __name__ == "__main__":
    main()
