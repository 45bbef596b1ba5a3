"""The template greeting form, typed into and submitted as a person would."""

import subprocess
import time
import unittest

from harness import Shell, main, shell_path


def probe(*args):
    result = subprocess.run([shell_path("x11_probe"), *args], capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("x11_probe %s failed: %s" % (args, result.stderr))


class GreetingForm(unittest.TestCase):
    def test_typed_name_is_greeted(self):
        with Shell(shell_path("vorix_form_shell")) as shell:
            shell.start()
            ready = shell.next_report()["body"]
            self.assertTrue(ready["ready"])
            # The window may be mapped a moment after the page loaded.
            for _ in range(100):
                if subprocess.run([shell_path("x11_probe"), "find", "Vorix"],
                                  capture_output=True).returncode == 0:
                    break
                time.sleep(0.1)
            probe("click", "Vorix", str(ready["x"]), str(ready["y"]))
            probe("type", "Vorix", "Ann Lee\n")
            shown = shell.next_report()["body"]
            self.assertEqual(shown["message"], "Hello, Ann Lee! You've been greeted from C++!")


if __name__ == "__main__":
    main()
