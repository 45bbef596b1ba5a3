"""Frames borrow no trust: inside the chat page, a frame of another origin (another loopback
address) gets no camera, microphone or device list and starts no download, while the chat
page's own question names the chat and its own download reaches the save dialog."""

import os
import unittest
import urllib.parse

from desktop_session import DesktopSession
from harness import PageServer, Shell, main, read_text, shell_path
from test_downloads import DownloadHandler, answer, listing, next_step, tool

CHAT_PORT = 47801  # the test shell's chat page address names this port
FRAME_PORT = 47821
REMOTE = os.path.join(os.path.dirname(__file__), "remote")


class FrameHandler(DownloadHandler):
    """Also serves /attach as the attachment a framed page points itself at."""

    def do_GET(self):
        if self.path.split("?", 1)[0] == "/attach":
            self.server.requests.put(("GET", self.path, dict(self.headers)))
            body = b"%PDF-1.4 framed"
            self.send_response(200)
            self.send_header("Content-Type", "application/pdf")
            self.send_header("Content-Disposition", 'attachment; filename="invoice.pdf"')
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        super().do_GET()


def servers():
    chat = PageServer(CHAT_PORT)
    chat.httpd.RequestHandlerClass = DownloadHandler
    chat.pages["/chat.html"] = (read_text(os.path.join(REMOTE, "framing_chat.html")), "text/html")
    frame = PageServer(FRAME_PORT, host="127.0.0.2")
    frame.httpd.RequestHandlerClass = FrameHandler
    frame.pages["/frame.html"] = (read_text(os.path.join(REMOTE, "framed_asker.html")),
                                  "text/html")
    return chat, frame


def next_event(srv, name):
    while True:
        report = srv.next_report()
        if report.get("event") == name:
            return report


class FrameTrust(unittest.TestCase):
    def start(self, session, chat, frame, what):
        url = chat.url("/chat.html?" + urllib.parse.urlencode(
            {what: "1", "frame": frame.url("/frame.html?%s=1" % what)}))
        return Shell(shell_path("vorix_test_shell"), home=session.home, trace=True,
                     env={**session.env(), "PANE_TEST_START": url,
                          "PANE_TEST_MOCK_CAPTURE": "1"}).start()

    def test_a_foreign_frame_gets_no_device_and_the_chats_question_names_the_chat(self):
        chat, frame = servers()
        with DesktopSession() as session, chat, frame:
            with self.start(session, chat, frame, "ask") as shell:
                answers = next_event(frame, "frame")["answers"]
                self.assertEqual(answers, {
                    "microphone": "NotAllowedError", "camera": "NotAllowedError",
                    "childMicrophone": "NotAllowedError", "borrowed": "NotAllowedError",
                    "devices": 0})
                # Then the chat asks for itself: the first question on the window is its own.
                self.assertEqual(next_step(shell, "permission-dialog:"),
                                 "Allow 127.0.0.1 to use your microphone?")
                tool("x11_keys", "--dialog", "Vorix", "alt+a")
                self.assertEqual(next_event(chat, "chat")["ok"], True)
                # The chat's answer is not the frame's.
                again = next_event(frame, "again")
                self.assertEqual((again["microphone"], again["state"]),
                                 ("NotAllowedError", "denied"))
                dialogs = [s for s in shell.steps() if s.startswith("permission-dialog")]
                self.assertEqual(len(dialogs), 1, dialogs)

    def test_a_foreign_frame_starts_no_download_and_the_chats_own_does(self):
        chat, frame = servers()
        with DesktopSession() as session, chat, frame:
            with self.start(session, chat, frame, "download") as shell:
                frame.wait_request("/attach")
                # The blob and the attachment, each refused without a dialog.
                next_step(shell, "download:refused")
                next_step(shell, "download:refused")
                answer("Return")
                done = session.service.next_call("Notify")
                self.assertEqual(done["summary"], "Downloaded chat.bin")
                self.assertEqual(listing(session.download_dir), ["chat.bin"])
                dialogs = [s for s in shell.steps() if s == "download:dialog"]
                self.assertEqual(len(dialogs), 1, shell.steps())


if __name__ == "__main__":
    main()
