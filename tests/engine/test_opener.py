"""Link clicks the opener's page script takes over, and the programs it starts."""

import json
import os
import select
import stat
import subprocess
import tempfile
import time
import unittest
import urllib.parse

from desktop_session import SYSTEM_PYTHON
from harness import PageServer, SessionBus, Shell, main, read_text, shell_path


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


class RevealItem(unittest.TestCase):
    def test_fallback_opens_only_folders_of_items_that_exist(self):
        # No file manager on the (unreachable) session bus, so the fallback opens the folder.
        with tempfile.TemporaryDirectory() as work:
            log = os.path.join(work, "opened.log")
            bin_dir = os.path.join(work, "bin")
            os.mkdir(bin_dir)
            with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
                f.write("#!/bin/sh\nprintf '%%s\\n' \"$*\" >> %s\n" % log)
            os.chmod(os.path.join(bin_dir, "xdg-open"), stat.S_IRWXU)
            folder = os.path.join(work, "folder")
            os.mkdir(folder)
            item = os.path.join(folder, "item.txt")
            open(item, "w").close()
            dangling = os.path.join(folder, "dangling")
            os.symlink(os.path.join(work, "gone"), dangling)
            cases = [
                ([item], True),
                ([folder], True),
                ([dangling], True),
                ([os.path.join(item, "inside")], False),  # its "folder" is a file
                ([os.path.join(folder, "missing.txt")], False),
                ([item, os.path.join(work, "missing")], False),
                (["relative/path"], False),
            ]
            query = urllib.parse.urlencode({"cases": json.dumps([c for c, _ in cases])})
            env = {"PANE_TEST_START": "reveal.html?" + query,
                   "PATH": bin_dir + ":" + os.environ["PATH"]}
            with Shell(shell_path("vorix_test_shell"), env=env) as shell:
                shell.start()
                results = shell.next_report()["body"]["results"]
                opened_count = sum(1 for _, ok in cases if ok)
                deadline = time.monotonic() + 20
                while time.monotonic() < deadline and (
                        not os.path.exists(log) or
                        len(read_text(log).splitlines()) < opened_count):
                    time.sleep(0.1)
                time.sleep(0.5)  # a stray extra open would show up in the log by now
                opened = read_text(log).splitlines() if os.path.exists(log) else []

        for (paths, ok), result in zip(cases, results):
            with self.subTest(paths=paths):
                self.assertEqual(result["ok"], ok, result)
                if not ok:
                    self.assertIsInstance(result["value"], str)
        self.assertIn("No such file or directory", results[4]["value"])
        self.assertIn("not a directory", results[3]["value"].lower())
        self.assertEqual(sorted(opened), sorted([folder, work, folder]))

    def test_a_file_manager_on_the_bus_shows_the_items(self):
        with tempfile.TemporaryDirectory() as work, SessionBus() as bus:
            log = os.path.join(work, "opened.log")
            bin_dir = os.path.join(work, "bin")
            os.mkdir(bin_dir)
            with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
                f.write("#!/bin/sh\nprintf '%%s\\n' \"$*\" >> %s\n" % log)
            os.chmod(os.path.join(bin_dir, "xdg-open"), stat.S_IRWXU)
            items = [os.path.join(work, name) for name in ("a b.txt", "c.txt")]
            for item in items:
                open(item, "w").close()
            manager = subprocess.Popen(
                [SYSTEM_PYTHON, os.path.join(os.path.dirname(__file__),
                                             "file_manager_service.py")],
                env={**os.environ, "DBUS_SESSION_BUS_ADDRESS": bus.address},
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                self.assertTrue(json.loads(manager.stdout.readline()).get("ready"))
                query = urllib.parse.urlencode({"cases": json.dumps([items])})
                env = {"PANE_TEST_START": "reveal.html?" + query,
                       "PATH": bin_dir + ":" + os.environ["PATH"],
                       "DBUS_SESSION_BUS_ADDRESS": bus.address}
                with Shell(shell_path("vorix_test_shell"), env=env) as shell:
                    shell.start()
                    results = shell.next_report()["body"]["results"]
                    self.assertEqual(results[0]["ok"], True, results)
                    ready, _, _ = select.select([manager.stdout], [], [], 20)
                    call = json.loads(manager.stdout.readline()) if ready else {}
            finally:
                manager.kill()
                manager.communicate()
        self.assertEqual(call.get("call"), "ShowItems", "the file manager was not asked")
        self.assertEqual(call["uris"], ["file://" + urllib.parse.quote(i) for i in items])
        # Shown by the file manager, so no folder was opened instead.
        self.assertFalse(os.path.exists(log))


if __name__ == "__main__":
    main()
