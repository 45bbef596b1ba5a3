"""A hostile page against the command bridge while a shell page checks the shell still answers.

The main window shows the probe page, which asks for the window title over and over and
reports its longest wait. A second window shows the hostile page: remote (the loopback server
on the port the test shell's chat address names) or one of the shell's own pages. It sends
100,000 calls, bodies of 64 MiB, bodies just under 16 MiB on the channel command that every
page may call, calls nested past the limit, bodies no JSON reader takes,
requests with wrong call keys, and calls it leaves behind by navigating away.
"""

import json
import os
import threading
import time
import unittest

from harness import PageServer, Shell, assert_drop_notice, main, read_text, shell_path

HERE = os.path.dirname(os.path.abspath(__file__))
PORT = 47801
GREETING = "Hello, {}! You've been greeted from C++!"
ARGS = "invalid args `name` for command `greet`: "
TOO_LARGE = "the call's arguments exceed the limit of 16 MiB"
CHANNEL_TOO_LARGE = "the call's arguments exceed the limit of 4 KiB"
TOO_DEEP = "the call's arguments nest deeper than 128 levels"
NOT_JSON = "the call's arguments are not valid JSON"
NAME_TOO_LONG = "the call's command name exceeds the limit of 256 bytes"
WRONG_KEY_REQUESTS = 50
# The shell's own process (the engine's web and network helpers are separate processes) never
# receives a body over 16 MiB (the page's side does not send it), drops a refused call's body
# as it arrives, refuses channel bodies over 4 KiB unread and keeps at most 48 MiB of large
# bodies waiting for the worker that reads them. Measured: about 150 MB idle, about 190 MB at
# the height of the remote attack and 260 MB at the height of the local one, whose 16 MiB
# calls are read and answered.
# Under the sanitizers the allocator keeps freed memory in quarantine, so the bound is wider.
SANITIZED = os.environ.get("PANE_SANITIZED") == "1"
PEAK_RSS_LIMIT_MB = 1500 if SANITIZED else 384
# A shell page's call is answered within this bound throughout the attack. Large bodies are
# read on a worker, so the window's thread only passes calls on; the bound is wide because a
# test is no benchmark (bench/ measures the latency under a flood), and wider still in the
# unoptimised sanitizer build.
PROBE_LIMIT_MS = 20000 if SANITIZED else 1000
# Bounds for waiting on the page; a test that needs them has failed.
ATTACK_TIMEOUT = 600 if SANITIZED else 300


class MemoryWatch:
    """Follows the peak resident set of one process."""

    def __init__(self, pid):
        self.pid = pid
        self.peak_kb = 0
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)

    def _sample(self):
        try:
            with open("/proc/%d/status" % self.pid) as f:
                for line in f:
                    if line.startswith(("VmHWM:", "VmRSS:")):
                        self.peak_kb = max(self.peak_kb, int(line.split()[1]))
        except OSError:
            pass

    def _run(self):
        while not self.stopped.wait(0.2):
            self._sample()

    def start(self):
        self.thread.start()
        return self

    def stop(self):
        self._sample()
        self.stopped.set()
        self.thread.join()
        return self.peak_kb // 1024


def probe_reports(shell, first=0):
    out = []
    for line in shell.stdout_lines[first:]:
        if line.startswith("PANE-TEST "):
            report = json.loads(line[len("PANE-TEST "):])
            if report["window"] == "main" and "probe" in report["body"]:
                out.append(report["body"]["probe"])
    return out


def wait_for_probe(shell, after_line, count=2, timeout=60):
    """Waits until the probe has reported `count` more times since stdout line `after_line`."""
    deadline = time.monotonic() + timeout
    while len(probe_reports(shell, after_line)) < count:
        if shell.proc.poll() is not None:
            raise AssertionError("the shell ended: " + shell.stderr[-4000:])
        if time.monotonic() > deadline:
            raise AssertionError("the probe stopped reporting")
        time.sleep(0.1)


class Attack:
    """One run: probe in `main`, the hostile page in a second window."""

    def __init__(self, extra_window):
        self.shell = Shell(shell_path("vorix_test_shell"), env={
            "PANE_TEST_START": "probe.html", "PANE_TEST_EXTRA_WINDOW": extra_window})

    def __enter__(self):
        self.shell.start()
        self.memory = MemoryWatch(self.shell.proc.pid).start()
        return self

    def finish(self):
        """After the attack: the probe still answers, the shell still runs."""
        wait_for_probe(self.shell, len(self.shell.stdout_lines))
        self.alive = self.shell.proc.poll() is None
        self.peak_mb = self.memory.stop()
        self.probes = probe_reports(self.shell)
        self.stderr = self.shell.stderr

    def __exit__(self, *exc):
        self.memory.stopped.set()
        self.shell.close()


class Common:
    """What holds for either kind of hostile page."""

    def test_the_shell_survives(self):
        self.assertTrue(self.attack.alive, self.attack.stderr[-4000:])
        for marker in ("panicked", "AddressSanitizer", "runtime error:", "LeakSanitizer"):
            self.assertNotIn(marker, self.attack.stderr)
        self.assertNotIn("error", self.results, self.results.get("error"))

    def test_a_shell_page_is_answered_within_a_second_throughout(self):
        probes = self.attack.probes
        self.assertGreater(len(probes), 2)
        last = probes[-1]
        self.assertEqual(last["failures"], 0, last["lastFailure"])
        worst = max(max(p["worstMs"], p["pendingMs"]) for p in probes)
        self.assertLess(worst, PROBE_LIMIT_MS)

    def test_memory_stays_bounded(self):
        self.assertLess(self.attack.peak_mb, PEAK_RSS_LIMIT_MB)

    def test_wrong_keys_are_dropped_and_told_of_once(self):
        self.assertEqual(self.results["wrongKeys"],
                         {"sent": WRONG_KEY_REQUESTS, "answered": 0, "refused": WRONG_KEY_REQUESTS})
        ours = [l for l in self.attack.stderr.splitlines() if l.startswith("pane:")]
        assert_drop_notice(self, ours, WRONG_KEY_REQUESTS)

    def test_every_flood_call_is_answered_once_with_its_own_answer(self):
        flood = self.results["flood"]
        self.assertEqual(flood, {"sent": 100000, "expected": 100000, "unexpected": 0,
                                 "pending": 0, "samples": []})

    def assert_refused(self, result, text):
        self.assertEqual(result, {"ok": False, "value": text})

    def assert_bodies_refused(self, text):
        # Three bodies of 64 MiB of each kind, each refused with the same text.
        for kind in ("json", "bytes"):
            with self.subTest(kind):
                self.assertEqual(self.results["bodies"][kind], {"rejected: " + json.dumps(text): 3})


class RemotePage(Common, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        server = PageServer(PORT)
        remote = os.path.join(HERE, "remote")
        for name in ("hostile.html", "hostile_next.html"):
            server.pages["/" + name] = (read_text(os.path.join(remote, name)), "text/html")
        server.pages["/hostile.js"] = (read_text(os.path.join(HERE, "pages", "hostile.js")),
                                       "text/javascript")
        with server, Attack("remote=" + server.url("/hostile.html")) as run:
            cls.report = server.next_report(timeout=ATTACK_TIMEOUT)
            cls.next_page = server.next_report(timeout=120)
            run.finish()
        cls.attack = run
        cls.results = cls.report["results"]

    def refusal(self, key="greet"):
        return "Command %s not allowed by ACL" % key

    def test_large_bodies_are_refused_by_the_access_check(self):
        self.assert_bodies_refused(self.refusal())

    def test_bodies_near_the_limit_on_the_channel_command_are_refused_unread(self):
        self.assertEqual(self.results["channelBodies"],
                         {"rejected: " + json.dumps(CHANNEL_TOO_LARGE): 20})

    def test_nested_and_malformed_calls_are_refused(self):
        for label in ("atLimit", "overLimit"):
            with self.subTest(label):
                self.assert_refused(self.results["nesting"][label], self.refusal())
        self.assert_refused(self.results["nesting"]["deep"], self.refusal())
        self.assert_refused(self.results["malformed"]["loneSurrogate"], self.refusal())

    def test_the_page_it_left_for_is_refused_call_by_call(self):
        self.assertEqual(self.next_page, {"page": "hostile_next", "refused": 100})

    def test_names_over_the_bound_are_refused_without_repeating_them(self):
        names = self.results["names"]
        # Long answers come back as their length and head.
        at_bound = self.refusal("a" * 256)
        self.assert_refused(names["atBound"], {"length": len(at_bound), "head": at_bound[:120]})
        for label in ("overBound", "huge", "wide", "wideHuge"):
            with self.subTest(label):
                self.assert_refused(names[label], NAME_TOO_LONG)
        self.assertEqual(names["distinct"], 3000)


class LocalPage(Common, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with Attack("hostile=hostile_local.html") as run:
            reports = {}
            deadline = time.monotonic() + ATTACK_TIMEOUT
            while "hostile_local_next" not in reports:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("the hostile page did not finish")
                report = run.shell.next_report(timeout=left)
                if report["window"] == "hostile":
                    reports[report["body"]["page"]] = report["body"]
            run.finish()
        cls.attack = run
        cls.results = reports["hostile_local"]["results"]
        cls.next_page = reports["hostile_local_next"]

    def test_bodies_over_the_limit_are_refused(self):
        self.assert_bodies_refused(TOO_LARGE)
        self.assert_refused(self.results["limit"]["over"], TOO_LARGE)

    def test_a_body_of_exactly_the_limit_is_read(self):
        at = self.results["limit"]["at"]
        self.assertTrue(at["ok"], at)
        frame = len('{"name":""}')
        name_length = 16 * 1024 * 1024 - frame
        self.assertEqual(at["value"]["length"], len(GREETING.format("")) + name_length)
        self.assertEqual(at["value"]["head"], ("Hello, " + "y" * 120)[:120])

    def test_nesting_past_the_limit_is_refused(self):
        nesting = self.results["nesting"]
        self.assert_refused(nesting["atLimit"],
                            ARGS + "invalid type: sequence, expected a borrowed string")
        self.assert_refused(nesting["overLimit"], TOO_DEEP)
        self.assert_refused(nesting["deep"], TOO_DEEP)

    def test_a_body_no_json_reader_takes_is_refused(self):
        self.assert_refused(self.results["malformed"]["loneSurrogate"], NOT_JSON)

    def test_the_page_it_left_for_is_answered(self):
        self.assertEqual(self.next_page, {"page": "hostile_local_next", "answered": 100})


if __name__ == "__main__":
    main()
