/*
 * Feeds hand-built menus to kept_menu_entries and compares what survives as short readable lists.
 * A menu goes in as an array of actions and separators, names() turns the returned indices into
 * text with "|" for a separator, and the expectations spell out the whole result, so a lost, extra
 * or misplaced entry fails alike. The rules covered are the link menu with and without developer
 * tools, the history items, and the placing of separators.
 */
#include "chat/context_menu.hpp"

#include <gtest/gtest.h>

namespace pane {
namespace {

constexpr MenuEntry item(WebKitContextMenuAction a) { return MenuEntry{a, false}; }
constexpr MenuEntry kSeparator{WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, true};

std::vector<std::string> names(std::span<const MenuEntry> entries, MenuState state) {
  std::vector<std::string> out;
  for (std::size_t i : kept_menu_entries(entries, state))
    out.push_back(entries[i].separator ? "|" : menu_action_name(entries[i].action));
  return out;
}

TEST(ContextMenu, LinkMenuKeepsDownloadAndCopyOnly) {
  const MenuEntry link[] = {item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK),
                            item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW),
                            item(WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK),
                            item(WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD),
                            kSeparator,
                            item(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT)};
  // Without developer tools the separator goes too, since nothing kept follows it; with them it
  // returns to divide the link items from the inspector.
  EXPECT_EQ(names(link, {}), (std::vector<std::string>{"download-link", "copy-link"}));
  EXPECT_EQ(names(link, {.devtools = true}),
            (std::vector<std::string>{"download-link", "copy-link", "|", "inspect-element"}));
}

TEST(ContextMenu, BackAndForwardOnlyWithSomewhereToGo) {
  const MenuEntry page[] = {
      item(WEBKIT_CONTEXT_MENU_ACTION_GO_BACK), item(WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD),
      item(WEBKIT_CONTEXT_MENU_ACTION_STOP), item(WEBKIT_CONTEXT_MENU_ACTION_RELOAD)};
  EXPECT_EQ(names(page, {}), (std::vector<std::string>{"reload"}));
  EXPECT_EQ(names(page, {.can_go_back = true}), (std::vector<std::string>{"back", "reload"}));
  EXPECT_EQ(names(page, {.can_go_forward = true}), (std::vector<std::string>{"forward", "reload"}));
}

TEST(ContextMenu, SpellingSuggestionsAndEditingStayWithoutStraySeparators) {
  // The separators at index 0 and 13 stand at the ends and vanish. Dropping the entry at 4 leaves
  // three separators, 3, 5 and 6, between the guesses and Cut, and these must collapse into one.
  const MenuEntry editable[] = {
      kSeparator,
      item(WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS),
      item(WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS),
      kSeparator,
      item(WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND),
      kSeparator,
      kSeparator,
      item(WEBKIT_CONTEXT_MENU_ACTION_CUT),
      item(WEBKIT_CONTEXT_MENU_ACTION_COPY),
      item(WEBKIT_CONTEXT_MENU_ACTION_PASTE),
      kSeparator,
      item(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL),
      item(WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI),
      kSeparator,
  };
  EXPECT_EQ(names(editable, {}),
            (std::vector<std::string>{"spelling-guess", "spelling-guess", "|", "cut", "copy",
                                      "paste", "|", "select-all",
                                      std::to_string(WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI)}));
  // With both items dropped, the separator has no group on either side and must go as well.
  const MenuEntry nothing_left[] = {item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK), kSeparator,
                                    item(WEBKIT_CONTEXT_MENU_ACTION_STOP)};
  EXPECT_TRUE(kept_menu_entries(nothing_left, {}).empty());
}

}  // namespace
}  // namespace pane
