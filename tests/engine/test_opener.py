"""Link clicks the opener's page script takes over, and the programs it starts."""

import os
import stat
import tempfile
import time
import unittest

from harness import PageServer, Shell, main, read_text, shell_path


class LinkClicks(unittest.TestCase):
    def test_local_page_links(self):
        with PageServer(47801) as server, tempfile.TemporaryDirectory() as bin_dir:
            log = os.path.join(bin_dir, "opened.log")
            script = os.path.join(bin_dir, "xdg-open")
            with open(script, "w") as f:
                f.write("#!/bin/sh\nprintf '%%s\\n' \"$*\" >> %s\n" % log)
            os.chmod(script, stat.S_IRWXU)
            server.pages["/navigated.html"] = ("<!doctype html><p>navigated</p>", "text/html")
            env = {"PANE_TEST_START": "links.html", "PATH": bin_dir + ":" + os.environ["PATH"]}
            with Shell(shell_path("vorix_test_shell"), env=env) as shell:
                shell.start()
                r = shell.next_report()["body"]
                server.wait_request("/navigated.html")
                deadline = time.monotonic() + 20
                while time.monotonic() < deadline and (
                        not os.path.exists(log) or len(read_text(log).splitlines()) < 2):
                    time.sleep(0.1)
                opened = sorted(read_text(log).splitlines())

        self.assertTrue(r["hasOpener"])
        # Taken over: cancelled in the page and handed to the desktop.
        self.assertTrue(r["blank"])
        self.assertTrue(r["ctrl"])
        # Left to the page: another scheme, another button, Alt held.
        self.assertFalse(r["ftp"])
        self.assertFalse(r["middle"])
        self.assertFalse(r["alt"])
        # Already cancelled by the page itself: not taken over (nothing opened below).
        self.assertTrue(r["cancelled"])
        self.assertEqual(opened, ["https://example.test/blank", "https://example.test/ctrl"])
        # The window did not navigate for the taken-over clicks.
        self.assertTrue(r["location"].endswith("/links.html"), r["location"])


if __name__ == "__main__":
    main()
