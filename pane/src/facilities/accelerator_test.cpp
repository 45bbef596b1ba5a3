/*
 * Checks parse_accelerator with two tables: texts that must parse to an exact Accelerator, and
 * texts that must throw std::invalid_argument with an exact message. Accepted key names are also
 * looked up in GDK, which ties the parser's tables to keysyms the toolkit recognises.
 */
#include "facilities/accelerator.hpp"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

namespace pane::detail {
namespace {

// The key comes first here so that cases can leave out trailing false flags. Accelerator is an
// aggregate with the key last, so the four flags must be passed in its declaration order.
Accelerator keys(std::string key, bool control = false, bool shift = false, bool alt = false,
                 bool super = false) {
  return Accelerator{control, shift, alt, super, std::move(key)};
}

TEST(Accelerators, ParseModifiersAndKeys) {
  struct Case {
    const char* text;
    Accelerator expected;
  };
  // The plus key appears in three spellings, `Ctrl++`, a lone `+` and `Ctrl+Plus`, which between
  // them cover the splitter's special case and the named-key table.
  const Case cases[] = {
      {"CmdOrCtrl+Shift+S", keys("s", true, true)},
      {"ctrl+q", keys("q", true)},
      {"Control+Alt+Delete", keys("Delete", true, false, true)},
      {"Alt+F4", keys("F4", false, false, true)},
      {"F24", keys("F24")},
      {"Super+Space", keys("space", false, false, false, true)},
      {"Meta+Enter", keys("Return", false, false, false, true)},
      {"Option+ArrowUp", keys("Up", false, false, true)},
      {"Shift+PageDown", keys("Page_Down", false, true)},
      {"Ctrl+=", keys("equal", true)},
      {"Ctrl++", keys("plus", true)},
      {"+", keys("plus")},
      {"Ctrl+Plus", keys("plus", true)},
      {"Ctrl+,", keys("comma", true)},
      {"CommandOrControl+KeyK", keys("k", true)},
      {"Ctrl+Digit7", keys("7", true)},
      {"Ctrl + Shift + X", keys("x", true, true)},
      {"Esc", keys("Escape")},
      {"Shift+Tab", keys("Tab", false, true)},
      {"Cmd+Backquote", keys("grave", true)},
  };
  for (const Case& c : cases) {
    Accelerator got = parse_accelerator(c.text);
    EXPECT_EQ(got, c.expected) << c.text << " gave key " << got.key;
    // Every key name the parser produces is one the toolkit knows.
    EXPECT_NE(gdk_keyval_from_name(got.key.c_str()), static_cast<guint>(GDK_KEY_VoidSymbol))
        << got.key;
  }
}

TEST(Accelerators, FaultsAreNamed) {
  struct Case {
    const char* text;
    const char* error;
  };
  // F0 and F25 lie just outside the accepted range of 1 to 24. The accented letter takes two bytes
  // in UTF-8, so it misses the single-byte branch and is reported whole. `Hyper` is no known
  // modifier, so it is looked up as a key and fails there.
  const Case cases[] = {
      {"", "an accelerator must not be empty"},
      {"Ctrl+", "the accelerator `Ctrl+` has an empty part"},
      {"Ctrl+Shift", "the accelerator `Ctrl+Shift` names no key"},
      {"Ctrl+A+B", "the accelerator `Ctrl+A+B` names more than one key"},
      {"A+Ctrl", "the accelerator `A+Ctrl` names a modifier after its key"},
      {"Ctrl+Banana", "unknown key `Banana` in the accelerator `Ctrl+Banana`"},
      {"F0", "unknown key `F0` in the accelerator `F0`"},
      {"F25", "unknown key `F25` in the accelerator `F25`"},
      {"Ctrl+é", "unknown key `é` in the accelerator `Ctrl+é`"},
      {"Hyper+K", "unknown key `Hyper` in the accelerator `Hyper+K`"},
  };
  for (const Case& c : cases) {
    try {
      parse_accelerator(c.text);
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test.
      ADD_FAILURE() << c.text << " was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

}  // namespace
}  // namespace pane::detail
