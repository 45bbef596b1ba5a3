"""The app, resources, image and menu facilities as the shell's own pages see them."""

import os
import struct
import subprocess
import unittest
import urllib.parse
import zlib

from harness import Shell, main, shell_path

OPAQUE = [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255]


def png_bytes(width, height, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    rows = b"".join(b"\0" + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def tool(*args):
    result = subprocess.run([shell_path(args[0]), *args[1:]], capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("%s failed: %s" % (" ".join(args), result.stderr))


class AppFacilities(unittest.TestCase):
    """One run of the page: every command with valid and bad arguments, then menu items
    chosen with the keyboard through a shortcut and a pop-up menu."""

    @classmethod
    def setUpClass(cls):
        cls.shell = Shell(shell_path("vorix_test_shell"))
        image = os.path.join(cls.shell.home, "picture.png")
        with open(image, "wb") as f:
            f.write(png_bytes(2, 2, OPAQUE))
        query = urllib.parse.urlencode({"png": image,
                                        "missing": os.path.join(cls.shell.home, "none.png")})
        cls.shell.env["PANE_TEST_START"] = "app_facilities.html?" + query
        cls.shell.start()
        cls.reports = {}
        try:
            cls.take("calls")
            tool("x11_keys", "Vorix", "ctrl+shift+k")
            cls.take("shortcut")
            cls.take("popup")
            tool("x11_keys", "--popup", "Down", "Return")
            cls.take("chosen")
            tool("x11_probe", "close", "Vorix")
            cls.status = cls.shell.wait()
        finally:
            cls.shell.close()

    @classmethod
    def take(cls, phase):
        body = cls.shell.next_report()["body"]
        if body.get("phase") == "error":
            raise AssertionError("the page failed: %s" % body["error"])
        if body.get("phase") != phase:
            raise AssertionError("expected the %s report, got %r" % (phase, body))
        cls.reports[phase] = body

    def answer(self, name):
        got = self.reports["calls"]["calls"][name]
        self.assertTrue(got["ok"], "%s was rejected: %s" % (name, got["value"]))
        return got["value"]

    def rejection(self, name):
        got = self.reports["calls"]["calls"][name]
        self.assertFalse(got["ok"], "%s was accepted: %r" % (name, got["value"]))
        return got["value"]

    def assert_ref(self, value, ident, kind):
        self.assertEqual(len(value), 3, value)
        self.assertIsInstance(value[0], int)
        self.assertEqual(value[1:], [ident, kind])

    def test_identity(self):
        cases = [
            ("name", "Vorix"),
            ("version", "0.1.0"),
            ("identifier", "com.tolvane.vorix"),
            ("framework_version", "0.1.0"),
            ("supports_multiple_windows", True),
            # The test shell is not packaged, so its marker names no bundle kind.
            ("bundle_type", None),
        ]
        for name, expected in cases:
            with self.subTest(name=name):
                self.assertEqual(self.answer(name), expected)
        # Built, but not granted to pages.
        self.assertEqual(self.rejection("default_window_icon"),
                         "Command plugin:app|default_window_icon not allowed by ACL")

    def test_listeners(self):
        self.assertIsInstance(self.answer("register_listener"), int)
        self.assertNotEqual(self.answer("register_listener"), self.answer("register_spare"))
        self.assertIsNone(self.answer("remove_listener"))
        spare = self.answer("register_spare")
        self.assertEqual(self.rejection("remove_listener_again"),
                         "no listener with id %d for event menu" % spare)
        self.assertIn("Event name must include only alphanumeric characters",
                      self.rejection("register_bad_name"))
        self.assertEqual(self.rejection("register_no_handler"),
                         "invalid args `handler` for command `register_listener`: command "
                         "register_listener missing required key handler")

    def test_images(self):
        self.assertEqual(self.answer("new_size"), {"width": 2, "height": 1})
        for source in ("png", "jpeg", "ico", "raw", "path"):
            with self.subTest(source=source):
                self.assertIsInstance(self.answer(source), int)
        for sized in ("png", "jpeg", "ico", "raw"):
            with self.subTest(size=sized):
                self.assertEqual(self.answer(sized + "_size"), {"width": 2, "height": 2})

    def test_pixels_come_back_as_bytes(self):
        self.assertEqual(self.answer("new_rgba"), [255, 0, 0, 255, 0, 0, 255, 128])
        for lossless in ("png", "ico", "path"):
            with self.subTest(pixels=lossless):
                self.assertEqual(self.answer(lossless + "_rgba"), OPAQUE)
        jpeg = self.answer("jpeg_rgba")
        self.assertEqual(len(jpeg), 16)
        self.assertEqual(jpeg[3::4], [255] * 4)

    def test_image_rejections(self):
        missing = os.path.join(self.shell.home, "none.png")
        cases = [
            ("new_short", "the rgba data holds 3 bytes, but an image of 1 x 1 pixels needs 4"),
            ("garbage", "unsupported image format: expected PNG, JPEG or ICO data"),
            ("no_bytes", "invalid args `bytes` for command `from_bytes`: command from_bytes "
                         "missing required key bytes"),
            ("missing_path",
             "failed to read image file `%s`: No such file or directory" % missing),
            ("unknown_rid", "no resource with id 999999"),
        ]
        for name, error in cases:
            with self.subTest(name=name):
                self.assertEqual(self.rejection(name), error)

    def test_resources(self):
        rid = self.answer("new")
        self.assertIsNone(self.answer("close"))
        self.assertEqual(self.rejection("size_after_close"), "no resource with id %d" % rid)
        self.assertEqual(self.rejection("close_again"), "no resource with id %d" % rid)
        self.assertEqual(self.rejection("close_no_rid"),
                         "invalid args `rid` for command `close`: command close missing "
                         "required key rid")

    def test_menu_trees(self):
        ping, ident = self.answer("m_new_item")
        self.assertIsInstance(ping, int)
        self.assertEqual(ident, "ping")
        # An unnamed item gets an id of its own.
        separator_id = self.answer("m_new_predefined")[1]
        self.assertTrue(separator_id)
        for step in ("m_append", "m_prepend", "m_insert", "m_append_bar", "m_remove",
                     "m_set_text", "m_set_enabled", "m_set_checked", "m_set_accelerator",
                     "m_set_icon", "m_clear_icon", "m_help_menu", "m_windows_menu"):
            with self.subTest(step=step):
                self.assertIsNone(self.answer(step))
        items = self.answer("m_items")
        self.assertEqual([i[1:] for i in items],
                         [["pic", "Icon"], [separator_id, "Predefined"], ["inline", "MenuItem"],
                          ["ping", "MenuItem"], ["wrap", "Check"]])
        self.assertEqual(items[3][0], ping)
        self.assertEqual(self.answer("m_get"), items[4])
        self.assertIsNone(self.answer("m_get_missing"))
        self.assert_ref(self.answer("m_remove_at"), "inline", "MenuItem")
        self.assertEqual([i[1] for i in self.answer("m_items_after")], ["pic", "ping", "wrap"])
        self.assertEqual(self.rejection("m_remove_missing"),
                         "item `%s` is not in menu `tools`" % separator_id)

    def test_menu_item_state(self):
        cases = [
            ("m_text", "&Ping"),
            ("m_text_after", "P&ing"),
            ("m_is_enabled", True),
            ("m_is_enabled_after", False),
            ("m_is_checked", True),
            ("m_is_checked_after", False),
        ]
        for name, expected in cases:
            with self.subTest(name=name):
                self.assertEqual(self.answer(name), expected)

    def test_menu_bars(self):
        standard = self.answer("m_create_default")
        self.assertIsNone(self.answer("m_set_as_app_menu"))
        # Each window menu answers the one it replaced.
        self.assert_ref(self.answer("m_set_as_window_menu"), standard[1], "Menu")
        self.assert_ref(self.answer("m_set_as_window_menu_again"), "bar", "Menu")
        calls = self.reports["calls"]
        self.assertEqual(calls["innerWidth"], 1200)
        self.assertLess(calls["innerHeight"], 820)
        self.assertGreater(calls["innerHeight"], 700)

    def test_menu_rejections(self):
        cases = [
            ("m_bad_kind", "invalid args `kind` for command `new`: unknown menu kind `Button`, "
                           "expected one of Menu, MenuItem, Predefined, Submenu, Check or Icon"),
            ("m_no_text", "invalid args `text` for command `new`: command new missing required "
                          "key text"),
            ("m_popup_item", "command popup applies to Menu or Submenu, not to MenuItem"),
            ("m_popup_bad_at", "invalid args `at` for command `popup`: invalid type: integer `5`, "
                               "expected a map with x and y"),
            ("m_popup_no_window", "window `nope` not found"),
            ("m_window_missing", "window `nope` not found"),
            ("m_checked_on_item", "command is_checked applies to Check, not to MenuItem"),
            ("m_bad_accelerator", "invalid args `accelerator` for command `set_accelerator`: "
                                  "unknown key `Nope` in the accelerator `Ctrl+Nope`"),
            ("m_cycle", "submenu `tools` cannot be put inside itself"),
        ]
        for name, error in cases:
            with self.subTest(name=name):
                self.assertEqual(self.rejection(name), error)
        ping = self.answer("m_new_item")[0]
        self.assertEqual(self.rejection("m_wrong_kind"),
                         "resource %d is a MenuItem, not a Check" % ping)

    def test_shortcut_reaches_the_item_handler_and_the_app_listener(self):
        got = self.reports["shortcut"]["activations"]
        self.assertEqual(sorted(got), [["handler", "ping"], ["listener", "ping"]])

    def test_popup_item_chosen_with_the_keyboard(self):
        self.assertEqual(self.reports["popup"]["popup"], {"ok": True, "value": None})
        chosen = self.reports["chosen"]
        self.assertEqual(chosen["chosen"], ["toggle"])
        self.assertEqual(chosen["activations"], [["listener", "toggle"]])
        # Choosing the check item toggled it.
        self.assertEqual(chosen["checked"], {"ok": True, "value": True})

    def test_window_closes_normally_with_menus(self):
        self.assertEqual(self.status, 0)


class CallbacksOfALeftPage(unittest.TestCase):
    def test_menu_item_of_a_left_page_reaches_only_the_new_pages_listener(self):
        with Shell(shell_path("vorix_test_shell"),
                   env={"PANE_TEST_START": "menu_nav_first.html"}) as shell:
            shell.start()
            first = shell.next_report()["body"]
            self.assertNotIn("error", first)
            ready = shell.next_report()["body"]
            self.assertEqual(ready.get("phase"), "ready", ready)
            # The new page's callbacks have the ids the old page's item and listener had.
            self.assertEqual([ready["first"], ready["second"]], [first["item"], first["listener"]])
            tool("x11_keys", "Vorix", "ctrl+shift+g")
            chosen = shell.next_report()["body"]
            self.assertEqual(chosen.get("phase"), "chosen", chosen)
            self.assertEqual(chosen["stray"], [])
            self.assertEqual(chosen["heard"], ["go"])


if __name__ == "__main__":
    main()
