"""Links the user asks to open elsewhere, on the remote chat page: the desktop's default program
gets them (the test's recorder, see harness.make_private_home), the chat stays, and nothing a
script does alone goes out; the way back after following a link in the window; the window's
icon sizes and the application's name."""

import json
import os
import re
import subprocess
import time
import unittest

from harness import DEFAULT_TIMEOUT, PageServer, Shell, main, shell_path

CHAT_PORT = 47831   # the chat address compiled into vorix_resilience_shell
OTHER_PORT = 47833  # another site the chat links to
DEAD_PORT = 47899   # nothing listens here
HERE = os.path.dirname(os.path.abspath(__file__))
CHAT_URL = "http://127.0.0.1:%d/chat.html" % CHAT_PORT
ACL_REFUSAL = "Command plugin:opener|open_url not allowed by ACL"


def tool(*args):
    result = subprocess.run([shell_path(args[0]), *args[1:]], capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("%s failed: %s" % (args, result.stderr))
    return result.stdout


def page(kind, body, script=""):
    return ("<!doctype html><html><head><meta charset='utf-8'><title>%s</title></head>"
            "<body class='%s' style='margin:0'>%s<script>%s</script></body></html>"
            % (kind, kind, body, script), "text/html")


def placed(tag, top, attributes, text):
    return ("<%s %s style='position:absolute;left:10px;top:%dpx;width:300px;height:30px;"
            "display:block'>%s</%s>" % (tag, attributes, top, text, tag))


# A chat page's own reports go to its server's /report.
REPORT_JS = "const send = (o) => navigator.sendBeacon('/report', JSON.stringify(o));"


class Links(unittest.TestCase):
    def shell(self):
        env = {"PANE_TEST_PAGE_SCRIPT": os.path.join(HERE, "resilience", "report.js"),
               "PANE_TEST_REMOTE_REPORTS": "1"}
        shell = Shell(shell_path("vorix_resilience_shell"), env=env)
        self.addCleanup(shell.close)
        return shell.start()

    def server(self, port, pages):
        server = PageServer(port)
        server.pages.update(pages)
        server.start()
        self.addCleanup(server.close)
        return server

    def shown(self, shell, matches, what):
        """The next page the window reports that `matches`, skipping others."""
        seen = []
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while True:
            try:
                report = shell.next_report(timeout=max(0.1, deadline - time.monotonic()))["body"]
            except AssertionError as e:
                raise AssertionError("no %s page; saw %s\n%s" % (what, json.dumps(seen), e))
            seen.append(report)
            if matches(report):
                return report

    def shown_at(self, shell, url):
        return self.shown(shell, lambda r: r.get("url") == url, url)

    def report_from(self, server, key):
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while True:
            r = server.next_report(timeout=max(0.1, deadline - time.monotonic()))
            if key in r:
                return r

    def opened_when(self, shell, count):
        """What the recorder was handed, once it holds `count` entries."""
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while len(shell.opened()) < count and time.monotonic() < deadline:
            time.sleep(0.1)
        return shell.opened()

    def test_links_the_user_asks_for_reach_the_desktop_once_and_the_chat_stays(self):
        body = "".join((
            placed("a", 10, "href='https://example.test/web' target='_blank'", "blank"),
            placed("a", 50, "href='https://example.test/menu'", "menu"),
            placed("a", 90, "href='mailto:someone@example.test'", "mail"),
            placed("button", 130, "id='gesture'", "open"),
            placed("button", 170, "id='done'", "done"),
        ))
        script = REPORT_JS + """
          const id = String(Math.random());
          addEventListener('pagehide', () => send({left: id}));
          // Without the user's click nothing goes out: not a window, not a made-up middle click
          // on a link, not a made-up click on a mail link.
          const scripted = window.open('https://example.test/scripted', '_blank');
          const fake = document.createElement('a');
          fake.href = 'https://example.test/made-up-middle';
          document.body.appendChild(fake);
          fake.dispatchEvent(new MouseEvent('click', {button: 1, bubbles: true, cancelable: true}));
          document.querySelector('a[href^="mailto:"]').click();
          // One click, one window: the second goes nowhere.
          document.getElementById('gesture').onclick = () => {
            window.open('https://example.test/gesture', '_blank');
            window.open('https://example.test/second', '_blank');
          };
          document.getElementById('done').onclick = () => send({done: id, url: location.href});
          window.__PANE__.core.invoke('plugin:opener|open_url', {url: 'https://example.test/own'})
            .then(() => send({loaded: id, refused: null}),
                  (e) => send({loaded: id, refused: String(e), scripted: scripted === null}));"""
        server = self.server(CHAT_PORT, {"/chat.html": page("chat", body, script)})
        shell = self.shell()
        self.shown_at(shell, CHAT_URL)
        loaded = self.report_from(server, "loaded")
        self.assertEqual(loaded["refused"], ACL_REFUSAL)
        self.assertTrue(loaded["scripted"])
        # Taken over by the opener's script and refused for the remote page: nothing opens.
        tool("x11_probe", "click", "Vorix", "50", "25")
        # What the user asks for goes out.
        tool("x11_probe", "middle-click", "Vorix", "50", "25")
        tool("x11_probe", "rclick", "Vorix", "50", "65")
        tool("x11_keys", "--popup", "Down", "Return")  # the first item: Open Link in Browser
        tool("x11_probe", "click", "Vorix", "50", "105")
        tool("x11_probe", "click", "Vorix", "50", "145")
        tool("x11_probe", "click", "Vorix", "50", "185")
        # The same document, still on the chat, answers the last click.
        done = self.report_from(server, "done")
        self.assertEqual((done["done"], done["url"]), (loaded["loaded"], CHAT_URL))
        opened = self.opened_when(shell, 4)
        self.assertEqual(sorted(opened), ["https://example.test/gesture",
                                          "https://example.test/menu",
                                          "https://example.test/web",
                                          "mailto:someone@example.test"])
        reports = list(server.httpd.reports.queue)
        self.assertFalse([r for r in reports if "left" in r], reports)

    def test_back_and_forward_after_following_a_link_and_the_page_of_a_dead_site(self):
        other = "http://127.0.0.1:%d/elsewhere.html" % OTHER_PORT
        dead = "http://localhost:%d/gone.html" % DEAD_PORT
        body = placed("a", 10, "href='%s'" % other, "away") + placed(
            "a", 50, "href='%s'" % dead, "dead")
        # Back and Forward may bring a page back from the engine's page cache, with no new load:
        # each page says when it is shown, to its own server.
        shown = REPORT_JS + "addEventListener('pageshow', () => send({shown: location.href}));"
        chat = self.server(CHAT_PORT, {"/chat.html": page("chat", body, shown)})
        elsewhere = self.server(OTHER_PORT,
                                {"/elsewhere.html": page("elsewhere", "<p>another site</p>", shown)})
        shell = self.shell()
        self.assertEqual(self.report_from(chat, "shown")["shown"], CHAT_URL)
        tool("x11_probe", "click", "Vorix", "50", "25")
        self.assertEqual(self.report_from(elsewhere, "shown")["shown"], other)
        for back, forward in ((("x11_keys", "Vorix", "alt+Left"), ("x11_keys", "Vorix", "alt+Right")),
                              (("x11_probe", "back-click", "Vorix", "300", "300"),
                               ("x11_probe", "forward-click", "Vorix", "300", "300"))):
            with self.subTest(back=back[1]):
                tool(*back)
                self.assertEqual(self.report_from(chat, "shown")["shown"], CHAT_URL)
                tool(*forward)
                self.assertEqual(self.report_from(elsewhere, "shown")["shown"], other)
        tool("x11_keys", "Vorix", "alt+Left")
        self.assertEqual(self.report_from(chat, "shown")["shown"], CHAT_URL)
        # A site the user merely clicked is named as itself and not tried again by itself.
        tool("x11_probe", "click", "Vorix", "50", "65")
        error = self.shown(shell, lambda r: "unreachable" in r.get("kind", ""), "error")
        self.assertEqual(error["url"], dead)
        self.assertIn("Cannot reach localhost", error["text"])
        self.assertNotIn("Vorix chat service", error["text"])
        self.assertNotIn("Trying again", error["text"])
        self.assertIn("Try again", error["buttons"])
        tool("x11_keys", "Vorix", "alt+Left")
        self.assertEqual(self.report_from(chat, "shown")["shown"], CHAT_URL)
        self.assertEqual(shell.opened(), [])


class WindowManners(unittest.TestCase):
    def test_window_icon_at_every_size_and_the_product_as_the_program_name(self):
        with Shell(shell_path("vorix_resilience_shell")) as shell:
            shell.start()
            deadline = time.monotonic() + DEFAULT_TIMEOUT
            found = None
            while found is None and time.monotonic() < deadline:
                result = subprocess.run([shell_path("x11_probe"), "find", "Vorix"],
                                        capture_output=True, text=True)
                if result.returncode == 0 and result.stdout.split():
                    found = result.stdout.split()
                else:
                    time.sleep(0.1)
            self.assertIsNotNone(found, shell.stderr)
            window, wm_class = found[0], found[3]
            # The whole property: xprop reads only its first part unless told more.
            icons = subprocess.run(["xprop", "-len", "16000000", "-id", window, "_NET_WM_ICON"],
                                   capture_output=True, text=True, check=True).stdout
        sizes = sorted({int(w) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", icons) if w == h})
        self.assertGreaterEqual(len(sizes), 5, icons[:200])
        self.assertEqual((sizes[0], sizes[-1]), (16, 256))
        # The toolkit's program name, which its accessible root and the window's class carry.
        self.assertEqual(wm_class, "Vorix.Vorix")


if __name__ == "__main__":
    main()
