"""The marker patch tool: every refusal leaves the file as it was, and a patch changes the
three code bytes and nothing else."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "set_bundle_kind.py")
sys.path.insert(0, HERE)
import set_bundle_kind  # noqa: E402

PREFIX = b"PANE_BUNDLE_KIND_MARKER:"


def run_tool(*args):
    return subprocess.run([sys.executable, TOOL, *args], capture_output=True, text=True)


class SetCodeTest(unittest.TestCase):
    def test_refusals(self):
        cases = [
            ("no marker", b"\x7fELF nothing here", "DEB", "no bundle kind marker found"),
            ("prefix twice", b"a" + PREFIX + b"UNK\0b" + PREFIX + b"APP\0", "DEB",
             "the marker prefix occurs 2 times"),
            ("prefix three times", (PREFIX + b"UNK\0") * 3, "RPM",
             "the marker prefix occurs 3 times"),
            ("code in small letters", PREFIX + b"unk\0", "DEB",
             "is not followed by a three-letter code and a NUL"),
            ("no NUL after the code", PREFIX + b"UNKX", "DEB",
             "is not followed by a three-letter code and a NUL"),
            ("cut short", b"xx" + PREFIX + b"UN", "DEB",
             "is not followed by a three-letter code and a NUL"),
            ("unknown code", PREFIX + b"UNK\0", "XYZ", "unknown bundle kind code 'XYZ'"),
            ("code in small letters asked", PREFIX + b"UNK\0", "deb", "unknown bundle kind code"),
            ("code too long", PREFIX + b"UNK\0", "DEBS", "unknown bundle kind code"),
            ("empty code", PREFIX + b"UNK\0", "", "unknown bundle kind code"),
        ]
        for label, data, code, message in cases:
            with self.subTest(label):
                with self.assertRaises(set_bundle_kind.MarkerError) as e:
                    set_bundle_kind.set_code(data, code)
                self.assertIn(message, str(e.exception))

    def test_each_code_replaces_only_its_three_bytes(self):
        before = b"head\0" + PREFIX + b"UNK\0tail" + bytes(range(256))
        at = before.index(PREFIX) + len(PREFIX)
        for code in ("DEB", "RPM", "APP", "MSI", "NSS"):
            with self.subTest(code):
                after, old = set_bundle_kind.set_code(before, code)
                self.assertEqual(old, "UNK")
                self.assertEqual(len(after), len(before))
                self.assertEqual(after[at:at + 4], code.encode() + b"\0")
                self.assertEqual(after[:at], before[:at])
                self.assertEqual(after[at + 3:], before[at + 3:])

    def test_an_earlier_code_is_replaced(self):
        after, old = set_bundle_kind.set_code(PREFIX + b"APP\0", "RPM")
        self.assertEqual((after, old), (PREFIX + b"RPM\0", "APP"))


class ToolTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="set-kind-test-")
        self.addCleanup(shutil.rmtree, self.dir)

    def write(self, data, mode=0o755):
        path = os.path.join(self.dir, "program")
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)
        return path

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_failures_leave_the_file_alone(self):
        cases = [
            ("no marker", b"plain bytes", ["DEB"], 1),
            ("two markers", PREFIX + b"UNK\0" + PREFIX + b"UNK\0", ["DEB"], 1),
            ("unknown code", PREFIX + b"UNK\0", ["ABC"], 1),
            ("missing code argument", PREFIX + b"UNK\0", [], 2),
        ]
        for label, data, args, status in cases:
            with self.subTest(label):
                path = self.write(data)
                proc = run_tool(path, *args)
                self.assertEqual(proc.returncode, status, proc.stderr)
                self.assertNotEqual(proc.stderr, "")
                self.assertEqual(self.read(path), data)
                self.assertEqual(sorted(os.listdir(self.dir)), ["program"])

    def test_missing_file(self):
        proc = run_tool(os.path.join(self.dir, "absent"), "DEB")
        self.assertEqual(proc.returncode, 1)
        self.assertIn("set_bundle_kind: error:", proc.stderr)

    def test_patch_keeps_the_mode_and_reports(self):
        path = self.write(b"x" + PREFIX + b"UNK\0y", mode=0o751)
        proc = run_tool(path, "DEB")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn("UNK -> DEB", proc.stdout)
        self.assertEqual(self.read(path), b"x" + PREFIX + b"DEB\0y")
        self.assertEqual(os.stat(path).st_mode & 0o7777, 0o751)
        self.assertEqual(sorted(os.listdir(self.dir)), ["program"])

    def test_the_built_shell_has_exactly_one_marker(self):
        exe = os.environ.get("VORIX_EXECUTABLE")
        if not exe:
            self.skipTest("VORIX_EXECUTABLE names no built shell")
        original = self.read(exe)
        path = self.write(original)
        for code in ("RPM", "DEB"):
            with self.subTest(code):
                proc = run_tool(path, code)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                patched = self.read(path)
                self.assertEqual(patched.count(PREFIX + code.encode() + b"\0"), 1)
                at = original.index(PREFIX) + len(PREFIX)
                self.assertEqual(patched, original[:at] + code.encode() + original[at + 3:])
        # The build tree's own copy stays unmarked.
        self.assertIn(PREFIX + b"UNK\0", self.read(exe))


if __name__ == "__main__":
    unittest.main(verbosity=2)
