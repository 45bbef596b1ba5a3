#include "bridge/call_parse.hpp"

#include <gtest/gtest.h>

namespace pane::detail {
namespace {

TEST(CallParse, SmallCommandsHaveSmallLimits) {
  EXPECT_EQ(argument_limit("plugin:__channel__|fetch"), 4u * 1024);
  EXPECT_EQ(argument_limit("greet"), kMaxCallBodyBytes);
  EXPECT_EQ(argument_limit("plugin:__channel__|fetch "), kMaxCallBodyBytes);
  EXPECT_EQ(body_too_large_message(), "the call's arguments exceed the limit of 16 MiB");
  EXPECT_EQ(body_too_large_message(4096), "the call's arguments exceed the limit of 4 KiB");
}

TEST(CallParse, ReadsBodies) {
  auto json = parse_call_body(BodyKind::Json, R"({"name":"Ann"})");
  ASSERT_TRUE(std::holds_alternative<Body>(json));
  EXPECT_EQ(std::get<Json>(std::get<Body>(json))["name"], "Ann");

  auto empty = parse_call_body(BodyKind::Json, "");
  EXPECT_EQ(std::get<Json>(std::get<Body>(empty)), Json::object());

  auto bytes = parse_call_body(BodyKind::Bytes, std::string("\x01\x00\xff", 3));
  EXPECT_EQ(std::get<Bytes>(std::get<Body>(bytes)), (Bytes{1, 0, 255}));

  for (const char* bad : {"{", "{\"a\":}", "nul", "[1,2", "\xff"}) {
    SCOPED_TRACE(bad);
    auto r = parse_call_body(BodyKind::Json, bad);
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r), "the call's arguments are not valid JSON");
  }
  std::string huge(kMaxCallBodyBytes + 1, ' ');
  EXPECT_EQ(std::get<std::string>(parse_call_body(BodyKind::Bytes, huge)),
            body_too_large_message());
}

TEST(CallParse, DeepNestingIsRefusedNotACrash) {
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto r = parse_call_body(BodyKind::Json, deep);
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "the call's arguments nest deeper than 128 levels");
  // Brackets inside strings do not count, and the limit itself is accepted.
  std::string fine = std::string(128, '[') + "\"[[[[\\\"[[[\"" + std::string(128, ']');
  EXPECT_TRUE(std::holds_alternative<Body>(parse_call_body(BodyKind::Json, fine)));
  std::string over = std::string(129, '[') + std::string(129, ']');
  EXPECT_TRUE(std::holds_alternative<std::string>(parse_call_body(BodyKind::Json, over)));
}

}  // namespace
}  // namespace pane::detail
