"""The shell as a Wayland client of a compositor of the test's own: the chat page, the window's
title, the bridge and the web content's sandbox."""

import shutil
import unittest

from harness import PageServer, Shell, Weston, assert_sandboxed, bwrap_failure, main, shell_path

CHAT_PORT = 47802  # the redirect shell's start page sends the window here (tests/CMakeLists.txt)
CHAT = """<!doctype html><meta charset="utf-8"><title>Chat</title><p>chat</p><script>
fetch('/report', { method: 'POST', body: JSON.stringify({ page: 'chat', href: location.href }) });
</script>"""
# How the compositor logs a window title its client asks for.
TITLE_REQUEST = r'xdg_toplevel@\d+\.set_title\("((?:[^"\\]|\\.)*)"\)'


class WaylandSession(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not shutil.which("weston") or not shutil.which("Xwayland"):
            raise unittest.SkipTest("weston or Xwayland is not installed (tools/setup.sh)")
        cls.weston = Weston()

    @classmethod
    def tearDownClass(cls):
        cls.weston.close()

    def shell(self, name, **env):
        # No X display: the toolkit cannot fall back to X11 behind the test's back.
        return Shell(shell_path(name), env={**self.weston.client_env(), **env})

    def test_chat_page_loads_in_a_window_titled_vorix(self):
        before = len(self.weston.requests(TITLE_REQUEST))
        with PageServer(CHAT_PORT) as server, self.shell("vorix_redirect_shell") as shell:
            server.pages["/chat.html"] = (CHAT, "text/html")
            shell.start()
            self.assertEqual(server.next_report(),
                             {"page": "chat", "href": "http://127.0.0.1:%d/chat.html" % CHAT_PORT})
            self.assertIsNone(shell.proc.poll(), shell.stderr)
        # The page's own title is never taken over by the window.
        self.assertEqual(self.weston.requests(TITLE_REQUEST)[before:], ["Vorix"])

    def test_a_local_page_calls_the_bridge(self):
        with self.shell("vorix_test_shell", PANE_TEST_START="window_facilities.html") as shell:
            shell.start()
            report = shell.next_report()["body"]
        self.assertNotIn("error", report)
        self.assertEqual(report["queries"]["window|title"], {"ok": True, "value": "Vorix"})
        self.assertEqual(report["queries"]["window|inner_size"],
                         {"ok": True, "value": {"width": 1200, "height": 820}})
        self.assertEqual(report["events"]["answers"], [None] * 7)

    def test_web_content_stays_sandboxed(self):
        if why := bwrap_failure():
            self.skipTest("this machine gives bwrap no namespaces: " + why)
        with self.shell("vorix_test_shell") as shell:
            shell.start()
            self.assertEqual(shell.next_report()["body"]["page"], "index")
            assert_sandboxed(self, shell.proc.pid)
            self.assertNotIn("without the engine's sandbox", shell.stderr)


if __name__ == "__main__":
    main()
