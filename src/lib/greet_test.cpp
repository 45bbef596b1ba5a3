/*
 * Drives handle_command with hand-built calls and checks the exact text a page would receive. A
 * helper builds an invocation whose reply writes into a local, runs the handler and returns what
 * happened. The tests compare that with a table of bodies or try it on a list of other command
 * names. The greeting text is also checked directly, without a call.
 */
#include "greet.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace vorix {
namespace {

// A resolved reply sets ok to true and a rejected one leaves it false; value holds the greeting or
// the error text.
struct Answer {
  bool ok = false;
  pane::ReplyValue value;
};

// Runs one call through the handler and records what, if anything, it answered.
struct Outcome {
  // False together with an empty answer means the command was left to the caller.
  bool handled = false;
  std::optional<Answer> answer;
};

Outcome call(const char* command, pane::Body body) {
  Outcome out;
  std::optional<Answer> seen;  // outlives the call, whose reply may still fire as it dies
  pane::Invocation inv;
  inv.key = command;
  inv.command = command;
  inv.body = std::move(body);
  inv.window = "main";
  inv.webview = "main";
  inv.reply = pane::Reply([&seen](bool ok, pane::ReplyValue value) {
    // Keeps the first answer only, so a later one can't replace it.
    if (!seen) seen = Answer{ok, std::move(value)};
  });
  out.handled = handle_command(inv);
  // Copied while inv is still alive, so a reply fired by its destruction isn't recorded as the
  // handler's answer.
  out.answer = seen;
  // Untouched means unanswered: the caller still owns the reply.
  if (!out.handled) {
    EXPECT_FALSE(inv.reply.answered());
  }
  return out;
}

pane::Json parse(const char* text) { return pane::Json::parse(text); }

TEST(Greet, AnswersNamesAndArgumentErrorsLikeThePageExpects) {
  // Each expected rejection starts with this prefix; type errors add the kind found and the kind
  // wanted.
  const std::string bad = "invalid args `name` for command `greet`: ";
  const std::string type = bad + "invalid type: ";
  const std::string want = ", expected a borrowed string";
  struct Case {
    const char* label;
    pane::Body body;
    bool ok;
    std::string text;
  };
  // The two extreme integers are the ends of the signed and unsigned 64-bit ranges, and the
  // message must show them digit for digit.
  const Case cases[] = {
      {"plain name", parse(R"({"name": "Ann"})"), true,
       "Hello, Ann! You've been greeted from C++!"},
      {"empty name", parse(R"({"name": ""})"), true, "Hello, ! You've been greeted from C++!"},
      {"quotes, backslashes, newlines, non-ASCII",
       parse(R"({"name": "\"O'Neil\" \\ a\nb \u00e9\u4e2d"})"), true,
       "Hello, \"O'Neil\" \\ a\nb \xC3\xA9\xE4\xB8\xAD! You've been greeted from C++!"},
      {"blanks kept", parse(R"({"name": "  Ann  "})"), true,
       "Hello,   Ann  ! You've been greeted from C++!"},
      {"extra member ignored", parse(R"({"name": "Ann", "name2": 5, "Name": "Bob"})"), true,
       "Hello, Ann! You've been greeted from C++!"},
      {"integer", parse(R"({"name": 5})"), false, type + "integer `5`" + want},
      {"null", parse(R"({"name": null})"), false, type + "null" + want},
      {"true", parse(R"({"name": true})"), false, type + "boolean `true`" + want},
      {"false", parse(R"({"name": false})"), false, type + "boolean `false`" + want},
      {"float", parse(R"({"name": 1.5})"), false, type + "floating point `1.5`" + want},
      {"smallest integer", parse(R"({"name": -9223372036854775808})"), false,
       type + "integer `-9223372036854775808`" + want},
      {"largest integer", parse(R"({"name": 18446744073709551615})"), false,
       type + "integer `18446744073709551615`" + want},
      {"array", parse(R"({"name": []})"), false, type + "sequence" + want},
      {"object", parse(R"({"name": {}})"), false, type + "map" + want},
      {"capital key only", parse(R"({"Name": "Ann"})"), false,
       bad + "command greet missing required key name"},
      {"no arguments", parse("{}"), false, bad + "command greet missing required key name"},
      {"body not an object", parse(R"("Ann")"), false,
       bad + "command greet missing required key name"},
      {"bytes payload", pane::Bytes{65, 110, 110}, false,
       bad + "command greet expected a value for key name but the IPC call used a bytes "
             "payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Outcome out = call("greet", c.body);
    EXPECT_TRUE(out.handled);
    ASSERT_TRUE(out.answer.has_value());
    EXPECT_EQ(out.answer->ok, c.ok);
    // Null when the reply holds something other than JSON; the ASSERT ends the test before the
    // pointer is used.
    const pane::Json* value = std::get_if<pane::Json>(&out.answer->value);
    ASSERT_NE(value, nullptr);
    ASSERT_TRUE(value->is_string());
    EXPECT_EQ(value->get<std::string>(), c.text);
  }
}

TEST(Greet, LeavesOtherCommandsUntouched) {
  // Near misses in case, spacing and length show that the name is compared whole and exactly.
  for (const char* command : {"Greet", "GREET", "greet ", " greet", "", "greeting", "gree",
                              "plugin:app|greet", "hello"}) {
    SCOPED_TRACE(command);
    Outcome out = call(command, parse(R"({"name": "Ann"})"));
    EXPECT_FALSE(out.handled);
    EXPECT_FALSE(out.answer.has_value());
  }
}

TEST(Greet, GreetingIsPlainConcatenation) {
  EXPECT_EQ(greeting("Ann"), "Hello, Ann! You've been greeted from C++!");
  // The explicit lengths keep the embedded NUL: 7 characters before the name, 3 in it and 31 after
  // it make 41.
  EXPECT_EQ(greeting(std::string_view("a\0b", 3)),
            std::string("Hello, a\0b! You've been greeted from C++!", 41));
}

}  // namespace
}  // namespace vorix
