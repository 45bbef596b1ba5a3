/*
 * Builds menu nodes from JSON options, edits the trees they form and compares the results and
 * error texts. Nodes come from make_menu_node with a MenuFactory that supplies the command name
 * used in errors, the resource table, an id generator and the callback details stamped on new
 * nodes. Options can also point at nodes already in the table, so the tests register some first
 * and then check that the tree holds the same object. The last tests cover label conversion and
 * the default menu.
 */
#include "facilities/menu_model.hpp"

#include <gtest/gtest.h>

#include "pane/args.hpp"

namespace pane::detail {
namespace {

// The table and the id counter last for one test, since GoogleTest builds a new fixture for each,
// so generated ids start again from 1.
class Menus : public ::testing::Test {
 protected:
  // Callers get a new factory each time, but it refers to the fixture's table and counter, so ids
  // run on from one call to the next. The generator captures this and must not outlive the
  // fixture. The values 5, "main" and 2 come back as a node's handler, handler_webview and
  // handler_page.
  MenuFactory factory() {
    return MenuFactory{"new", table,  [this] { return "auto-" + std::to_string(++ids); },
                       5,     "main", 2};
  }
  MenuNodePtr make(MenuKind kind, const Json& options) {
    return make_menu_node(kind, options, factory());
  }
  // Wraps the node in a resource so that JSON options can refer to it by number. The node itself
  // stays shared with the caller, which lets tests compare pointers afterwards.
  ResourceId add(const MenuNodePtr& node) {
    return table.add(std::make_shared<MenuResource>(node));
  }
  // The error text of making a node from these options.
  std::string error_of(MenuKind kind, const Json& options) {
    try {
      // The node is thrown away, because only the exception matters here. Options that are
      // accepted by mistake give "(accepted)", which then shows up as a text mismatch in the table
      // of cases.
      make(kind, options);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(accepted)";
  }

  ResourceTable table;
  int ids = 0;
};

TEST_F(Menus, KindNamesRoundTrip) {
  for (MenuKind k : {MenuKind::Menu, MenuKind::MenuItem, MenuKind::Predefined, MenuKind::Submenu,
                     MenuKind::Check, MenuKind::Icon})
    EXPECT_EQ(menu_kind_from_name(menu_kind_name(k)), k);
  // Names are matched with their case, so "menu" is refused although "Menu" is a kind. Unknown and
  // empty names give an empty optional, not an exception.
  EXPECT_FALSE(menu_kind_from_name("menu").has_value());
  EXPECT_FALSE(menu_kind_from_name("").has_value());
}

TEST_F(Menus, NodesTakeTheirOptions) {
  auto item = make(
      MenuKind::MenuItem,
      Json{{"id", "save"}, {"text", "&Save"}, {"enabled", false}, {"accelerator", "CmdOrCtrl+S"}});
  EXPECT_EQ(item->id, "save");
  EXPECT_EQ(item->text, "&Save");
  EXPECT_FALSE(item->enabled);
  ASSERT_TRUE(item->accelerator.has_value());
  // The key is stored in lower case even though the accelerator was written with a capital S.
  EXPECT_EQ(item->accelerator->key, "s");
  EXPECT_EQ(item->handler, 5U);
  EXPECT_EQ(item->handler_webview, "main");
  EXPECT_EQ(item->handler_page, 2U);

  auto check = make(MenuKind::Check, Json{{"text", "Wrap"}, {"checked", true}});
  EXPECT_TRUE(check->checked);
  EXPECT_TRUE(check->enabled);
  // The node named "save" drew nothing from the generator, so the first unnamed node still gets
  // number 1.
  EXPECT_EQ(check->id, "auto-1");  // unnamed nodes get generated ids

  auto image = std::make_shared<ImageResource>(make_image(1, 1, {1, 2, 3, 4}));
  const ResourceId image_rid = table.add(image);
  auto icon = make(MenuKind::Icon, Json{{"text", "Open"}, {"icon", image_rid}});
  // Pointer equality shows that the node shares the registered image and does not hold a copy of
  // it.
  EXPECT_EQ(icon->icon, image);

  auto separator = make(MenuKind::Predefined, Json{{"item", "Separator"}});
  EXPECT_EQ(separator->predefined, PredefinedItem::Separator);
  // Only the item name is given, so the label and the accelerator checked below must be defaults
  // of the predefined item.
  auto copy = make(MenuKind::Predefined, Json{{"item", "Copy"}});
  EXPECT_EQ(copy->text, "Copy");
  ASSERT_TRUE(copy->accelerator.has_value());
  EXPECT_TRUE(copy->accelerator->control);
  // About is the one predefined item that may be written as an object: a single key whose value
  // holds the metadata. An explicit text sits beside `item`, not inside it.
  auto about = make(MenuKind::Predefined,
                    Json{{"item", {{"About", {{"name", "Vorix"}, {"authors", {"a", "b"}}}}}},
                         {"text", "About Vorix"}});
  ASSERT_TRUE(about->about.has_value());
  EXPECT_EQ(about->about->name, "Vorix");
  EXPECT_EQ(about->about->authors, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(about->text, "About Vorix");

  // A default Json is null, which a Menu accepts as having no options: it ends up with no items
  // and a generated id.
  auto menu = make(MenuKind::Menu, Json());
  EXPECT_TRUE(menu->items.empty());
  EXPECT_FALSE(menu->id.empty());
}

TEST_F(Menus, NestedItemsAreMadeOrReferenced) {
  // This node is registered before the menu is built, so the options below can name it by its
  // resource id.
  auto existing = make(MenuKind::Check, Json{{"id", "wrap"}, {"text", "Wrap"}});
  const ResourceId rid = add(existing);
  const Json file = {{"text", "File"},
                     {"items", Json::array({Json{{"text", "Open"}}, Json{{"item", "Quit"}}})}};
  // The five entries cover the ways to give an item: an object with nested items, one whose kind
  // follows from its keys, one with an explicit kind, a [rid, kind] pair and a bare rid.
  auto menu = make(MenuKind::Menu,
                   Json{{"items", Json::array({file, Json{{"text", "Bold"}, {"checked", false}},
                                               Json{{"kind", "Icon"}, {"text", "Pic"}},
                                               Json::array({rid, "Check"}), rid})}});
  ASSERT_EQ(menu->items.size(), 5U);
  // Without a `kind` key the other keys decide: `items` makes a Submenu, `item` a Predefined,
  // `checked` a Check, and text alone a MenuItem.
  EXPECT_EQ(menu->items[0]->kind, MenuKind::Submenu);
  ASSERT_EQ(menu->items[0]->items.size(), 2U);
  EXPECT_EQ(menu->items[0]->items[0]->kind, MenuKind::MenuItem);
  EXPECT_EQ(menu->items[0]->items[1]->kind, MenuKind::Predefined);
  EXPECT_EQ(menu->items[1]->kind, MenuKind::Check);
  EXPECT_EQ(menu->items[2]->kind, MenuKind::Icon);
  // A reference puts the registered node itself in the tree. Naming it twice in one list is
  // accepted, and both places then hold the same pointer.
  EXPECT_EQ(menu->items[3], existing);
  EXPECT_EQ(menu->items[4], existing);
  EXPECT_EQ(find_menu_item(*menu, "wrap"), existing);
  // The search goes down into submenus: "Open" lies one level below the menu and is found by its
  // generated id.
  EXPECT_EQ(find_menu_item(*menu, menu->items[0]->items[0]->id), menu->items[0]->items[0]);
  EXPECT_EQ(find_menu_item(*menu, "absent"), nullptr);

  // A single reference or a single options object is one item.
  EXPECT_EQ(menu_items_from(Json::array({rid, "Check"}), factory()).size(), 1U);
  EXPECT_EQ(menu_items_from(Json{{"text", "x"}}, factory()).size(), 1U);
  // Null means no items and is not an error.
  EXPECT_TRUE(menu_items_from(Json(), factory()).empty());
}

TEST_F(Menus, BadOptionsAreNamed) {
  // Both ids belong to existing resources of a kind that some cases do not want, so those cases
  // reach the kind check and do not stop at a failed lookup.
  auto image = table.add(std::make_shared<ImageResource>(make_image(1, 1, {0, 0, 0, 0})));
  auto check = add(make(MenuKind::Check, Json{{"text", "c"}}));
  struct Case {
    MenuKind kind;
    Json options;
    std::string error;
  };
  // Problems with an argument carry the command name given to the factory, here `new`, and the key
  // at fault. Lookup and kind errors about a resource have no such prefix. The texts are compared
  // in full, so any change of wording has to be made here too.
  const Case cases[] = {
      {MenuKind::MenuItem, Json::object(),
       "invalid args `text` for command `new`: command new missing required key text"},
      {MenuKind::MenuItem, Json{{"text", 1}},
       "invalid args `text` for command `new`: invalid type: integer `1`, expected a borrowed "
       "string"},
      {MenuKind::MenuItem, Json("x"),
       "invalid args `options` for command `new`: invalid type: string \"x\", expected a map"},
      {MenuKind::MenuItem, Json{{"text", "a"}, {"accelerator", "Ctrl+Nope"}},
       "invalid args `accelerator` for command `new`: unknown key `Nope` in the accelerator "
       "`Ctrl+Nope`"},
      {MenuKind::Check, Json{{"text", "a"}, {"checked", "yes"}},
       "invalid args `checked` for command `new`: invalid type: string \"yes\", expected a "
       "boolean"},
      {MenuKind::Icon, Json{{"text", "a"}, {"icon", 9999}}, "no resource with id 9999"},
      {MenuKind::Icon, Json{{"text", "a"}, {"icon", check}},
       "resource " + std::to_string(check) + " is a Check, not an Image"},
      {MenuKind::Predefined, Json::object(),
       "invalid args `item` for command `new`: command new missing required key item"},
      {MenuKind::Predefined, Json{{"item", "Teleport"}},
       "invalid args `item` for command `new`: unknown predefined item `Teleport`, expected one "
       "of Separator, Copy, Cut, Paste, SelectAll, Undo, Redo, Minimize, Maximize, Fullscreen, "
       "Hide, HideOthers, ShowAll, CloseWindow, Quit, About, Services, BringAllToFront"},
      {MenuKind::Predefined, Json{{"item", {{"Copy", nullptr}}}},
       "invalid args `item` for command `new`: only About takes metadata"},
      {MenuKind::Predefined, Json{{"item", 3}},
       "invalid args `item` for command `new`: invalid type: integer `3`, expected a predefined "
       "item name"},
      {MenuKind::Menu, Json{{"items", Json::array({Json{{"kind", "Menu"}}})}},
       "a Menu cannot be an item of another menu; use a Submenu"},
      {MenuKind::Menu, Json{{"items", Json::array({image})}},
       "resource " + std::to_string(image) + " is an Image, not a menu item"},
      {MenuKind::Menu, Json{{"items", Json::array({Json::array({check, "Icon"})})}},
       "resource " + std::to_string(check) + " is a Check, not an Icon"},
      {MenuKind::Menu, Json{{"items", Json::array({Json::array({check, "Gadget"})})}},
       "invalid args `items` for command `new`: unknown menu kind `Gadget`"},
      {MenuKind::Menu, Json{{"items", Json::array({true})}},
       "invalid args `items` for command `new`: invalid type: boolean `true`, expected a "
       "resource id or [rid, kind]"},
      {MenuKind::Menu, Json{{"items", Json::array({Json{{"kind", 4}}})}},
       "invalid args `kind` for command `new`: invalid type: integer `4`, expected a menu kind"},
  };
  // The options are printed on failure because the loop gives no other sign of which case went
  // wrong.
  for (const Case& c : cases) EXPECT_EQ(error_of(c.kind, c.options), c.error) << c.options.dump();
}

TEST_F(Menus, TreeChangesKeepTheTreeSound) {
  auto menu = make(MenuKind::Menu, Json());
  auto sub = make(MenuKind::Submenu, Json{{"id", "sub"}, {"text", "Sub"}});
  auto inner = make(MenuKind::Submenu, Json{{"id", "inner"}, {"text", "Inner"}});
  auto a = make(MenuKind::MenuItem, Json{{"id", "a"}, {"text", "A"}});
  auto b = make(MenuKind::MenuItem, Json{{"id", "b"}, {"text", "B"}});

  // The submenu is attached while still empty. Nodes are shared, so what is inserted into it later
  // is visible from the menu as well.
  insert_menu_items(*menu, 0, std::vector{sub});
  insert_menu_items(*sub, 0, std::vector{a, b});
  // Inserting at 1 pushes the later items back: [a, b] becomes [a, inner, b].
  insert_menu_items(*sub, 1, std::vector{inner});
  ASSERT_EQ(sub->items.size(), 3U);
  EXPECT_EQ(sub->items[1], inner);
  EXPECT_TRUE(menu_contains(*menu, *inner));
  // Containment runs downwards only, from a holder to what lies below it.
  EXPECT_FALSE(menu_contains(*inner, *menu));

  // Each pair is a target and the item it must refuse. Accepting either of the first two would
  // make a cycle, and a walk down the tree would then never end.
  const std::pair<MenuNodePtr, MenuNodePtr> refused[] = {
      {sub, sub},     // itself
      {inner, sub},   // its own parent
      {inner, menu},  // a Menu is never an item
      {a, b},         // plain items hold nothing
  };
  for (const auto& [target, item] : refused) {
    EXPECT_THROW(insert_menu_items(*target, 0, std::vector{item}), std::invalid_argument)
        << item->id << " into " << target->id;
  }
  // The submenu holds three items, so position 4 lies beyond even the place just after the last
  // one.
  EXPECT_THROW(insert_menu_items(*sub, 4, std::vector{a}), std::invalid_argument);
  // A refused batch changes nothing.
  EXPECT_THROW(insert_menu_items(*inner, 0, std::vector{a, sub}), std::invalid_argument);
  // `a` comes first in the batch and is fine by itself, while `sub` would close a cycle. An empty
  // result shows that nothing is added until the whole batch has been accepted.
  EXPECT_TRUE(inner->items.empty());

  EXPECT_TRUE(remove_menu_item(*sub, *a));
  EXPECT_FALSE(remove_menu_item(*sub, *a));
  // Removing past the end answers null, whereas inserting past the end throws.
  EXPECT_EQ(remove_menu_item_at(*sub, 5), nullptr);
  // With `a` gone the submenu is [inner, b], so index 1 is now b.
  EXPECT_EQ(remove_menu_item_at(*sub, 1), b);
  ASSERT_EQ(sub->items.size(), 1U);
  EXPECT_EQ(sub->items[0], inner);
}

TEST_F(Menus, MnemonicLabels) {
  // A single & marks the mnemonic and becomes _, a double && is a literal &, and a literal _ is
  // doubled so that it is not read as a mnemonic. An & with nothing after it stays. In "&&&x" the
  // first two give & and the third marks x, hence "&_x".
  const std::pair<const char*, const char*> cases[] = {
      {"&File", "_File"},
      {"Save &As", "Save _As"},
      {"Fish && Chips", "Fish & Chips"},
      {"snake_case", "snake__case"},
      {"trailing&", "trailing&"},
      {"", ""},
      {"&&&x", "&_x"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(mnemonic_label(text), expected) << text;
}

TEST_F(Menus, DefaultMenuHasTheUsualSubmenus) {
  auto menu = make_default_menu(factory(), "Vorix");
  ASSERT_EQ(menu->kind, MenuKind::Menu);
  std::vector<std::string> texts;
  for (const auto& item : menu->items) {
    EXPECT_EQ(item->kind, MenuKind::Submenu);
    EXPECT_FALSE(item->items.empty());
    texts.push_back(item->text);
  }
  // Order matters as well as content, since the checks below reach into the submenus by position.
  EXPECT_EQ(texts, (std::vector<std::string>{"&File", "&Edit", "&View", "&Window", "&Help"}));
  auto quit = menu->items[0]->items[1];
  EXPECT_EQ(quit->predefined, PredefinedItem::Quit);
  EXPECT_EQ(menu->items[4]->items[0]->text, "&About Vorix");
}

}  // namespace
}  // namespace pane::detail
