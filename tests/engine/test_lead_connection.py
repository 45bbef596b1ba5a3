"""The connection to the page a start page leads to is made while the start page loads."""

import queue
import socket
import threading
import unittest

from harness import DEFAULT_TIMEOUT, PageServer, Shell, main, shell_path

# tests/engine/pages/lead.html leads here, after an hour.
LEAD_PORT = 47841
# The redirect shell's start page (the product's) sends the window here (tests/CMakeLists.txt).
CHAT_PORT = 47802


class ListeningSocket:
    """Accepts connections on a loopback port and keeps what each one sends."""

    def __init__(self, port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(16)
        self.accepted = queue.Queue()
        self.received = []
        self.lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.accepted.put(conn)
            threading.Thread(target=self._read, args=(conn,), daemon=True).start()

    def _read(self, conn):
        while True:
            try:
                data = conn.recv(65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.received.append(data)

    def close(self):
        self.sock.close()


class LeadConnection(unittest.TestCase):
    def test_connection_is_made_while_the_start_page_is_still_shown(self):
        server = ListeningSocket(LEAD_PORT)
        try:
            with Shell(shell_path("vorix_test_shell"),
                       env={"PANE_TEST_START": "lead.html"}) as shell:
                shell.start()
                # The page has loaded and its refresh is an hour away, so nothing the page did
                # asked for the lead address.
                self.assertEqual(shell.next_report()["body"]["page"], "lead")
                try:
                    server.accepted.get(timeout=DEFAULT_TIMEOUT)
                except queue.Empty:
                    raise AssertionError("no connection to the lead address's server; " +
                                         shell.stderr)
                shell.kill()
            # Only the connection: the lead page itself was never asked for.
            with server.lock:
                self.assertEqual(b"".join(server.received), b"")
        finally:
            server.close()

    def test_the_chat_page_is_asked_for_once(self):
        chat = ("<!doctype html><title>chat</title><script>"
                "fetch('/report', {method: 'POST', body: JSON.stringify({href: location.href})});"
                "</script>")
        with PageServer(CHAT_PORT) as server, Shell(shell_path("vorix_redirect_shell")) as shell:
            server.pages["/chat.html"] = (chat, "text/html")
            shell.start()
            report = server.next_report()
            self.assertEqual(report["href"], "http://127.0.0.1:%d/chat.html" % CHAT_PORT)
            shell.kill()
            asked = []
            while not server.httpd.requests.empty():
                asked.append(server.httpd.requests.get_nowait()[1])
            self.assertEqual(asked.count("/chat.html"), 1, asked)


if __name__ == "__main__":
    main()
