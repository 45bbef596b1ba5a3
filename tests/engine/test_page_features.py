"""What a user sees of the engine's own features in the chat page: spelling suggestions and a
trimmed context menu, links downloaded through the download flow, the page's questions in
dialogs titled "Vorix", and camera and microphone behind a question on the window."""

import os
import subprocess
import unittest

from desktop_session import DesktopSession
from harness import DEFAULT_TIMEOUT, Shell, main, read_text, shell_path
from test_downloads import DATA, answer, listing, server

TRUSTED_PORT = 47801  # the test shell's chat page address names this port
OTHER_PORT = 47811
HERE = os.path.dirname(__file__)


def tool(*args):
    result = subprocess.run([shell_path(args[0]), *args[1:]], capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("%s failed: %s" % (args, result.stderr))


def next_event(srv, name):
    while True:
        report = srv.next_report()
        if report.get("event") == name:
            return report


def next_step(shell, prefix):
    """The shell's next traced event that starts with `prefix`."""
    while True:
        line = shell.lines.get(timeout=DEFAULT_TIMEOUT)
        if line is None:
            raise AssertionError("the shell ended; stderr:\n" + shell.stderr)
        if line.startswith("PANE-STEP " + prefix):
            return line[len("PANE-STEP " + prefix):]


class PageFeatures(unittest.TestCase):
    def start(self, session, url, **env):
        return Shell(shell_path("vorix_test_shell"), home=session.home, trace=True,
                     env={**session.env(), "PANE_TEST_START": url, "LANG": "en_US.UTF-8",
                          **env}).start()

    def test_misspelt_word_gets_suggestions_and_links_download_through_the_dialog(self):
        with DesktopSession() as session, server(TRUSTED_PORT) as srv:
            srv.pages["/page.html"] = (read_text(os.path.join(HERE, "features", "page.html")),
                                       "text/html")
            with self.start(session, srv.url("/page.html")) as shell:
                next_event(srv, "ready")
                # On the misspelt word: the spell checker's suggestions, editing, no navigation.
                tool("x11_probe", "rclick", "Vorix", "30", "25")
                items = next_step(shell, "context-menu:").rstrip(",").split(",")
                self.assertIn("spelling-guess", items)
                self.assertIn("paste", items)
                for gone in ("open-link", "back", "forward", "inspect-element", "stop"):
                    self.assertNotIn(gone, items)
                tool("x11_keys", "--popup", "Escape")
                # On the link: the shell's own opening, download and copy only; the download
                # goes through the dialog.
                tool("x11_probe", "rclick", "Vorix", "20", "210")
                items = next_step(shell, "context-menu:").rstrip(",").split(",")
                self.assertEqual(items, ["open-link-outside", "download-link", "copy-link"])
                tool("x11_keys", "--popup", "Down", "Down", "Return")
                answer("Return")
                done = session.service.next_call("Notify")
                self.assertEqual(done["summary"], "Downloaded linked.bin")
                with open(os.path.join(session.download_dir, "linked.bin"), "rb") as f:
                    self.assertEqual(f.read(), DATA)

    def test_page_questions_are_titled_with_the_product_name(self):
        with DesktopSession() as session, server(TRUSTED_PORT) as srv:
            srv.pages["/page.html"] = (read_text(os.path.join(HERE, "features", "page.html")),
                                       "text/html")
            with self.start(session, srv.url("/page.html?ask")):
                # x11_keys finds only a dialog of the window titled "Vorix".
                tool("x11_keys", "--dialog", "Vorix", "Return")
                self.assertIs(next_event(srv, "confirm")["value"], True)
                tool("x11_keys", "--dialog", "Vorix", "ctrl+a", "text:Ada", "Return")
                self.assertEqual(next_event(srv, "prompt")["value"], "Ada")
                tool("x11_keys", "--dialog", "Vorix", "Return")
                next_event(srv, "alert")

    def test_camera_and_microphone_ask_on_the_window_for_the_chat_origin_only(self):
        page = read_text(os.path.join(HERE, "features", "media.html"))
        with DesktopSession() as session, server(TRUSTED_PORT) as trusted, \
                server(OTHER_PORT) as other:
            trusted.pages["/media.html"] = (page, "text/html")
            other.pages["/media.html"] = (page, "text/html")
            with self.start(session, other.url("/media.html?ask=microphone"),
                            PANE_TEST_MOCK_CAPTURE="1") as shell:
                refused = next_event(other, "answer")
                self.assertEqual((refused["ok"], refused["error"]), (False, "NotAllowedError"))
                self.assertFalse([s for s in shell.steps() if s.startswith("permission-dialog")])
            url = trusted.url("/media.html?ask=microphone&ask=camera&ask=microphone")
            with self.start(session, url, PANE_TEST_MOCK_CAPTURE="1") as shell:
                self.assertEqual(next_step(shell, "permission-dialog:"),
                                 "Allow 127.0.0.1 to use your microphone?")
                tool("x11_keys", "--dialog", "Vorix", "alt+a")
                allowed = next_event(trusted, "answer")
                self.assertEqual((allowed["ok"], allowed["kinds"]), (True, ["audio"]))
                self.assertEqual(next_step(shell, "permission-dialog:"),
                                 "Allow 127.0.0.1 to use your camera?")
                tool("x11_keys", "--dialog", "Vorix", "alt+d")
                denied = next_event(trusted, "answer")
                self.assertEqual((denied["ok"], denied["error"]), (False, "NotAllowedError"))
                # The microphone's answer holds for the run: no second question.
                again = next_event(trusted, "answer")
                self.assertEqual((again["kind"], again["ok"]), ("microphone", True))
                self.assertEqual(
                    len([s for s in shell.steps() if s.startswith("permission-dialog")]), 2)
                # Sharing the screen is a question of its own.
                tool("x11_probe", "click", "Vorix", "100", "50")
                self.assertEqual(next_step(shell, "permission-dialog:"),
                                 "Allow 127.0.0.1 to share your screen?")
                tool("x11_keys", "--dialog", "Vorix", "alt+a")
                shared = next_event(trusted, "answer")
                self.assertEqual((shared["kind"], shared["ok"], shared.get("kinds")),
                                 ("screen", True, ["video"]))


if __name__ == "__main__":
    main()
