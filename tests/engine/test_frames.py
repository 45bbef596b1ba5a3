"""Frames and the shell's own pages: which pages may show them in a frame, and which document
an event reaches."""

import unittest

from harness import PageServer, Shell, main, shell_path

REMOTE_PORT = 47801  # the test shell's chat page address names this port

# Frames a shell page, waits for it to load and for any word from it, then sends the window to
# that shell page, which the window may still show at the top.
FRAMING_PAGE = """<!doctype html><html><head><meta charset="UTF-8"><title>framing</title></head>
<body><script>
const post = (body) => fetch('/report', { method: 'POST', body: JSON.stringify(body) });
const said = [];
addEventListener('message', (e) => said.push(e.data));
const within = (p, ms) => Promise.race([p, new Promise((r) => setTimeout(() => r('timeout'), ms))]);
addEventListener('load', async () => {
  const f = document.createElement('iframe');
  const loaded = new Promise((r) => f.addEventListener('load', () => r('loaded')));
  f.src = 'pane://localhost/framed_shell_page.html';
  document.body.appendChild(f);
  const load = await within(loaded, 10000);
  // A rendered page would have spoken by now; its test_report call is answered or refused
  // within this bound, which is long against either.
  await within(new Promise(() => {}), 3000);
  await post({ load, said });
  location.href = 'pane://localhost/framed_shell_page.html';
});
</script></body></html>"""


class Frames(unittest.TestCase):
    def test_a_shell_page_frames_a_shell_page_and_events_reach_the_listening_frame(self):
        with Shell(shell_path("vorix_test_shell"), env={"PANE_TEST_START": "frames.html"}) as shell:
            shell.start()
            r = shell.next_report()["body"]
        self.assertEqual(r["page"], "frames")
        ready = r["ready"]["value"]
        self.assertTrue(ready.get("listening"), r["ready"])
        self.assertEqual(ready["handler"], r["topId"])  # the same id in both documents
        self.assertEqual(r["frameHeard"], {"ok": True, "value": {"event": "framed-ping",
                                                                  "payload": {"n": 1}}})
        self.assertIsNone(r["topHeard"])

    def test_a_remote_page_cannot_show_a_shell_page_in_a_frame(self):
        with PageServer(REMOTE_PORT) as server:
            server.pages["/framing.html"] = (FRAMING_PAGE, "text/html")
            env = {"PANE_TEST_START": server.url("/framing.html")}
            with Shell(shell_path("vorix_test_shell"), env=env) as shell:
                shell.start()
                remote = server.next_report()
                # The window sent on to the shell page shows it at the top.
                top = shell.next_report()["body"]
                reports = [l for l in shell.stdout_lines if l.startswith("PANE-TEST ")]
        self.assertEqual(remote["said"], [])
        self.assertEqual(top, {"page": "framed_shell_page", "top": True})
        self.assertEqual(len(reports), 1, reports)


if __name__ == "__main__":
    main()
