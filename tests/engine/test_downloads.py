"""Downloads as a chat page starts them: each through the save dialog into the user's Download
folder, one dialog at a time; cancelled, cut off or refused ones leave nothing behind."""

import os
import queue
import subprocess
import threading
import time
import unittest
import urllib.parse

from desktop_session import DesktopSession
from harness import DEFAULT_TIMEOUT, PageServer, Shell, _Handler, main, read_text, shell_path

TRUSTED_PORT = 47801  # the test shell's chat page address names this port
OTHER_PORT = 47811
PAGE = read_text(os.path.join(os.path.dirname(__file__), "features", "download.html"))
DATA = bytes(range(256)) * 4096  # 1 MiB


class DownloadHandler(_Handler):
    """Serves /file?name=N as an attachment of DATA named N; /cut?name=N announces DATA and
    stops early; /slow?name=N sends half of it, then the rest once the test releases it."""

    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path in ("/file", "/cut", "/slow"):
            name = urllib.parse.parse_qs(query).get("name", ["data.bin"])[0]
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", 'attachment; filename="%s"' % name)
            self.send_header("Content-Length", str(len(DATA)))
            self.end_headers()
            if path == "/slow":
                self.wfile.write(DATA[:len(DATA) // 2])
                self.wfile.flush()
                if not self.server.release.wait(DEFAULT_TIMEOUT):
                    return
                self.wfile.write(DATA[len(DATA) // 2:])
                return
            if path == "/cut":
                self.wfile.write(DATA[:100 * 1024])
                self.wfile.flush()
                self.close_connection = True
                return
            self.wfile.write(DATA)
            return
        super().do_GET()


def server(port):
    s = PageServer(port)
    s.httpd.RequestHandlerClass = DownloadHandler
    s.httpd.release = threading.Event()
    s.pages["/download.html"] = (PAGE, "text/html")
    return s


def page(srv, *downloads, next_url=None):
    query = [("get", d) for d in downloads] + ([("next", next_url)] if next_url else [])
    return srv.url("/download.html?" + urllib.parse.urlencode(query))


def tool(*args):
    result = subprocess.run([shell_path(args[0]), *args[1:]], capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("%s failed: %s" % (args, result.stderr))
    return result.stdout


def dialog_id():
    """The save dialog's window, waiting for it (x11_keys waits the same way)."""
    for _ in range(200):
        result = subprocess.run([shell_path("x11_probe"), "find-dialog", "Vorix"],
                                capture_output=True, text=True)
        if result.returncode == 0:
            return result.stdout.split()[0]
        time.sleep(0.05)
    raise AssertionError("no save dialog")


def dialog_gone():
    """Waits for the save dialog to go, so that keys and close requests reach the window (it has
    the window's title)."""
    for _ in range(200):
        result = subprocess.run([shell_path("x11_probe"), "find-dialog", "Vorix"],
                                capture_output=True, text=True)
        if result.returncode != 0:
            return
        time.sleep(0.05)
    raise AssertionError("the save dialog stays")


def answer(*keys, after=None):
    """Types into the save dialog; with `after`, into the first one that is not that window."""
    if after:
        for _ in range(200):
            if dialog_id() != after:
                break
            time.sleep(0.05)
    shown = dialog_id()
    tool("x11_keys", "--dialog", "Vorix", *keys)
    return shown


def listing(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else None


def next_step(shell, prefix):
    """The shell's next traced event that starts with `prefix`."""
    while True:
        try:
            line = shell.lines.get(timeout=DEFAULT_TIMEOUT)
        except queue.Empty:
            raise AssertionError("no step %s in time; steps: %s" % (prefix, shell.steps()))
        if line is None:
            raise AssertionError("the shell ended; stderr:\n" + shell.stderr)
        if line.startswith("PANE-STEP " + prefix):
            return line[len("PANE-STEP " + prefix):]


def progress_to_half(test, shell):
    """The bar's progress as it rises to the half the slow server sends first."""
    seen = []
    while not seen or seen[-1] < 50:
        seen.append(int(next_step(shell, "download:progress:")))
    test.assertEqual(seen, sorted(seen))
    test.assertEqual((seen[0], seen[-1]), (0, 50))


class Downloads(unittest.TestCase):
    def run_shell(self, session, start, trace=False):
        return Shell(shell_path("vorix_test_shell"), home=session.home, trace=trace,
                     env={**session.env(), "PANE_TEST_START": start}).start()

    def test_a_slow_download_shows_progress_and_its_cancel_leaves_nothing(self):
        with DesktopSession() as session, server(TRUSTED_PORT) as srv:
            try:
                with self.run_shell(session, page(srv, "/slow?name=slow.bin"), trace=True) as shell:
                    answer("Return")
                    # Half of it is there and the bar under the page says so.
                    progress_to_half(self, shell)
                    dialog_gone()
                    tool("x11_keys", "Vorix", "alt+c")
                    next_step(shell, "download:cancel")
                    next_step(shell, "download:failed")
                    self.assertEqual(listing(session.download_dir), [])
            finally:
                srv.httpd.release.set()

    def test_closing_the_window_during_a_download_asks_first(self):
        # (the answer, whether the window stays and the download lands)
        for keys, stays in (("Escape", True), ("alt+q", False)):
            with self.subTest(answer=keys), DesktopSession() as session, \
                    server(TRUSTED_PORT) as srv:
                try:
                    with self.run_shell(session, page(srv, "/slow?name=slow.bin"),
                                        trace=True) as shell:
                        answer("Return")
                        progress_to_half(self, shell)
                        dialog_gone()
                        tool("x11_probe", "close", "Vorix")
                        next_step(shell, "download:quit-question")
                        if stays:
                            # The question holds the window past the time a page gets to
                            # answer a close request (1.5 s).
                            time.sleep(2)
                            self.assertIsNone(shell.proc.poll(), "the window closed unasked")
                        tool("x11_keys", "--dialog", "Vorix", keys)
                        if stays:
                            next_step(shell, "download:quit-refused")
                            srv.httpd.release.set()
                            done = session.service.next_call("Notify")
                            self.assertEqual(done["summary"], "Downloaded slow.bin")
                            with open(os.path.join(session.download_dir, "slow.bin"), "rb") as f:
                                self.assertEqual(f.read(), DATA)
                            # Nothing runs now: the window closes without a question.
                            tool("x11_probe", "close", "Vorix")
                        self.assertEqual(shell.wait(), 0)
                        self.assertNotIn("download:quit-question",
                                         shell.steps()[shell.steps().index(
                                             "download:quit-question") + 1:])
                        self.assertEqual(listing(session.download_dir),
                                         ["slow.bin"] if stays else [])
                finally:
                    srv.httpd.release.set()

    def test_cancel_writes_nothing_and_the_chosen_file_gets_every_byte(self):
        with DesktopSession() as session, server(TRUSTED_PORT) as srv:
            self.assertIsNone(listing(session.download_dir))
            with self.run_shell(session, page(srv, "/file?name=first.bin",
                                              "/file?name=second.bin")):
                # One dialog at a time: the second waits until the first is answered.
                first = answer("Escape")
                answer("ctrl+a", "text:chosen.bin", "Return", after=first)
                done = session.service.next_call("Notify")
                self.assertEqual(done["summary"], "Downloaded chosen.bin")
                self.assertIn("Show in Folder", done["actions"])
                self.assertEqual(listing(session.download_dir), ["chosen.bin"])
                with open(os.path.join(session.download_dir, "chosen.bin"), "rb") as f:
                    self.assertEqual(f.read(), DATA)

    def test_interrupted_download_leaves_no_partial_file(self):
        with DesktopSession() as session, server(TRUSTED_PORT) as srv:
            with self.run_shell(session, page(srv, "/cut?name=cut.bin")):
                answer("Return")
                failed = session.service.next_call("Notify")
                self.assertEqual((failed["summary"], failed["body"]),
                                 ("Download failed", "cut.bin"))
                self.assertEqual(listing(session.download_dir), [])

    def test_untrusted_page_download_writes_nothing(self):
        with DesktopSession() as session, server(TRUSTED_PORT) as trusted, \
                server(OTHER_PORT) as other:
            # The other origin's page starts a download, then goes on to the chat page, whose
            # download is the first to reach a dialog.
            start = page(other, "/file?name=untrusted.bin",
                         next_url=page(trusted, "/file?name=../report%201.bin"))
            with self.run_shell(session, start):
                answer("Return")
                done = session.service.next_call("Notify")
                self.assertEqual(done["summary"], "Downloaded report 1.bin")
                self.assertEqual(listing(session.download_dir), ["report 1.bin"])


if __name__ == "__main__":
    main()
