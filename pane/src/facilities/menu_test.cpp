#include "facilities/menu.hpp"

#include <gtest/gtest.h>

#include "facilities/catalogue_check.hpp"
#include "facilities/facility_fixture.hpp"
#include "facilities/image.hpp"
#include "facilities/menu_model.hpp"

// Menu commands that change and read trees; showing them (menu bars, pop-ups, activation)
// needs a display and is covered by the engine tests.
namespace pane::detail {
namespace {

class MenuCommands : public ::testing::Test {
 protected:
  testing::Answer run(const std::string& command, Body body) {
    return testing::call(*facility, app, command, std::move(body));
  }
  // Runs a command that must succeed and answers its JSON.
  Json ok(const std::string& command, Json body) {
    testing::Answer a = run(command, std::move(body));
    EXPECT_TRUE(a.ok) << command << ": " << a.error();
    return a.json();
  }
  // [rid, id] of a new node.
  Json make(const char* kind, Json options, std::optional<std::uint32_t> handler = {}) {
    Json body = {{"kind", kind}, {"options", std::move(options)}};
    if (handler) body["handler"] = *handler;
    return ok("new", body);
  }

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
  ok("append", Json{{"rid", rid}, {"kind", "Menu"}, {"items", Json::array({open[0], wrap[0]})}});
  ok("prepend", Json{{"rid", rid}, {"items", Json{{"id", "first"}, {"text", "First"}}}});
  ok("insert",
     Json{{"rid", rid}, {"position", 1}, {"items", Json{{"item", "Separator"}, {"id", "sep"}}}});

  const Json listed = ok("items", Json{{"rid", rid}});
  ASSERT_EQ(listed.size(), 4U);
  std::vector<std::string> ids, kinds;
  for (const Json& item : listed) {
    ASSERT_EQ(item.size(), 3U);
    ids.push_back(item[1]);
    kinds.push_back(item[2]);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"first", "sep", "open", "wrap"}));
  EXPECT_EQ(kinds, (std::vector<std::string>{"MenuItem", "Predefined", "MenuItem", "Check"}));
  // Items made through `new` keep their resource ids.
  EXPECT_EQ(listed[2][0], open[0]);
  EXPECT_EQ(ok("get", Json{{"rid", rid}, {"id", "wrap"}}), listed[3]);
  EXPECT_TRUE(ok("get", Json{{"rid", rid}, {"id", "nope"}}).is_null());

  EXPECT_EQ(ok("remove_at", Json{{"rid", rid}, {"position", 1}})[1], "sep");
  EXPECT_TRUE(ok("remove_at", Json{{"rid", rid}, {"position", 9}}).is_null());
  ok("remove", Json{{"rid", rid}, {"item", Json::array({open[0], "MenuItem"})}});
  EXPECT_EQ(ok("items", Json{{"rid", rid}}).size(), 2U);
  auto again = run("remove", Json{{"rid", rid}, {"item", open[0]}});
  EXPECT_EQ(again.error(), "item `open` is not in menu `root`");
}

TEST_F(MenuCommands, ItemStateReadsBackWhatWasSet) {
  const Json check = make("Check", Json{{"text", "Wrap"}, {"checked", true}});
  const Json rid = check[0];
  EXPECT_EQ(ok("text", Json{{"rid", rid}}), "Wrap");
  ok("set_text", Json{{"rid", rid}, {"text", "Wrap &lines"}});
  EXPECT_EQ(ok("text", Json{{"rid", rid}}), "Wrap &lines");
  EXPECT_EQ(ok("is_checked", Json{{"rid", rid}}), true);
  ok("set_checked", Json{{"rid", rid}, {"checked", false}});
  EXPECT_EQ(ok("is_checked", Json{{"rid", rid}}), false);
  EXPECT_EQ(ok("is_enabled", Json{{"rid", rid}}), true);
  ok("set_enabled", Json{{"rid", rid}, {"enabled", false}});
  EXPECT_EQ(ok("is_enabled", Json{{"rid", rid}}), false);
  ok("set_accelerator", Json{{"rid", rid}, {"accelerator", "Ctrl+L"}});
  ok("set_accelerator", Json{{"rid", rid}, {"accelerator", nullptr}});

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
  EXPECT_EQ(ok("text", Json{{"rid", listed[0][0]}}), "Wrap &lines");
}

TEST_F(MenuCommands, OtherSystemsMenusAreNoOps) {
  const Json sub = make("Submenu", Json{{"text", "Window"}});
  for (const char* command : {"set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp"})
    EXPECT_TRUE(ok(command, Json{{"rid", sub[0]}}).is_null()) << command;
}

TEST_F(MenuCommands, DefaultMenuIsAMenuOfSubmenus) {
  const Json menu = ok("create_default", Json::object());
  const Json items = ok("items", Json{{"rid", menu[0]}});
  ASSERT_EQ(items.size(), 5U);
  for (const Json& item : items) EXPECT_EQ(item[2], "Submenu");
  EXPECT_EQ(ok("text", Json{{"rid", items[0][0]}}), "&File");
}

TEST_F(MenuCommands, WrongTargetsAndArgumentsAreRejected) {
  const Json menu = make("Menu", Json::object());
  const Json item = make("MenuItem", Json{{"text", "A"}});
  const Json image = Json(
      resource_table(app).add(std::make_shared<ImageResource>(make_image(1, 1, {1, 2, 3, 4}))));
  struct Case {
    const char* command;
    Body body;
    std::string error;
  };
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
    EXPECT_TRUE(answer.answered) << c.command;
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.error(), c.error);
  }
}

TEST_F(MenuCommands, TableMatchesCatalogue) {
  testing::expect_table_matches_catalogue(
      "menu", testing::table_names(dynamic_cast<TableFacility&>(*facility).commands()));
}

}  // namespace
}  // namespace pane::detail
