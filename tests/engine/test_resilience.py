"""Keeping the chat: error pages and retries, certificates, crashes, reload keys, closing,
drops, navigations that lead nowhere, and the privacy of the web data."""

import json
import os
import signal
import ssl
import stat
import subprocess
import tempfile
import time
import unittest

from harness import PageServer, Shell, main, read_text, shell_path
from vorix_support import descendants

CHAT_PORT = 47831  # the plain chat server, stopped and started by the tests
TLS_PORT = 47832   # the HTTPS chat server with a certificate nobody vouches for
HERE = os.path.dirname(os.path.abspath(__file__))


def tool(*args, check=True):
    result = subprocess.run([shell_path(args[0]), *args[1:]], capture_output=True, text=True)
    if check and result.returncode != 0:
        raise AssertionError("%s failed: %s" % (args, result.stderr))
    return result


def web_processes(shell):
    """The web content processes started by the shell (any depth below it)."""
    found = []
    for pid in descendants(shell.proc.pid):
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                argv0 = f.read().split(b"\0")[0]
        except OSError:
            continue
        if os.path.basename(argv0) == b"WebKitWebProcess":
            found.append(pid)
    return found


def page(body, script="", head=""):
    return ("<!doctype html><html><head><meta charset='utf-8'><title>Chat</title>%s</head>"
            "<body class='chat'>%s<script>%s</script></body></html>" % (head, body, script),
            "text/html")


# A chat page's own reports go to its server's /report.
REPORT_JS = "const send = (o) => navigator.sendBeacon('/report', JSON.stringify(o));"


class Resilience(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="pane-resilience-")
        self.addCleanup(self.tmp.cleanup)

    def shell(self, exe="vorix_resilience_shell", env=None, home=None):
        env = dict(env or {})
        env["PANE_TEST_PAGE_SCRIPT"] = os.path.join(HERE, "resilience", "report.js")
        env["PANE_TEST_REMOTE_REPORTS"] = "1"
        shell = Shell(shell_path(exe), env=env, home=home)
        self.addCleanup(shell.close)
        return shell.start()

    def chat_server(self, pages=None):
        server = PageServer(CHAT_PORT)
        server.pages.update(pages or {"/chat.html": page("<p>chat page</p>")})
        server.start()
        self.addCleanup(server.close)
        return server

    def shown(self, shell, matches, what, timeout=60):
        """The next page the window reports that `matches`, skipping others."""
        deadline = time.monotonic() + timeout
        seen = []
        while True:
            left = deadline - time.monotonic()
            try:
                report = shell.next_report(timeout=max(left, 0.1))["body"]
            except AssertionError as e:
                raise AssertionError("no %s page; saw %s\n%s"
                                     % (what, json.dumps(seen, indent=1), e))
            seen.append(report)
            if matches(report):
                return report

    def chat_shown(self, shell, url="http://127.0.0.1:%d/chat.html" % CHAT_PORT, **kw):
        return self.shown(shell, lambda r: r.get("url") == url and "chat" in r.get("kind", ""),
                          "chat", **kw)

    def report_from(self, server, key, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            r = server.next_report(timeout=max(0.1, deadline - time.monotonic()))
            if key in r:
                return r

    # --- unreachable server -------------------------------------------------------------

    def test_server_down_shows_the_error_page_and_the_chat_comes_back_by_itself(self):
        shell = self.shell()
        error = self.shown(shell, lambda r: "unreachable" in r.get("kind", ""), "error")
        self.assertEqual(error["url"], "http://127.0.0.1:%d/chat.html" % CHAT_PORT)
        self.assertIn("Cannot reach the Vorix chat service", error["text"])
        self.assertIn("127.0.0.1 cannot be reached right now.", error["text"])
        self.assertIn("The server refused the connection.", error["text"])
        self.assertEqual(error["buttons"], ["Try again"])
        # The server comes up: the next try, at most the longest wait away, finds it.
        back = ("<button onclick='history.back()' style='position:absolute;left:0;top:0;"
                "width:200px;height:50px'>back</button>")
        self.chat_server({"/chat.html": page(back)})
        self.chat_shown(shell, timeout=45)
        # The chat took the error page's place: Back leads to the start page, which sends the
        # window on to the chat again, and never to the error page.
        tool("x11_probe", "click", "Vorix", "100", "25")
        seen = []
        self.shown(shell, lambda r: seen.append(r) or "chat" in r.get("kind", ""), "chat")
        self.assertEqual([r["url"] for r in seen[:-1]], ["pane://localhost/index.html"])

    def test_certificate_nobody_vouches_for_shows_the_host_and_no_way_past(self):
        cert = os.path.join(self.tmp.name, "cert.pem")
        key = os.path.join(self.tmp.name, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
                       check=True, capture_output=True)
        server = PageServer(TLS_PORT)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.httpd.socket = context.wrap_socket(server.httpd.socket, server_side=True)
        server.pages["/chat.html"] = page("<p>chat page</p>")
        server.start()
        self.addCleanup(server.close)
        shell = self.shell("vorix_tls_shell")
        shown = self.shown(shell, lambda r: "certificate" in r.get("kind", ""), "certificate")
        self.assertEqual(shown["url"], "https://127.0.0.1:%d/chat.html" % TLS_PORT)
        self.assertIn("This connection is not private", shown["text"])
        self.assertIn("The identity of 127.0.0.1 could not be checked", shown["text"])
        self.assertIn("signed by an authority this computer does not know", shown["text"])
        # One button, and it only tries the same check again.
        self.assertEqual(shown["buttons"], ["Try again"])
        tool("x11_keys", "Vorix", "Return")
        again = self.shown(shell, lambda r: "certificate" in r.get("kind", ""), "certificate")
        self.assertEqual(again["url"], shown["url"])
        # Nothing ever reached the server past the handshake.
        self.assertTrue(server.httpd.requests.empty())

    # --- crashes ------------------------------------------------------------------------

    def test_killed_web_process_reloads_once_then_asks(self):
        server = self.chat_server()
        shell = self.shell()
        self.chat_shown(shell)
        for pid in web_processes(shell):
            os.kill(pid, signal.SIGKILL)
        self.chat_shown(shell)
        for pid in web_processes(shell):
            os.kill(pid, signal.SIGKILL)
        stopped = self.shown(shell, lambda r: "crashed" in r.get("kind", ""), "stopped-page")
        self.assertIn("The page stopped", stopped["text"])
        self.assertIn("It ended unexpectedly.", stopped["text"])
        self.assertEqual(stopped["buttons"], ["Reload"])
        # "Reload" brings the chat back.
        tool("x11_keys", "Vorix", "Return")
        self.chat_shown(shell)
        self.assertIsNone(shell.proc.poll())

    # --- reload keys --------------------------------------------------------------------

    def test_reload_keys_reach_the_server_as_reloads(self):
        # A page the engine may keep for an hour: only a reload asks the server again.
        cached = page("<p>chat page</p>") + (
            {"Cache-Control": "max-age=3600", "ETag": '"v1"'},)
        server = self.chat_server({"/chat.html": cached})
        shell = self.shell()
        self.chat_shown(shell)
        server.wait_request("/chat.html")
        # Plain reloads first: the engine keeps a bypassing reload's request for later ones.
        for keys, bypass in (("F5", False), ("ctrl+r", False), ("ctrl+shift+r", True),
                             ("shift+F5", True)):
            with self.subTest(keys=keys):
                tool("x11_keys", "Vorix", keys)
                headers = server.wait_request("/chat.html")
                self.chat_shown(shell)
                if bypass:
                    # Past the cache: nothing it holds is offered to the server.
                    self.assertEqual(headers.get("Cache-Control"), "no-cache", headers)
                    self.assertEqual(headers.get("Pragma"), "no-cache", headers)
                    self.assertNotIn("If-None-Match", headers)
                else:
                    # The page is fresh in the cache, so only a reload asks the server again.
                    self.assertNotIn("Cache-Control", headers)
                    self.assertNotIn("Pragma", headers)

    # --- closing ------------------------------------------------------------------------

    def test_close_asks_a_page_with_a_draft(self):
        script = REPORT_JS + """
          const draft = document.getElementById('draft');
          draft.addEventListener('input', () => send({typed: draft.value}));
          draft.addEventListener('focus', () => send({focused: true}));
          addEventListener('beforeunload', (e) => {
            send({beforeunload: draft.value});
            // Runs only once the dialog has been answered and the page stayed.
            setTimeout(() => send({stayed: draft.value}), 0);
            e.preventDefault();
            e.returnValue = '';
          });"""
        body = ("<textarea id='draft' style='position:absolute;left:0;top:0;width:400px;"
                "height:200px'></textarea>")
        server = self.chat_server({"/chat.html": page(body, script)})
        shell = self.shell()
        self.chat_shown(shell)
        tool("x11_probe", "click", "Vorix", "100", "100")
        self.report_from(server, "focused")
        tool("x11_probe", "type", "Vorix", "draft")
        while self.report_from(server, "typed")["typed"] != "draft":
            pass
        tool("x11_probe", "close", "Vorix")
        self.assertEqual(self.report_from(server, "beforeunload")["beforeunload"], "draft")
        tool("x11_keys", "Vorix", "Escape")  # "Stay on Page"
        self.assertEqual(self.report_from(server, "stayed")["stayed"], "draft")
        self.assertIsNone(shell.proc.poll())
        tool("x11_probe", "close", "Vorix")
        self.report_from(server, "beforeunload")
        tool("x11_keys", "Vorix", "Return")  # "Leave Page"
        self.assertEqual(shell.wait(), 0, shell.stderr)

    def test_close_of_a_stuck_page_still_closes(self):
        # A page that would ask, but whose process no longer answers, cannot keep the window.
        script = "addEventListener('beforeunload', (e) => { e.preventDefault(); });"
        self.chat_server({"/chat.html": page("<p>stuck</p>", script)})
        shell = self.shell()
        self.chat_shown(shell)
        stopped = web_processes(shell)
        for pid in stopped:
            os.kill(pid, signal.SIGSTOP)
        self.addCleanup(lambda: [os.kill(p, signal.SIGCONT) for p in stopped
                                 if os.path.exists("/proc/%d" % p)])
        tool("x11_probe", "close", "Vorix")
        self.assertEqual(shell.wait(), 0, shell.stderr)

    # --- drops --------------------------------------------------------------------------

    def test_dropped_file_reaches_the_page_and_does_not_navigate(self):
        script = REPORT_JS + """
          const id = String(Math.random());
          addEventListener('dragover', (e) => e.preventDefault());
          // The page looks at the drop but leaves its default alone, which would load the file.
          addEventListener('drop', (e) => {
            if (e.target.id === 'pick') return;
            send({dropped: Array.from(e.dataTransfer.types), id});
          });
          document.getElementById('pick').addEventListener('change', (e) => {
            const file = e.target.files[0];
            file.text().then((text) => send({picked: file.name, isFile: file instanceof File,
                                             text, id, url: location.href}));
          });"""
        body = ("<p>drop here</p><input id='pick' type='file' style='position:absolute;"
                "left:600px;top:0;width:400px;height:300px'>")
        server = self.chat_server({"/chat.html": page(body, script)})
        dropped = os.path.join(self.tmp.name, "notes.txt")
        with open(dropped, "w") as f:
            f.write("dropped text")
        shell = self.shell()
        self.chat_shown(shell)
        # On the page: its own drop handler sees it, and the window does not load the file.
        tool("x11_drop", "Vorix", "200", "400", dropped)
        first = self.report_from(server, "dropped")
        self.assertIn("text/uri-list", first["dropped"])
        # On the page's file field: the file arrives as a File, in the same page.
        tool("x11_drop", "Vorix", "800", "150", dropped)
        picked = self.report_from(server, "picked")
        self.assertEqual((picked["picked"], picked["isFile"], picked["text"]),
                         ("notes.txt", True, "dropped text"))
        self.assertEqual(picked["id"], first["id"])
        self.assertEqual(picked["url"], "http://127.0.0.1:%d/chat.html" % CHAT_PORT)
        self.assertNotIn("/chat.html", [r[1] for r in list(server.httpd.requests.queue)][1:])

    def test_with_drops_off_the_window_refuses_them(self):
        script = REPORT_JS + """
          send({loaded: true});
          addEventListener('dragover', (e) => { e.preventDefault(); send({over: true}); });
          addEventListener('drop', (e) => send({dropped: true}));"""
        server = self.chat_server({"/chat.html": page("<p>drop here</p>", script)})
        dropped = os.path.join(self.tmp.name, "notes.txt")
        open(dropped, "w").close()
        shell = self.shell(env={"PANE_TEST_NO_DROPS": "1"})
        self.chat_shown(shell)
        self.report_from(server, "loaded")
        result = tool("x11_drop", "Vorix", "200", "400", dropped, check=False)
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertTrue(server.httpd.reports.empty(), list(server.httpd.reports.queue))

    # --- navigations that lead nowhere --------------------------------------------------

    def test_mailto_middle_click_and_named_targets_leave_the_chat_in_place(self):
        links = "".join(
            "<a id='%s' href='%s' %s style='position:absolute;left:10px;top:%dpx;width:300px;"
            "height:30px;display:block'>%s</a>" % (name, href, extra, top, name)
            for name, href, extra, top in (
                ("mail", "mailto:someone@example.test", "", 10),
                ("tel", "tel:+3312345678", "", 50),
                ("other", "/other.html", "", 90),
                ("named", "/named.html", "target='elsewhere'", 130),
                ("ftp", "ftp://files.example.test/a", "", 170)))
        button = ("<button id='done' style='position:absolute;left:10px;top:210px;width:300px;"
                  "height:30px'>done</button>")
        script = REPORT_JS + """
          const id = String(Math.random());
          send({loaded: id});
          addEventListener('pagehide', () => send({left: id}));
          document.getElementById('done').onclick = () => send({done: id, url: location.href});"""
        server = self.chat_server({"/chat.html": page(links + button, script),
                                   "/other.html": page("other"), "/named.html": page("named")})
        shell = self.shell()
        self.chat_shown(shell)
        loaded = self.report_from(server, "loaded")["loaded"]
        tool("x11_probe", "click", "Vorix", "50", "25")          # mailto:
        tool("x11_probe", "click", "Vorix", "50", "65")          # tel:
        tool("x11_probe", "middle-click", "Vorix", "50", "105")  # another page, middle button
        tool("x11_probe", "click", "Vorix", "50", "145")         # a named other window
        tool("x11_probe", "click", "Vorix", "50", "185")         # ftp:
        tool("x11_probe", "click", "Vorix", "50", "225")         # the page's own button
        # The same document, still on the chat, answers the last click.
        done = self.report_from(server, "done")
        self.assertEqual(done["done"], loaded)
        self.assertEqual(done["url"], "http://127.0.0.1:%d/chat.html" % CHAT_PORT)
        reports = list(server.httpd.reports.queue)
        self.assertFalse([r for r in reports if "left" in r], reports)
        requested = [r[1] for r in list(server.httpd.requests.queue)]
        self.assertNotIn("/other.html", requested)
        self.assertNotIn("/named.html", requested)
        # What the user asked to open elsewhere went to the desktop's programs; ftp did not.
        deadline = time.monotonic() + 60
        while len(shell.opened()) < 4 and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(sorted(shell.opened()),
                         ["http://127.0.0.1:%d/named.html" % CHAT_PORT,
                          "http://127.0.0.1:%d/other.html" % CHAT_PORT,
                          "mailto:someone@example.test", "tel:+3312345678"])

    # --- private data -------------------------------------------------------------------

    def test_data_directory_and_cookie_file_are_private(self):
        home = os.path.join(self.tmp.name, "home")
        data = os.path.join(home, ".local", "share", "com.tolvane.vorix")
        os.makedirs(data)
        os.chmod(data, 0o755)
        cookies = os.path.join(data, "cookies")
        with open(cookies, "w"):
            pass
        os.chmod(cookies, 0o644)
        self.chat_server({"/chat.html": page("<p>chat</p>") + (
            {"Set-Cookie": "session=kept; Max-Age=3600; Path=/"},)})
        shell = self.shell(home=home, env={"XDG_DATA_HOME": None})
        self.chat_shown(shell)
        tool("x11_probe", "close", "Vorix")
        self.assertEqual(shell.wait(), 0, shell.stderr)
        self.assertIn("session", read_text(cookies))
        self.assertEqual(stat.S_IMODE(os.stat(data).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(cookies).st_mode), 0o600)


if __name__ == "__main__":
    main()
