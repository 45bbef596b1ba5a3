"""In a sanitizer build, a fault in the shell's own code still stops it with a report.

The engine's own leaks are not reported (detect_leaks=0 for engine tests), so this checks that
the options the engine tests run with still let the sanitizers catch what matters.
"""

import os
import unittest

from harness import Shell, main, shell_path

FAULTS = {
    "heap-overflow": "ERROR: AddressSanitizer: heap-buffer-overflow",
    "use-after-free": "ERROR: AddressSanitizer: heap-use-after-free",
    "signed-overflow": "runtime error: signed integer overflow",
}


@unittest.skipUnless(os.environ.get("PANE_SANITIZED") == "1", "not a sanitizer build")
class SanitizerStopsTheShell(unittest.TestCase):
    def test_each_fault_ends_the_run_with_its_report(self):
        for kind, report in FAULTS.items():
            with self.subTest(kind), \
                    Shell(shell_path("vorix_test_shell"),
                          env={"PANE_TEST_START": "fault.html#" + kind}) as shell:
                shell.start()
                self.assertEqual(shell.next_report()["body"], {"page": "fault", "kind": kind})
                status = shell.wait()
                self.assertNotEqual(status, 0)
                self.assertIn(report, shell.stderr)
                self.assertIn("test_shell.cpp", shell.stderr)  # the frame of the fault is named
                survived = [l for l in shell.stdout_lines if '"survived"' in l]
                self.assertEqual(survived, [])


if __name__ == "__main__":
    main()
