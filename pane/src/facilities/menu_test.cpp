/*
 * Sends JSON commands to the menu facility through a fake app and checks the answers, the trees
 * and the GTK menu bars that result. Creating a node answers [rid, id]: tests pass the first
 * element to later commands and compare the second. MenuBars builds on the MenuCommands helpers,
 * adds test windows and requires the toolkit to be ready. Choosing an item is followed through to
 * the scripts that the fake app records for each web view.
 */
#include "facilities/menu.hpp"

#include <gtest/gtest.h>

#include "facilities/app.hpp"
#include "facilities/catalogue_check.hpp"
#include "facilities/facility_fixture.hpp"
#include "facilities/image.hpp"
#include "facilities/menu_model.hpp"
#include "facilities/page_callbacks.hpp"
#include "facilities/test_windows.hpp"

// Menu commands that change and read trees, and menu bars shown in windows that are never
// mapped; pop-ups need a shown window and are covered by the engine tests.
namespace pane::detail {
namespace {

class MenuCommands : public ::testing::Test {
 protected:
  // Gives back the answer without judging it, so this is the helper for commands that are expected
  // to fail. Use ok for those that must succeed.
  testing::Answer run(const std::string& command, Body body) {
    return testing::call(*facility, app, command, std::move(body));
  }
  // Runs a command that must succeed and answers its JSON.
  Json ok(const std::string& command, Json body) {
    testing::Answer a = run(command, std::move(body));
    // This check does not stop the test, so the answer is still read afterwards. The command and
    // its error are printed because the failure is reported here and not at the calling line.
    EXPECT_TRUE(a.ok) << command << ": " << a.error();
    return a.json();
  }
  // [rid, id] of a new node.
  Json make(const char* kind, Json options, std::optional<std::uint32_t> handler = {}) {
    Json body = {{"kind", kind}, {"options", std::move(options)}};
    // Without a handler the key is left out altogether, so the command sees a missing value and
    // not a null.
    if (handler) body["handler"] = *handler;
    return ok("new", body);
  }

  // Members are destroyed in reverse order, so the facility goes before the app that its commands
  // were run against.
  testing::FakeApp app;
  std::unique_ptr<Facility> facility = make_menu_facility();
};

TEST_F(MenuCommands, BuildEditAndReadATree) {
  const Json menu = make("Menu", Json{{"id", "root"}});
  ASSERT_EQ(menu.size(), 2U);
  EXPECT_EQ(menu[1], "root");
  const Json rid = menu[0];

  const Json open = make("MenuItem", Json{{"id", "open"}, {"text", "Open"}}, 4);
  const Json wrap = make("Check", Json{{"id", "wrap"}, {"text", "Wrap"}});
  // Existing nodes are named by bare resource ids in an array. The later edits leave out `kind`,
  // which shows that it is optional.
  ok("append", Json{{"rid", rid}, {"kind", "Menu"}, {"items", Json::array({open[0], wrap[0]})}});
  // A single options object creates its node on the spot, with no earlier `new` command.
  ok("prepend", Json{{"rid", rid}, {"items", Json{{"id", "first"}, {"text", "First"}}}});
  // The position counts the items present now: in [first, open, wrap] position 1 places the
  // separator between first and open.
  ok("insert",
     Json{{"rid", rid}, {"position", 1}, {"items", Json{{"item", "Separator"}, {"id", "sep"}}}});

  const Json listed = ok("items", Json{{"rid", rid}});
  ASSERT_EQ(listed.size(), 4U);
  std::vector<std::string> ids, kinds;
  for (const Json& item : listed) {
    // A listed item is [rid, id, kind], one element longer than the answer to `new`.
    ASSERT_EQ(item.size(), 3U);
    ids.push_back(item[1]);
    kinds.push_back(item[2]);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"first", "sep", "open", "wrap"}));
  EXPECT_EQ(kinds, (std::vector<std::string>{"MenuItem", "Predefined", "MenuItem", "Check"}));
  // Items made through `new` keep their resource ids.
  EXPECT_EQ(listed[2][0], open[0]);
  // `get` answers the same triple as `items`, and null when no item has the id.
  EXPECT_EQ(ok("get", Json{{"rid", rid}, {"id", "wrap"}}), listed[3]);
  EXPECT_TRUE(ok("get", Json{{"rid", rid}, {"id", "nope"}}).is_null());

  // Taking the separator out of [first, sep, open, wrap] leaves three items. A position past the
  // end answers null and is not an error.
  EXPECT_EQ(ok("remove_at", Json{{"rid", rid}, {"position", 1}})[1], "sep");
  EXPECT_TRUE(ok("remove_at", Json{{"rid", rid}, {"position", 9}}).is_null());
  ok("remove", Json{{"rid", rid}, {"item", Json::array({open[0], "MenuItem"})}});
  EXPECT_EQ(ok("items", Json{{"rid", rid}}).size(), 2U);
  // The removed item's resource id still resolves, so the refusal comes from the membership check
  // and can name both nodes by their ids.
  auto again = run("remove", Json{{"rid", rid}, {"item", open[0]}});
  EXPECT_EQ(again.error(), "item `open` is not in menu `root`");
}

TEST_F(MenuCommands, ItemStateReadsBackWhatWasSet) {
  const Json check = make("Check", Json{{"text", "Wrap"}, {"checked", true}});
  const Json rid = check[0];
  EXPECT_EQ(ok("text", Json{{"rid", rid}}), "Wrap");
  // The setters are followed by a read through a separate command, so the new value must have been
  // stored in the node and not merely accepted.
  ok("set_text", Json{{"rid", rid}, {"text", "Wrap &lines"}});
  EXPECT_EQ(ok("text", Json{{"rid", rid}}), "Wrap &lines");
  EXPECT_EQ(ok("is_checked", Json{{"rid", rid}}), true);
  ok("set_checked", Json{{"rid", rid}, {"checked", false}});
  EXPECT_EQ(ok("is_checked", Json{{"rid", rid}}), false);
  EXPECT_EQ(ok("is_enabled", Json{{"rid", rid}}), true);
  ok("set_enabled", Json{{"rid", rid}, {"enabled", false}});
  EXPECT_EQ(ok("is_enabled", Json{{"rid", rid}}), false);
  ok("set_accelerator", Json{{"rid", rid}, {"accelerator", "Ctrl+L"}});
  // Null is accepted in place of an accelerator string, as it is for an icon further down.
  ok("set_accelerator", Json{{"rid", rid}, {"accelerator", nullptr}});

  // The image goes straight into the app's resource table, the same one the commands look in, so
  // its id can be passed like any other.
  const Json image = Json(
      resource_table(app).add(std::make_shared<ImageResource>(make_image(1, 1, {1, 2, 3, 4}))));
  const Json icon = make("Icon", Json{{"text", "Pic"}});
  ok("set_icon", Json{{"rid", icon[0]}, {"icon", image}});
  ok("set_icon", Json{{"rid", icon[0]}, {"icon", nullptr}});

  // Closing the item's id does not take it out of a menu; listing hands out a fresh id.
  const Json menu = make("Menu", Json{{"items", Json::array({rid})}});
  resource_table(app).close(rid.get<ResourceId>());
  const Json listed = ok("items", Json{{"rid", menu[0]}});
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_NE(listed[0][0], rid);
  // The label set earlier comes back, not the original "Wrap", so the fresh id leads to the same
  // node with its changes intact.
  EXPECT_EQ(ok("text", Json{{"rid", listed[0][0]}}), "Wrap &lines");
}

TEST_F(MenuCommands, OtherSystemsMenusAreNoOps) {
  const Json sub = make("Submenu", Json{{"text", "Window"}});
  // These commands are still accepted for a Submenu and answer null, so a page can call them
  // without knowing which system it runs on.
  for (const char* command : {"set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp"})
    EXPECT_TRUE(ok(command, Json{{"rid", sub[0]}}).is_null()) << command;
}

TEST_F(MenuCommands, DefaultMenuIsAMenuOfSubmenus) {
  const Json menu = ok("create_default", Json::object());
  const Json items = ok("items", Json{{"rid", menu[0]}});
  ASSERT_EQ(items.size(), 5U);
  for (const Json& item : items) EXPECT_EQ(item[2], "Submenu");
  // The entries have resource ids that later commands can use, although the test never made these
  // nodes with `new`.
  EXPECT_EQ(ok("text", Json{{"rid", items[0][0]}}), "&File");
}

TEST_F(MenuCommands, WrongTargetsAndArgumentsAreRejected) {
  // The menu gets a generated id, so the expected text for the bad position has to be put together
  // from the answer instead of being written out.
  const Json menu = make("Menu", Json::object());
  const Json item = make("MenuItem", Json{{"text", "A"}});
  const Json image = Json(
      resource_table(app).add(std::make_shared<ImageResource>(make_image(1, 1, {1, 2, 3, 4}))));
  struct Case {
    const char* command;
    // A Body can carry JSON or raw bytes. The last case sends bytes to show that a command looking
    // for a key reports the payload type.
    Body body;
    std::string error;
  };
  // All cases share one menu and one item, so a refused command must leave them as they were. The
  // bad insert shows this: it expects the menu to hold 0 items after two refused appends. Kind
  // errors list the kinds that the command does take.
  const Case cases[] = {
      {"new", Json{{"options", Json::object()}},
       "invalid args `kind` for command `new`: command new missing required key kind"},
      {"new", Json{{"kind", "Button"}},
       "invalid args `kind` for command `new`: unknown menu kind `Button`, expected one of Menu, "
       "MenuItem, Predefined, Submenu, Check or Icon"},
      {"new", Json{{"kind", "MenuItem"}, {"options", Json{{"text", "a"}}}, {"handler", -3}},
       "invalid args `handler` for command `new`: invalid value: integer `-3`, expected u32"},
      {"items", Json::object(),
       "invalid args `rid` for command `items`: command items missing required key rid"},
      {"items", Json{{"rid", 777}}, "no resource with id 777"},
      {"items", Json{{"rid", image}}, "resource " + image.dump() + " is an Image, not a menu item"},
      {"items", Json{{"rid", item[0]}},
       "command items applies to Menu or Submenu, not to MenuItem"},
      {"is_checked", Json{{"rid", item[0]}},
       "command is_checked applies to Check, not to MenuItem"},
      {"text", Json{{"rid", menu[0]}},
       "command text applies to MenuItem, Predefined, Submenu, Check or Icon, not to Menu"},
      {"set_icon", Json{{"rid", item[0]}, {"icon", image}},
       "command set_icon applies to Icon, not to MenuItem"},
      {"set_as_help_menu_for_nsapp", Json{{"rid", menu[0]}},
       "command set_as_help_menu_for_nsapp applies to Submenu, not to Menu"},
      {"text", Json{{"rid", item[0]}, {"kind", "Check"}},
       "resource " + item[0].dump() + " is a MenuItem, not a Check"},
      {"text", Json{{"rid", item[0]}, {"kind", "Thing"}}, "unknown menu kind `Thing`"},
      {"set_text", Json{{"rid", item[0]}},
       "invalid args `text` for command `set_text`: command set_text missing required key text"},
      {"set_enabled", Json{{"rid", item[0]}, {"enabled", 1}},
       "invalid args `enabled` for command `set_enabled`: invalid type: integer `1`, expected a "
       "boolean"},
      {"set_accelerator", Json{{"rid", item[0]}, {"accelerator", "Ctrl+"}},
       "invalid args `accelerator` for command `set_accelerator`: the accelerator `Ctrl+` has an "
       "empty part"},
      {"append", Json{{"rid", menu[0]}},
       "invalid args `items` for command `append`: command append missing required key items"},
      {"append", Json{{"rid", menu[0]}, {"items", menu[0]}},
       "a Menu cannot be an item of another menu; use a Submenu"},
      {"insert", Json{{"rid", menu[0]}, {"position", 3}, {"items", item[0]}},
       "position 3 is past the end of menu `" + menu[1].get<std::string>() +
           "`, which holds 0 items"},
      {"insert", Json{{"rid", menu[0]}, {"items", item[0]}},
       "invalid args `position` for command `insert`: command insert missing required key "
       "position"},
      {"get", Json{{"rid", menu[0]}},
       "invalid args `id` for command `get`: command get missing required key id"},
      {"remove", Json{{"rid", menu[0]}, {"item", "x"}},
       "invalid args `item` for command `remove`: invalid type: string \"x\", expected a "
       "resource id or [rid, kind]"},
      {"text", Bytes{1},
       "invalid args `rid` for command `text`: command text expected a value for key rid but the "
       "IPC call used a bytes payload"},
  };
  for (const Case& c : cases) {
    auto answer = run(c.command, c.body);
    // Being answered and being ok are separate: a refused command must still reply, or its caller
    // would be left waiting.
    EXPECT_TRUE(answer.answered) << c.command;
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.error(), c.error);
  }
}

// Tests of this class look at real GTK widgets, so a command's effect is read from the window and
// not only from its answer.
class MenuBars : public MenuCommands {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no window is created when the
  // toolkit is not ready.
  void SetUp() override { ASSERT_TRUE(testing::toolkit_ready()) << testing::kNeedsDisplay; }

  // The items of the window's menu bar, or nothing when it has none.
  static std::vector<GtkMenuItem*> bar_items(const WindowHandle& w) {
    std::vector<GtkMenuItem*> items;
    // The bar is looked for as the first child of a box that fills the window. Any other layout
    // counts as having no bar and gives an empty result.
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(w.window));
    if (box == nullptr || !GTK_IS_BOX(box)) return items;
    // GTK returns a new list that the caller must free, while the widgets in it still belong to
    // the container. The bar's pointer is therefore taken before the list is freed. An empty list
    // is a null pointer, so it is tested before its data is read.
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    GtkWidget* bar =
        children && GTK_IS_MENU_BAR(children->data) ? GTK_WIDGET(children->data) : nullptr;
    g_list_free(children);
    if (bar == nullptr) return items;
    children = gtk_container_get_children(GTK_CONTAINER(bar));
    for (GList* c = children; c != nullptr; c = c->next) items.push_back(GTK_MENU_ITEM(c->data));
    g_list_free(children);
    return items;
  }
  static std::vector<std::string> bar_labels(const WindowHandle& w) {
    std::vector<std::string> labels;
    for (GtkMenuItem* item : bar_items(w)) labels.emplace_back(gtk_menu_item_get_label(item));
    return labels;
  }
  // A menu of plain items, the first calling back `handler` in the page that made it.
  Json menu_of(std::initializer_list<const char*> texts, std::uint32_t handler) {
    Json items = Json::array();
    bool first = true;
    for (const char* text : texts) {
      std::optional<std::uint32_t> callback;
      // Only the first item gets the handler, so one menu offers both an item with a callback and
      // items without one.
      if (first) callback = handler;
      first = false;
      items.push_back(make("MenuItem", Json{{"id", text}, {"text", text}}, callback)[0]);
    }
    return make("Menu", Json{{"items", items}});
  }

  // Base class members are built first and destroyed last, so the app outlives the windows that
  // refer to it.
  testing::TestWindows windows{app};
};

TEST_F(MenuBars, AWindowMenuIsShownAndReplaced) {
  WindowHandle& main = windows.add("main", true);
  WindowHandle& side = windows.add("side");
  const Json first = menu_of({"Open", "Save"}, 1);
  // No window is named, and the bar appears in `main` alone. The answer is null because there was
  // no earlier menu to hand back.
  EXPECT_TRUE(ok("set_as_window_menu", Json{{"rid", first[0]}}).is_null());
  EXPECT_EQ(bar_labels(main), (std::vector<std::string>{"Open", "Save"}));
  EXPECT_TRUE(bar_labels(side).empty());

  const Json second = menu_of({"Quit"}, 2);
  const Json replaced = ok("set_as_window_menu", Json{{"rid", second[0]}, {"window", "main"}});
  // Setting a menu answers the one it displaced. The ids are compared because they name the node
  // whatever resource id it is answered under.
  EXPECT_EQ(replaced[1], first[1]);
  EXPECT_EQ(bar_labels(main), (std::vector<std::string>{"Quit"}));
  // The web view stays in the window, below the bar.
  EXPECT_EQ(gtk_widget_get_toplevel(GTK_WIDGET(main.webview)), GTK_WIDGET(main.window));

  // Items added later show in the bar at once.
  ok("append", Json{{"rid", second[0]}, {"items", Json{{"id", "more"}, {"text", "More"}}}});
  // The bar was built before `append` ran, so the command has to update the existing widgets as
  // well as the tree.
  EXPECT_EQ(bar_labels(main), (std::vector<std::string>{"Quit", "More"}));

  EXPECT_EQ(run("set_as_window_menu", Json{{"rid", second[0]}, {"window", "gone"}}).error(),
            "window `gone` not found");
}

TEST_F(MenuBars, TheAppMenuIsEveryWindowsBar) {
  WindowHandle& main = windows.add("main");
  WindowHandle& side = windows.add("side");
  const Json menu = menu_of({"Edit"}, 1);
  // Both windows exist before the app menu is set, so one command has to give a bar to each of
  // them.
  EXPECT_TRUE(ok("set_as_app_menu", Json{{"rid", menu[0]}}).is_null());
  EXPECT_EQ(bar_labels(main), (std::vector<std::string>{"Edit"}));
  EXPECT_EQ(bar_labels(side), (std::vector<std::string>{"Edit"}));
  const Json next = menu_of({"View"}, 2);
  // The previous app menu is handed back, as with window menus, and the new bar replaces the old
  // one instead of joining it.
  EXPECT_EQ(ok("set_as_app_menu", Json{{"rid", next[0]}})[1], menu[1]);
  EXPECT_EQ(bar_labels(side), (std::vector<std::string>{"View"}));
}

TEST_F(MenuBars, ChoosingAnItemCallsBackThePageThatMadeIt) {
  WindowHandle& main = windows.add("main", true);
  // Listening for application events belongs to a different facility. Running it against the same
  // fake app lets a menu choice reach the listener registered there.
  auto app_facility = make_app_facility();
  auto listener = testing::call(*app_facility, app, "register_listener",
                                Json{{"event", "menu"}, {"handler", 9}}, "main");
  ASSERT_TRUE(listener.ok) << listener.error();
  const Json menu = menu_of({"Open", "Save"}, 4);
  ok("set_as_window_menu", Json{{"rid", menu[0]}});
  std::vector<GtkMenuItem*> items = bar_items(main);
  ASSERT_EQ(items.size(), 2U);

  // Activating the widget directly stands in for a user's click and runs the connected signal
  // handlers before it returns, so the scripts can be checked at once.
  gtk_menu_item_activate(items[0]);
  // The order is part of the check: the item's own handler 4 runs first, then the listener's
  // handler 9, both with the item's id as the message.
  EXPECT_EQ(app.scripts, (std::vector<std::pair<std::string, std::string>>{
                             {"main", callback_script(4, Json("Open"))},
                             {"main", callback_script(9, Json("Open"))}}));
  // An item without a callback still raises the application event.
  app.scripts.clear();
  gtk_menu_item_activate(items[1]);
  EXPECT_EQ(app.scripts, (std::vector<std::pair<std::string, std::string>>{
                             {"main", callback_script(9, Json("Save"))}}));

  // The next page knows nothing of the callback ids of the one before.
  app.scripts.clear();
  testing::TestWindows::commit_new_page(main);
  // The bar belongs to the window and survives the page change, so the item can still be chosen.
  // Both its callback and the listener were registered by the earlier page, so neither may run.
  gtk_menu_item_activate(items[0]);
  EXPECT_TRUE(app.scripts.empty());
}

TEST_F(MenuCommands, TableMatchesCatalogue) {
  // The cast is to a reference, so a facility of another type would throw std::bad_cast here and
  // fail the test.
  testing::expect_table_matches_catalogue(
      "menu", testing::table_names(dynamic_cast<TableFacility&>(*facility).commands()));
}

}  // namespace
}  // namespace pane::detail
