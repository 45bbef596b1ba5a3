/*
 * Tests the argument limits, the body parser with its refusals, and the bound on names in a call
 * message. The message tests build a real serialised variant, so sizes are measured on the same
 * layout that a call has.
 */
#include "bridge/call_parse.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pane::detail {
namespace {

TEST(CallParse, SmallCommandsHaveSmallLimits) {
  EXPECT_EQ(argument_limit("plugin:__channel__|fetch"), 4u * 1024);
  EXPECT_EQ(argument_limit("greet"), kMaxCallBodyBytes);
  // The key is matched whole: a trailing space makes it another command, which gets the general
  // limit.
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

  // The length is given because the zero byte would otherwise end the string after one character.
  auto bytes = parse_call_body(BodyKind::Bytes, std::string("\x01\x00\xff", 3));
  EXPECT_EQ(std::get<Bytes>(std::get<Body>(bytes)), (Bytes{1, 0, 255}));

  // Covers an unclosed object, a missing value, a cut-off literal, an unclosed array and a byte
  // that is not valid UTF-8.
  for (const char* bad : {"{", "{\"a\":}", "nul", "[1,2", "\xff"}) {
    SCOPED_TRACE(bad);
    auto r = parse_call_body(BodyKind::Json, bad);
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r), "the call's arguments are not valid JSON");
  }
  // One byte over the limit. Raw bytes are refused too, since the size is tested before the kind.
  std::string huge(kMaxCallBodyBytes + 1, ' ');
  EXPECT_EQ(std::get<std::string>(parse_call_body(BodyKind::Bytes, huge)),
            body_too_large_message());
}

TEST(CallParse, DeepNestingIsRefusedNotACrash) {
  // The brackets balance, so only the depth is wrong, and the scan stops at the 129th.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto r = parse_call_body(BodyKind::Json, deep);
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "the call's arguments nest deeper than 128 levels");
  // Brackets inside strings do not count, and the limit itself is accepted.
  std::string fine = std::string(128, '[') + "\"[[[[\\\"[[[\"" + std::string(128, ']');
  // The string holds an escaped quote followed by three brackets. If that quote ended the string,
  // the next bracket would be level 129 and the body would be refused.
  EXPECT_TRUE(std::holds_alternative<Body>(parse_call_body(BodyKind::Json, fine)));
  std::string over = std::string(129, '[') + std::string(129, ']');
  EXPECT_TRUE(std::holds_alternative<std::string>(parse_call_body(BodyKind::Json, over)));
}

}  // namespace
}  // namespace pane::detail

namespace pane::detail {
namespace {

// A call message as it arrives: serialised, then read back as data nobody vouches for.
GVariant* arrived(const std::string& key, const std::string& command) {
  // g_variant_new gives a floating reference, and sinking it makes this function the owner. The
  // body is an empty byte array, which @ay takes over.
  GVariant* made = g_variant_ref_sink(g_variant_new(
      "(ssssbtuy@ay)", key.c_str(), command.c_str(), "null", "about:blank", FALSE, guint64{1},
      guint32{1}, guint8{0}, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1)));
  GBytes* bytes = g_variant_get_data_as_bytes(made);
  // FALSE marks the data as untrusted. The new variant keeps its own reference to the bytes, so
  // both sources can be released before it is returned, and the caller must unref the result.
  GVariant* out =
      g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(wire::kCallType), bytes, FALSE));
  g_bytes_unref(bytes);
  g_variant_unref(made);
  return out;
}

TEST(CallParse, NamesOverTheBoundAreToldWithoutReadingThem) {
  const std::size_t bound = wire::kMaxNameBytes;
  struct Case {
    const char* name;
    std::string key;
    std::string command;
    bool within;
  };
  // Each é takes two bytes, so the loop ends at 258 bytes but only 129 characters, which shows
  // that the bound counts bytes.
  std::string e_acute_over;
  while (e_acute_over.size() <= bound) e_acute_over += "é";
  // A name of 256 bytes serialises to 257 with its NUL and passes; one more byte fails. Each name
  // is tested alone, so either can fail the message.
  const Case cases[] = {
      {"short", "k", "greet", true},
      {"empty", "", "", true},
      {"key at the bound", std::string(bound, 'k'), "greet", true},
      {"command at the bound", "k", std::string(bound, 'c'), true},
      {"key one over", std::string(bound + 1, 'k'), "greet", false},
      {"command one over", "k", std::string(bound + 1, 'c'), false},
      {"command of two-byte characters over", "k", e_acute_over, false},
      {"both huge", std::string(1 << 20, 'k'), std::string(1 << 20, 'c'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GVariant* message = arrived(c.key, c.command);
    EXPECT_EQ(call_names_within_bound(message), c.within);
    g_variant_unref(message);
  }
}

}  // namespace
}  // namespace pane::detail
