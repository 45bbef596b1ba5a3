"""The command bridge and greet as a page sees them."""

import unittest

from harness import Shell, assert_drop_notice, main, shell_path

GREETING = "Hello, {}! You've been greeted from C++!"
ARGS = "invalid args `name` for command `greet`: "
MISSING = ARGS + "command greet missing required key name"
BYTES = ARGS + "command greet expected a value for key name but the IPC call used a bytes payload"


def invalid(description):
    return ARGS + "invalid type: %s, expected a borrowed string" % description


class Bridge(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with Shell(shell_path("vorix_test_shell"), env={"PANE_TEST_START": "bridge.html"}) as shell:
            shell.start()
            cls.results = shell.next_report()["body"]
            cls.stderr_lines = [l for l in shell.stderr.splitlines() if l.startswith("pane:")]

    def test_failure_table_as_the_page_sees_it(self):
        r = self.results
        expected = {
            "Ann": (True, GREETING.format("Ann")),
            "empty": (True, GREETING.format("")),
            "extra member": (True, GREETING.format("Bo")),
            "no member": (False, MISSING),
            "no arguments": (False, MISSING),
            "capital key": (False, MISSING),
            "not an object": (False, MISSING),
            "integer": (False, invalid("integer `5`")),
            "negative integer": (False, invalid("integer `-9007199254740991`")),
            "float": (False, invalid("floating point `1.5`")),
            "null": (False, invalid("null")),
            "true": (False, invalid("boolean `true`")),
            "false": (False, invalid("boolean `false`")),
            "sequence": (False, invalid("sequence")),
            "map": (False, invalid("map")),
            "typed array": (False, BYTES),
            "array buffer": (False, BYTES),
            "plain array": (False, BYTES),
            "capital command": (False, "Command Greet not found"),
            "trailing blank": (False, "Command greet  not found"),
            "unknown command": (False, "Command foo not found"),
            "empty command": (False, "Command  not found"),
        }
        for label, (ok, value) in expected.items():
            with self.subTest(label):
                self.assertEqual((r[label]["ok"], r[label]["value"]), (ok, value))

    def test_unicode_round_trip(self):
        name = self.results["unicodeSent"]
        self.assertEqual(self.results["unicode"], {"ok": True, "value": GREETING.format(name)})

    def test_many_outstanding_calls_are_each_answered_once(self):
        self.assertEqual(self.results["concurrent"], {"matched": 1000, "answeredOnce": 1000})

    def test_calls_without_the_key_are_dropped_and_told_of_once(self):
        self.assertEqual(self.results["wrongKey"], {"answered": False})
        self.assertEqual(self.results["missingKey"], {"answered": False})
        assert_drop_notice(self, self.stderr_lines, 2)


if __name__ == "__main__":
    main()
