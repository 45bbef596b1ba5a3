"""Desktop notifications as a chat page uses them: the trusted chat origin notifies from its first
load through the desktop's notification service, a click brings the window forward and
reaches the page, and other origins, or a desktop without the service, get an error."""

import json
import os
import subprocess
import time
import unittest

from desktop_session import DesktopSession
from harness import PageServer, Shell, main, read_text, shell_path

TRUSTED_PORT = 47801  # the test shell's chat page address names this port
OTHER_PORT = 47811
PAGE = read_text(os.path.join(os.path.dirname(__file__), "features", "notify.html"))
# Reports that it is ready, notifies once /go exists (with ?unfocused, once the window has also
# lost the focus), reports the notification shown, and notifies again once /again exists.
WAITING_PAGE = """<!doctype html><html><head><meta charset="UTF-8"><title>wait</title></head>
<body><script>
function post(body) { return fetch('/report', { method: 'POST', body: JSON.stringify(body) }); }
async function start() {
  await Notification.requestPermission();
  await post({ event: 'ready' });
  const go = () => fetch('/go', { cache: 'no-store' }).then(r => r.ok);
  const tick = () => new Promise(r => setTimeout(r, 50));
  while (!(await go())) await tick();
  if (location.search.includes('unfocused')) while (document.hasFocus()) await tick();
  const n = new Notification(%s, { body: %s });
  n.onshow = () => post({ event: 'show' });
  while (!(await fetch('/again', { cache: 'no-store' })).ok) await tick();
  new Notification('Again');
}
start();
</script></body></html>"""
SUMMARY = '<Ann> & "Bo"'
BODY = 'I <3 <b>you</b> & <a href="https://x.test">x</a>'


def tool(*args):
    result = subprocess.run([shell_path(args[0]), *args[1:]], capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("%s failed: %s" % (args, result.stderr))


def probe(*args):
    result = subprocess.run([shell_path("x11_probe"), *args], capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("x11_probe %s failed: %s" % (args, result.stderr))
    return result.stdout


def urgent(window):
    hints = subprocess.run(["xprop", "-id", window, "WM_HINTS"], capture_output=True, text=True,
                           check=True).stdout
    return "urgency hint bit is set" in hints


def wait_urgent(window, wanted, timeout=20):
    """Waits until the window's urgency hint is as wanted; False when it never got there."""
    deadline = time.monotonic() + timeout
    while urgent(window) != wanted:
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def next_event(server, name):
    """The page's next report of that event, skipping others."""
    while True:
        report = server.next_report()
        if report.get("event") == name:
            return report


class TrustedOrigin(unittest.TestCase):
    def test_notification_reaches_the_service_and_its_click_the_page(self):
        with DesktopSession() as session, PageServer(TRUSTED_PORT) as server:
            server.pages["/notify.html"] = (PAGE, "text/html")
            with Shell(shell_path("vorix_test_shell"), home=session.home,
                       env={**session.env(), "PANE_TEST_START": server.url("/notify.html")}
                       ).start() as shell:
                permission = next_event(server, "permission")
                self.assertEqual(permission["permission"], "granted")
                self.assertEqual(permission["query"], "granted")
                self.assertEqual(permission["asked"], "granted")

                call = session.service.next_call("Notify")
                self.assertEqual((call["app_name"], call["summary"], call["body"]),
                                 ("Vorix", "Hello", "From the chat"))
                self.assertEqual(call["app_icon"], "vorix")
                self.assertEqual(call["desktop_entry"], "vorix")
                self.assertEqual(call["image_size"], [32, 32, 32 * 32 * 4])
                self.assertIn("default", call["actions"][0::2])
                next_event(server, "show")

                # The focus is elsewhere when the user clicks the notification.
                if permission["focused"]:
                    tool("x11_probe", "unfocus", "Vorix")
                    next_event(server, "blur")
                session.service.click(call["id"])
                click = next_event(server, "click")
                if not click["focused"]:
                    next_event(server, "focus")

                # The page withdraws the clicked one and shows another, which the desktop closes.
                self.assertEqual(session.service.next_call("CloseNotification")["id"], call["id"])
                second = session.service.next_call("Notify")
                self.assertEqual(second["summary"], "Second")
                session.service.dismiss(second["id"])
                self.assertEqual(next_event(server, "close")["title"], "Second")
                self.assertEqual(shell.proc.poll(), None, shell.stderr)

    def test_another_origin_is_refused(self):
        with DesktopSession() as session, PageServer(TRUSTED_PORT) as trusted, \
                PageServer(OTHER_PORT) as other:
            trusted.pages["/notify.html"] = (PAGE, "text/html")
            other.pages["/notify.html"] = (PAGE, "text/html")
            with Shell(shell_path("vorix_test_shell"), home=session.home,
                       env={**session.env(),
                            "PANE_TEST_START": other.url("/notify.html?mode=other")}).start():
                permission = next_event(other, "permission")
                self.assertEqual(
                    (permission["permission"], permission["query"], permission["asked"]),
                    ("denied", "denied", "denied"))
                next_event(other, "error")
                # The page then goes on to the chat origin; the first notification the service
                # sees is that page's, so the refused one never reached it.
                self.assertEqual(next_event(trusted, "permission")["permission"], "granted")
                self.assertEqual(session.service.next_call("Notify")["summary"], "Hello")


class Text(unittest.TestCase):
    def test_the_body_is_markup_only_for_a_service_that_reads_markup(self):
        escaped = ("I &lt;3 &lt;b&gt;you&lt;/b&gt; &amp; &lt;a href=&quot;https://x.test&quot;"
                   "&gt;x&lt;/a&gt;")
        long_body = "\u00e9" * 50000
        cases = [
            ("reads markup", ["actions", "body", "body-markup"], BODY, escaped),
            ("plain text only", ["actions", "body"], BODY, BODY),
            # Cut to 8192 bytes, whole characters only.
            ("too long", ["actions", "body"], long_body, "\u00e9" * 4096 + "\u2026"),
        ]
        for name, capabilities, sent, body in cases:
            page = WAITING_PAGE % (json.dumps(SUMMARY), json.dumps(sent))
            with self.subTest(name), DesktopSession(capabilities=capabilities) as session, \
                    PageServer(TRUSTED_PORT) as server:
                server.pages["/wait.html"] = (page, "text/html")
                server.pages["/go"] = ("go", "text/plain")
                with Shell(shell_path("vorix_test_shell"), home=session.home,
                           env={**session.env(), "PANE_TEST_START": server.url("/wait.html")}
                           ).start() as shell:
                    call = session.service.next_call("Notify")
                    self.assertEqual((call["summary"], call["body"]), (SUMMARY, body))
                    next_event(server, "show")
                    self.assertEqual(shell.proc.poll(), None, shell.stderr)


class Attention(unittest.TestCase):
    def test_a_notification_while_unfocused_flags_the_window_until_it_is_focused(self):
        page = WAITING_PAGE % (json.dumps("Hello"), json.dumps("From the chat"))
        with DesktopSession() as session, PageServer(TRUSTED_PORT) as server:
            server.pages["/wait.html"] = (page, "text/html")
            with Shell(shell_path("vorix_test_shell"), home=session.home,
                       env={**session.env(),
                            "PANE_TEST_START": server.url("/wait.html?unfocused")}
                       ).start() as shell:
                next_event(server, "ready")
                window = probe("find", "Vorix").split()[0]
                probe("unfocus", "Vorix")
                self.assertFalse(urgent(window))
                server.pages["/go"] = ("go", "text/plain")
                session.service.next_call("Notify")
                self.assertTrue(wait_urgent(window, True), "never flagged: " + shell.stderr)
                probe("focus", "Vorix")
                self.assertTrue(wait_urgent(window, False), "focus left the window flagged")
                # One shown while the window has the focus asks for nothing; the hint is set
                # before the service is called.
                server.pages["/again"] = ("again", "text/plain")
                self.assertEqual(session.service.next_call("Notify")["summary"], "Again")
                self.assertFalse(urgent(window))
                self.assertEqual(shell.proc.poll(), None, shell.stderr)


class OwnPages(unittest.TestCase):
    def test_shell_pages_notify_from_the_first_load(self):
        with DesktopSession() as session:
            with Shell(shell_path("vorix_test_shell"), home=session.home,
                       env={**session.env(), "PANE_TEST_START": "notify_local.html"}
                       ).start() as shell:
                call = session.service.next_call("Notify")
                self.assertEqual((call["app_name"], call["summary"]), ("Vorix", "Local"))
                body = shell.next_report()["body"]
                self.assertEqual((body["permission"], body["query"], body.get("shown")),
                                 ("granted", "granted", True))


class WithoutService(unittest.TestCase):
    def test_page_sees_an_error(self):
        cases = {
            "bus without a notification service": lambda: DesktopSession(notifications=False),
            "no reachable bus": None,
        }
        for name, make in cases.items():
            with self.subTest(name), PageServer(TRUSTED_PORT) as server:
                server.pages["/notify.html"] = (PAGE, "text/html")
                session = make() if make else None
                try:
                    env = {"PANE_TEST_START": server.url("/notify.html")}
                    if session:
                        env.update(session.env())
                    with Shell(shell_path("vorix_test_shell"),
                               home=session.home if session else None, env=env).start() as shell:
                        self.assertEqual(next_event(server, "permission")["permission"],
                                         "granted")
                        self.assertEqual(next_event(server, "error")["title"], "Hello")
                        self.assertEqual(shell.proc.poll(), None, shell.stderr)
                finally:
                    if session:
                        session.close()


if __name__ == "__main__":
    main()
