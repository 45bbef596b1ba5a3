/*
 * Tests how a request is sorted, how its command key is decoded and how its body is read, on plain
 * strings with no engine running.
 */
#include "call_parse.hpp"

#include <gtest/gtest.h>

namespace pane::detail {
namespace {

TEST(CallParse, ClassifiesRequests) {
  struct Case {
    const char* method;
    std::optional<std::string_view> key;
    RequestKind kind;
  };
  // The wrong keys differ by one character, by a trailing space, by being empty and by being
  // absent. The last two rows carry the right key, so the method alone drops them.
  const Case cases[] = {
      {"OPTIONS", std::nullopt, RequestKind::Preflight},
      {"POST", "the-key", RequestKind::Call},
      {"POST", "the-kez", RequestKind::Drop},
      {"POST", "the-key ", RequestKind::Drop},
      {"POST", "", RequestKind::Drop},
      {"POST", std::nullopt, RequestKind::Drop},
      {"GET", "the-key", RequestKind::Drop},
      {"post", "the-key", RequestKind::Drop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(classify_request(c.method, c.key, "the-key"), c.kind);
  }
}

TEST(CallParse, DecodesCommandKeys) {
  EXPECT_EQ(command_from_uri("pane-ipc://localhost/greet"), "greet");
  // %3A and %7C decode to the colon and the bar of a plugin command's key.
  EXPECT_EQ(command_from_uri("pane-ipc://localhost/plugin%3Awindow%7Ctitle"),
            "plugin:window|title");
  EXPECT_EQ(command_from_uri("pane-ipc://localhost/a%20b?x=1#y"), "a b");
  EXPECT_EQ(command_from_uri("pane-ipc://localhost/%E4%B8%AD"), "\xE4\xB8\xAD");
  // An address that names no command and one with another host both give the empty key.
  EXPECT_EQ(command_from_uri("pane-ipc://localhost/"), "");
  EXPECT_EQ(command_from_uri("pane-ipc://elsewhere/greet"), "");
  // Both escapes make the whole key empty; the readable part before them is not used.
  EXPECT_EQ(command_from_uri("pane-ipc://localhost/gr%00eet"), "");
  EXPECT_EQ(command_from_uri("pane-ipc://localhost/bad%zz"), "");
}

TEST(CallParse, ReadsBodies) {
  auto json = parse_call_body("application/json", R"({"name":"Ann"})");
  ASSERT_TRUE(std::holds_alternative<Body>(json));
  EXPECT_EQ(std::get<Json>(std::get<Body>(json))["name"], "Ann");

  // With neither type nor body the call still gets an object, so a command without arguments needs
  // no body.
  auto empty = parse_call_body(std::nullopt, "");
  EXPECT_EQ(std::get<Json>(std::get<Body>(empty)), Json::object());

  // The explicit length keeps the zero byte and what follows it.
  auto bytes = parse_call_body("application/octet-stream", std::string("\x01\x00\xff", 3));
  EXPECT_EQ(std::get<Bytes>(std::get<Body>(bytes)), (Bytes{1, 0, 255}));

  for (const char* bad : {"{", "{\"a\":}", "nul", "[1,2", "\xff"}) {
    SCOPED_TRACE(bad);
    auto r = parse_call_body("application/json", bad);
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r), "the call's arguments are not valid JSON");
  }
  // The size test comes first, so the raw type does not get round it.
  std::string huge(kMaxCallBodyBytes + 1, ' ');
  EXPECT_EQ(std::get<std::string>(parse_call_body("application/octet-stream", huge)),
            body_too_large_message());
}

TEST(CallParse, DeepNestingIsRefusedNotACrash) {
  // Balanced, so it is refused for depth and not for syntax.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto r = parse_call_body("application/json", deep);
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "the call's arguments nest deeper than 128 levels");
  // Brackets inside strings do not count, and the limit itself is accepted.
  std::string fine = std::string(128, '[') + "\"[[[[\\\"[[[\"" + std::string(128, ']');
  // 128 levels pass only if the brackets after the escaped quote still count as text.
  EXPECT_TRUE(std::holds_alternative<Body>(parse_call_body("application/json", fine)));
  std::string over = std::string(129, '[') + std::string(129, ']');
  EXPECT_TRUE(std::holds_alternative<std::string>(parse_call_body("application/json", over)));
}

}  // namespace
}  // namespace pane::detail
