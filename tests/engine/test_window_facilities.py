"""The window, webview, path and event facilities as the shell's own pages see them."""

import os
import subprocess
import tempfile
import time
import unittest

from harness import Shell, main, shell_path
from vorix_support import own_display, stop_display

APP_ID = "com.tolvane.vorix"
# The monitor queries run on a display of their own with one screen of this size, whatever
# the display the other tests share has.
SCREEN = {"width": 1600, "height": 900}


def run_page(page, env=None, reports=1):
    """Starts the test shell on one of its pages and returns the page's reports."""
    settings = {"PANE_TEST_START": page}
    settings.update(env or {})
    shell = Shell(shell_path("vorix_test_shell"), env=settings)
    try:
        shell.start()
        got = [shell.next_report()["body"] for _ in range(reports)]
        return got, shell.home
    finally:
        shell.close()


class Queries(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        xvfb, display = own_display("%(width)dx%(height)d" % SCREEN)
        try:
            (cls.report,), cls.home = run_page("window_facilities.html", env={"DISPLAY": display})
        finally:
            stop_display(xvfb)
        if "error" in cls.report:
            raise AssertionError("the page failed: " + cls.report["error"])

    def answer(self, key):
        got = self.report["queries"][key]
        self.assertTrue(got["ok"], "%s was rejected: %s" % (key, got["value"]))
        return got["value"]

    def assert_point(self, value):
        self.assertEqual(set(value), {"x", "y"})
        for v in value.values():
            self.assertIsInstance(v, (int, float))

    def assert_monitor(self, monitor):
        self.assertEqual(set(monitor), {"name", "size", "position", "scaleFactor", "workArea"})
        # The test's own display is one screen at scale 1.
        self.assertEqual(monitor["size"], SCREEN)
        self.assertEqual(monitor["position"], {"x": 0, "y": 0})
        self.assertEqual(monitor["scaleFactor"], 1)
        self.assertEqual(set(monitor["workArea"]), {"position", "size"})
        self.assertTrue(monitor["name"] is None or isinstance(monitor["name"], str))

    def test_known_values(self):
        cases = [
            ("window|title", "Vorix"),
            ("window|inner_size", {"width": 1200, "height": 820}),
            ("window|scale_factor", 1),
            ("window|get_all_windows", ["main"]),
            ("window|activity_name", None),
            ("window|scene_identifier", None),
            ("window|is_resizable", True),
            ("window|is_decorated", True),
            ("window|is_closable", True),
            ("window|is_visible", True),
            ("window|is_enabled", True),
            ("window|is_maximizable", True),
            ("window|is_minimizable", True),
            ("window|is_maximized", False),
            ("window|is_minimized", False),
            ("window|is_fullscreen", False),
            ("window|is_always_on_top", False),
            ("webview|get_all_webviews", [{"label": "main", "windowLabel": "main"}]),
            ("webview|webview_position", {"x": 0, "y": 0}),
            ("webview|webview_size", {"width": 1200, "height": 820}),
        ]
        for key, expected in cases:
            with self.subTest(key=key):
                self.assertEqual(self.answer(key), expected)
        self.assertEqual((self.report["innerWidth"], self.report["innerHeight"]), (1200, 820))

    def test_shapes(self):
        self.assertIsInstance(self.answer("window|is_focused"), bool)
        self.assertIn(self.answer("window|theme"), ("light", "dark"))
        for key in ("window|inner_position", "window|outer_position", "window|cursor_position"):
            with self.subTest(key=key):
                self.assert_point(self.answer(key))
        outer = self.answer("window|outer_size")
        self.assertGreaterEqual(outer["width"], 1200)
        self.assertGreaterEqual(outer["height"], 820)

    def test_monitors(self):
        monitors = self.answer("window|available_monitors")
        self.assertEqual(len(monitors), 1)
        for monitor in monitors:
            self.assert_monitor(monitor)
        for key in ("window|current_monitor", "window|primary_monitor",
                    "window|monitor_from_point"):
            with self.subTest(key=key):
                self.assertEqual(self.answer(key), monitors[0])
        far = self.report["variants"]["monitor_far_away"]
        self.assertEqual(far, {"ok": True, "value": None})

    def test_label_names_the_window(self):
        self.assertEqual(self.report["variants"]["title_of_main"], {"ok": True, "value": "Vorix"})
        self.assertEqual(self.report["variants"]["size_of_main_view"],
                         {"ok": True, "value": {"width": 1200, "height": 820}})

    def test_toggle_maximize_answers_nothing(self):
        self.assertEqual(self.report["toggleMaximize"], {"ok": True, "value": None})

    def test_paths(self):
        home = self.home
        expected = {
            "basename": "report.txt",
            "basename_ext": "report",
            "dirname": "/srv/data",
            "extname": ".txt",
            "is_absolute": False,
            "join": "/srv/logs/today",
            "normalize": "/srv/data",
            "resolve": "/srv/b",
            "config_dir": os.path.join(home, ".config", APP_ID),
            "data_dir": os.path.join(home, ".local/share", APP_ID),
            "local_data_dir": os.path.join(home, ".local/share", APP_ID),
            "cache_dir": os.path.join(home, ".cache", APP_ID),
            "log_dir": os.path.join(home, ".local/share", APP_ID, "logs"),
            "home_dir": home,
            # Outside a bundle, with no product folder beside the executable's folder.
            "resource_dir": "/usr/lib/Vorix",
            "joined_dir": os.path.join(home, ".local/share", APP_ID, "store/db.json"),
        }
        self.assertEqual(set(self.report["paths"]), set(expected))
        for name, value in expected.items():
            with self.subTest(name=name):
                self.assertEqual(self.report["paths"][name], {"ok": True, "value": value})

    def test_bad_arguments_are_rejected_clearly(self):
        self.assertTrue(self.report["bad"])
        for case in self.report["bad"]:
            with self.subTest(key=case["key"], expected=case["expected"]):
                self.assertFalse(case["got"]["ok"], case["got"])
                self.assertTrue(case["got"]["value"].startswith(case["expected"]),
                                case["got"]["value"])

    def test_event_round_trip_between_two_listeners(self):
        events = self.report["events"]
        self.assertNotEqual(events["anyId"], events["windowId"])
        self.assertEqual(events["answers"], [None] * 7)
        heard_any = events["heard"]["any"]
        heard_window = events["heard"]["window"]
        # The listener for any target hears everything until it is removed; the one for this
        # window hears what is sent to everyone, to its window or to its label.
        self.assertEqual([e["payload"]["n"] for e in heard_any], [1, 2, 3, 4])
        self.assertEqual([e["payload"]["n"] for e in heard_window], [1, 4, 5])
        for e in heard_any:
            self.assertEqual((e["event"], e["id"]), ("ping", events["anyId"]))
        for e in heard_window:
            self.assertEqual((e["event"], e["id"]), ("ping", events["windowId"]))


class ResourceDirectory(unittest.TestCase):
    def test_bundle_root_from_the_environment(self):
        (report,), _ = run_page("window_facilities.html", env={"APPDIR": "/tmp/mounted-bundle"})
        self.assertEqual(report["paths"]["resource_dir"],
                         {"ok": True, "value": "/tmp/mounted-bundle/usr/lib/Vorix"})

    def test_xdg_variables_move_the_folders(self):
        with tempfile.TemporaryDirectory() as top:
            config, cache = os.path.join(top, "cfg"), os.path.join(top, "cch")
            (report,), _ = run_page("window_facilities.html",
                                    env={"XDG_CONFIG_HOME": config, "XDG_CACHE_HOME": cache})
        self.assertEqual(report["paths"]["config_dir"]["value"], config + "/" + APP_ID)
        self.assertEqual(report["paths"]["cache_dir"]["value"], cache + "/" + APP_ID)


class DeveloperTools(unittest.TestCase):
    def test_toggle_opens_and_closes_the_inspector(self):
        (opened, closed), _ = run_page("devtools_toggle.html", reports=2)
        self.assertNotIn("error", opened)
        self.assertEqual(opened["opened"], {"ok": True, "value": None})
        self.assertEqual(opened["before"], 820)
        self.assertLess(opened["openHeight"], 820)
        self.assertEqual(closed["closed"], {"ok": True, "value": None})
        self.assertEqual(closed["closedHeight"], 820)


class Navigation(unittest.TestCase):
    def test_listeners_of_a_page_that_left_are_dropped(self):
        (first, second), _ = run_page("event_nav_first.html", reports=2)
        self.assertEqual(first["page"], "event_nav_first")
        self.assertEqual(second["page"], "event_nav_second", second)
        # Both pages used the same callback id, so a listener left over from the first page
        # would have reached the second page's callback too.
        self.assertEqual(first["handler"], second["handler"])
        self.assertEqual(second["heard"], [1, "end"])


if __name__ == "__main__":
    main()
