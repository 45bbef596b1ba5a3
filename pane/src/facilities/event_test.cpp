/*
 * Tests event names, target parsing, target matching and the event facility as pages would use it.
 * The first tests call the helper functions directly with tables of cases. The facility tests send
 * commands through `call`, which builds an invocation and captures the reply, while an application
 * double records scripts instead of running them. Most of these need no windows; the test of page
 * lifetime works with real ones and therefore needs a display. The last test compares the command
 * table with the catalogue.
 */
#include "facilities/event.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "facilities/catalogue_check.hpp"
#include "facilities/test_windows.hpp"

namespace pane::detail {
namespace {

using Kind = EventTarget::Kind;

// The empty label matters for comparison: a parsed target of kind Any must equal this value even
// when its JSON carried a label.
EventTarget any() { return {Kind::Any, ""}; }
EventTarget label(Kind kind, std::string l) { return {kind, std::move(l)}; }

// Records the scripts a facility runs in pages instead of running them.
class RecordingApp final : public AppContext {
 public:
  const AppDefinition& definition() const override { return definition_; }
  StateStore& state() override { return state_; }
  // Runs the task at once, so no event loop is needed and its effects are visible when the call
  // returns.
  void post(std::function<void()> task) override { task(); }
  void evaluate_script(std::string_view webview, std::string script) override {
    scripts.emplace_back(std::string(webview), std::move(script));
  }
  // Deliveries go to one document; they are recorded with the rest, and which document.
  void evaluate_script_in(std::string_view webview, const FrameRef& frame,
                          std::string script) override {
    scripts.emplace_back(std::string(webview), std::move(script));
    // Only framed deliveries add an entry here, so `frames` lines up with `scripts` index by index
    // as long as no plain `evaluate_script` call is mixed in.
    frames.push_back(frame);
  }
  std::vector<FrameRef> frames;
  std::vector<std::pair<std::string, std::string>> scripts;

 private:
  AppDefinition definition_;
  StateStore state_;
};

// `answered` is kept apart from `ok` so that a command which never replies can be told from one
// that was rejected.
struct Answer {
  bool answered = false;
  bool ok = false;
  Json value;
};

// Runs one command as the page in `webview` would send it.
Answer call(Facility& facility, AppContext& app, std::string command, Json body,
            std::string webview = "main", FrameRef frame = {}) {
  Answer answer;
  Invocation inv;
  inv.frame = frame;
  // The key has to be built before `command` is moved from on the next line.
  inv.key = "plugin:event|" + command;
  inv.command = std::move(command);
  inv.body = std::move(body);
  inv.window = webview;
  inv.webview = webview;
  // The lambda refers to the local `answer`, so the reply must come before this function returns.
  // It also expects JSON: a reply of raw bytes would make std::get throw.
  inv.reply = Reply([&](bool ok, ReplyValue value) {
    answer.answered = true;
    answer.ok = ok;
    answer.value = std::get<Json>(value);
  });
  try {
    // A false result means the command is not in the table, which fails the test here instead of
    // looking like a missing reply.
    EXPECT_TRUE(facility.handle(app, inv));
  } catch (const std::exception& e) {
    inv.reply.reject(e.what());  // what the dispatcher does with a throwing handler
  }
  return answer;
}

// Letters, digits and `-`, `/`, `:`, `_` pass. The empty name fails, and so does a letter outside
// ASCII, as in the umlaut case.
TEST(EventNames, AllowedCharacters) {
  const std::pair<const char*, bool> cases[] = {
      {"click", true},   {"app:ready", true},   {"a/b-c_d", true},    {"Upper09", true},
      {"", false},       {"with space", false}, {"dot.name", false},  {"star*", false},
      {"ümlaut", false}, {"semi;colon", false}, {"new\nline", false}, {"quote\"", false},
  };
  for (const auto& [name, ok] : cases) EXPECT_EQ(valid_event_name(name), ok) << name;
}

// Kind Any drops a label it is given, and a bare string is short for AnyLabel: "main" parses to
// the same target as kind AnyLabel with label "main".
TEST(EventTargets, ParseForms) {
  struct Case {
    const char* json;
    EventTarget expected;
  };
  const Case cases[] = {
      {R"({"kind":"Any"})", any()},
      {R"({"kind":"Any","label":"ignored"})", any()},
      {R"({"kind":"App"})", {Kind::App, ""}},
      {R"({"kind":"AnyLabel","label":"main"})", label(Kind::AnyLabel, "main")},
      {R"({"kind":"Window","label":"main"})", label(Kind::Window, "main")},
      {R"({"kind":"Webview","label":"side"})", label(Kind::Webview, "side")},
      {R"({"kind":"WebviewWindow","label":"w"})", label(Kind::WebviewWindow, "w")},
      {R"("main")", label(Kind::AnyLabel, "main")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_event_target(Json::parse(c.json)), c.expected) << c.json;
}

// The reason only has to occur somewhere in the message, so wording around it may change. JSON
// that is neither an object nor a string is reported by its type, as with 42 and the empty array.
TEST(EventTargets, BadFormsSayWhy) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"kind":"Nowhere"})", "unknown target kind string \"Nowhere\""},
      {R"({"kind":"Window"})", "a target of kind Window needs a `label` string"},
      {R"({"kind":"Webview","label":3})", "a target of kind Webview needs a `label` string"},
      {R"({"label":"main"})", "the target needs a `kind` string"},
      {R"(42)", "got integer `42`"},
      {R"([])", "got sequence"},
  };
  for (const auto& [json, reason] : cases) {
    try {
      parse_event_target(Json::parse(json));
      // Reached only when the parser did not throw. The failure is recorded without ending the
      // test, so the remaining cases still run.
      ADD_FAILURE() << json << " was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
  }
}

// Any on either side matches. Otherwise the labels must agree and the kinds be compatible:
// AnyLabel fits the labelled kinds, WebviewWindow fits both Window and Webview, but Window and
// Webview do not fit each other even under one label. App hears App and is not reached through a
// label.
TEST(EventTargets, WhoHearsWhat) {
  struct Case {
    EventTarget listener;
    EventTarget sent;
    bool hears;
  };
  const Case cases[] = {
      {any(), label(Kind::Window, "other"), true},
      {label(Kind::Window, "main"), any(), true},
      {label(Kind::Window, "main"), label(Kind::Window, "main"), true},
      {label(Kind::Window, "main"), label(Kind::Window, "other"), false},
      {label(Kind::Window, "main"), label(Kind::Webview, "main"), false},
      {label(Kind::Window, "main"), label(Kind::AnyLabel, "main"), true},
      {label(Kind::AnyLabel, "main"), label(Kind::Webview, "main"), true},
      {label(Kind::AnyLabel, "main"), label(Kind::Webview, "side"), false},
      {label(Kind::WebviewWindow, "main"), label(Kind::Webview, "main"), true},
      {label(Kind::Window, "main"), label(Kind::WebviewWindow, "main"), true},
      {{Kind::App, ""}, {Kind::App, ""}, true},
      {{Kind::App, ""}, label(Kind::AnyLabel, "main"), false},
      {label(Kind::Window, "main"), {Kind::App, ""}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(target_hears(c.listener, c.sent), c.hears)
        << static_cast<int>(c.listener.kind) << c.listener.label << " <- "
        << static_cast<int>(c.sent.kind) << c.sent.label;
}

// Follows two listeners through a broadcast, a targeted event and a removal. The script list is
// cleared between the steps so that each count covers one step only.
TEST(EventFacility, RoundTripBetweenPages) {
  RecordingApp app;
  auto facility = make_event_facility();
  // The first listener is in a frame of the main page, the second in the side page's top frame.
  const FrameRef inner{7, 3};
  const FrameRef side_top{2, 1};
  Answer first =
      call(*facility, app, "listen",
           {{"event", "chat"}, {"target", {{"kind", "Any"}}}, {"handler", 1}}, "main", inner);
  Answer second =
      call(*facility, app, "listen",
           {{"event", "chat"}, {"target", {{"kind", "Window"}, {"label", "side"}}}, {"handler", 5}},
           "side", side_top);
  ASSERT_TRUE(first.ok) << first.value;
  ASSERT_TRUE(second.ok) << second.value;
  // The id must be a number because it is handed back as `eventId` further down.
  ASSERT_TRUE(first.value.is_number_unsigned());

  // Sent without a target, so the listener bound to window `side` hears it as well as the one for
  // any target. Deliveries are expected in the order of registration.
  Answer emitted = call(*facility, app, "emit", {{"event", "chat"}, {"payload", {1, 2}}});
  EXPECT_TRUE(emitted.ok);
  EXPECT_TRUE(emitted.value.is_null());
  ASSERT_EQ(app.scripts.size(), 2u);
  EXPECT_EQ(app.scripts[0].first, "main");
  // The number is the `handler` each page passed to `listen`, 1 here and 5 for the side page, not
  // the listener's id.
  EXPECT_NE(app.scripts[0].second.find("runCallback(1,"), std::string::npos);
  EXPECT_NE(app.scripts[0].second.find("\"payload\":[1,2]"), std::string::npos);
  EXPECT_EQ(app.scripts[1].first, "side");
  EXPECT_NE(app.scripts[1].second.find("runCallback(5,"), std::string::npos);
  EXPECT_EQ(app.frames, (std::vector<FrameRef>{inner, side_top}));

  app.scripts.clear();
  Answer to_main = call(*facility, app, "emit_to",
                        {{"target", {{"kind", "Window"}, {"label", "main"}}}, {"event", "chat"}});
  EXPECT_TRUE(to_main.ok) << to_main.value;
  ASSERT_EQ(app.scripts.size(), 1u);  // only the listener for any target
  EXPECT_EQ(app.scripts[0].first, "main");
  // This emit gave no payload, and the page still receives the member, as null.
  EXPECT_NE(app.scripts[0].second.find("\"payload\":null"), std::string::npos);

  app.scripts.clear();
  // After the first listener is removed by its id, the same event must reach only the one in
  // `side`.
  EXPECT_TRUE(call(*facility, app, "unlisten", {{"event", "chat"}, {"eventId", first.value}}).ok);
  call(*facility, app, "emit", {{"event", "chat"}});
  ASSERT_EQ(app.scripts.size(), 1u);
  EXPECT_EQ(app.scripts[0].first, "side");
}

// Messages are compared in full up to a prefix, since pages see this text. The cases cover a
// missing key, a wrong type, a bad name and a bad target.
TEST(EventFacility, BadArgumentsAreRejectedWithTheirReason) {
  RecordingApp app;
  auto facility = make_event_facility();
  struct Case {
    const char* command;
    const char* body;
    const char* message;
  };
  const Case cases[] = {
      {"listen", R"({"handler":1})",
       "invalid args `event` for command `listen`: command listen missing required key event"},
      {"listen", R"({"event":"bad name","handler":1})",
       "invalid args `event` for command `listen`: Event name must include only alphanumeric"},
      {"listen", R"({"event":"ok"})",
       "invalid args `handler` for command `listen`: command listen missing required key "
       "handler"},
      {"listen", R"({"event":"ok","handler":-1})",
       "invalid args `handler` for command `listen`: invalid value: integer `-1`, expected u32"},
      {"listen", R"({"event":"ok","handler":1,"target":{"kind":"Moon"}})",
       "invalid args `target` for command `listen`: unknown target kind"},
      {"unlisten", R"({"event":"ok"})",
       "invalid args `eventId` for command `unlisten`: command unlisten missing required key "
       "eventId"},
      {"emit", R"({"event":""})", "invalid args `event` for command `emit`: Event name must"},
      {"emit", R"({"payload":1})",
       "invalid args `event` for command `emit`: command emit missing required key event"},
      {"emit_to", R"({"event":"ok"})",
       "invalid args `target` for command `emit_to`: command emit_to missing required key "
       "target"},
      {"emit_to", R"({"event":"ok","target":{"kind":"Window"}})",
       "invalid args `target` for command `emit_to`: a target of kind Window needs a `label`"},
  };
  for (const Case& c : cases) {
    // Handlers throw on these bodies, and `call` turns the exception into the rejection examined
    // here.
    Answer a = call(*facility, app, c.command, Json::parse(c.body));
    ASSERT_TRUE(a.answered) << c.command << " " << c.body;
    EXPECT_FALSE(a.ok) << c.command << " " << c.body;
    ASSERT_TRUE(a.value.is_string());
    // rfind with position 0 can only match at the start, so this tests for a prefix; the message
    // may go on after it.
    EXPECT_EQ(a.value.get<std::string>().rfind(c.message, 0), 0u)
        << c.command << " " << c.body << ": " << a.value;
  }
  // No rejected command may have delivered something before it failed.
  EXPECT_TRUE(app.scripts.empty());
}

// Listeners belong to the page that registered them, not to its web view.
TEST(EventFacility, ListenersGoWithTheirPage) {
  // An assertion, so without a display the test stops here, before windows are made.
  ASSERT_TRUE(testing::toolkit_ready()) << testing::kNeedsDisplay;
  testing::FakeApp app;
  testing::TestWindows windows(app);
  auto facility = make_event_facility();
  const Json listen = {{"event", "chat"}, {"handler", 1}};
  const Json emit = {{"event", "chat"}};
  WindowHandle& main = windows.add("main", true);
  windows.add("side", true);
  ASSERT_TRUE(testing::call(*facility, app, "listen", listen, "main").ok);
  ASSERT_TRUE(testing::call(*facility, app, "listen", listen, "side").ok);
  testing::call(*facility, app, "emit", emit);
  EXPECT_EQ(app.framed.size(), 2U);

  app.framed.clear();
  // Only the page in `main` is replaced; its window stays. No `listen` follows before the emit, so
  // the emit itself has to pass over the old page's listener.
  testing::TestWindows::commit_new_page(main);
  testing::call(*facility, app, "emit", emit);
  ASSERT_EQ(app.framed.size(), 1U);
  EXPECT_EQ(app.framed[0].webview, "side");

  // The new page's own listeners are heard.
  app.framed.clear();
  // Two deliveries, not three: the new listener in `main` and the one in `side`. The old page's
  // listener must not come back when its web view registers again.
  ASSERT_TRUE(testing::call(*facility, app, "listen", listen, "main").ok);
  testing::call(*facility, app, "emit", emit);
  EXPECT_EQ(app.framed.size(), 2U);

  // A window made again under a closed one's label starts without its listeners.
  app.framed.clear();
  // The label is reused without a new `listen`, so a listener matched by label alone would wrongly
  // be heard here.
  windows.close("side");
  windows.add("side", true);
  testing::call(*facility, app, "emit", emit);
  ASSERT_EQ(app.framed.size(), 1U);
  EXPECT_EQ(app.framed[0].webview, "main");
}

// Guards the names that event.cpp lists by hand against drifting from the catalogue.
TEST(EventFacility, TableMatchesCatalogue) {
  auto names = event_command_names();
  testing::expect_table_matches_catalogue(
      "event", std::vector<std::string_view>(names.begin(), names.end()));
}

}  // namespace
}  // namespace pane::detail
