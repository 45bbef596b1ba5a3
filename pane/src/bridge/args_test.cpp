/*
 * Pins the exact error wording and the decoded values of argument reading, mostly through tables
 * of cases run in a loop. The failure helper turns a thrown ArgError into its text, so accepted
 * and rejected inputs can share one table and one comparison. Range limits, null, byte payloads
 * and bodies that are not objects each have rows, because each takes its own path through the
 * decoder.
 */
#include "pane/args.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pane {
namespace {

// Parsing stores non-negative whole numbers as unsigned and negative ones as signed, so the
// literal's sign decides which branch of the integer decoder a row reaches. Malformed text throws
// and fails the test.
Json parse(const char* text) { return Json::parse(text); }

// The rejection text of a call whose argument fails, or "" when it succeeds.
template <ArgType T>
std::string failure(const Body& body, const char* key = "value", const char* command = "cmd") {
  // An empty result can stand for success because an ArgError from arg begins with "invalid args".
  // Any other exception type escapes and fails the test.
  try {
    (void)arg<T>(command, body, key);
    return "";
  } catch (const ArgError& e) {
    return e.what();
  }
}

TEST(DescribeValue, NamesEveryKindOfValue) {
  struct Case {
    Json value;
    const char* text;
  };
  // The string rows fix the escaping: quotes, backslashes and newlines are escaped, valid UTF-8
  // stays as it is, and the lone byte FF becomes the replacement character EF BF BD. The float
  // rows show that 5.0 keeps its fraction and -0.0 its sign, so neither reads as an integer.
  const Case cases[] = {
      {parse("null"), "null"},
      {parse("true"), "boolean `true`"},
      {parse("false"), "boolean `false`"},
      {parse("0"), "integer `0`"},
      {parse("5"), "integer `5`"},
      {parse("-5"), "integer `-5`"},
      {Json(-5), "integer `-5`"},
      {Json(5u), "integer `5`"},
      {parse("-9223372036854775808"), "integer `-9223372036854775808`"},
      {parse("9223372036854775807"), "integer `9223372036854775807`"},
      {parse("18446744073709551615"), "integer `18446744073709551615`"},
      // One past the unsigned range is no longer a whole number to the reader.
      {parse("18446744073709551616"), "floating point `1.8446744073709552e+19`"},
      {parse("1.5"), "floating point `1.5`"},
      {parse("0.1"), "floating point `0.1`"},
      {parse("-2.25"), "floating point `-2.25`"},
      {parse("1e300"), "floating point `1e+300`"},
      {parse("1e-7"), "floating point `1e-07`"},
      {parse("-0.0"), "floating point `-0.0`"},
      {parse("5.0"), "floating point `5.0`"},
      {Json(std::numeric_limits<double>::quiet_NaN()), "floating point `NaN`"},
      {Json(std::numeric_limits<double>::infinity()), "floating point `inf`"},
      {Json(-std::numeric_limits<double>::infinity()), "floating point `-inf`"},
      {Json(""), "string \"\""},
      {Json("Ann"), "string \"Ann\""},
      {Json("a\"b\\c\nd"), "string \"a\\\"b\\\\c\\nd\""},
      {Json("\xC3\xA9"), "string \"\xC3\xA9\""},
      {Json("bad \xFF byte"), "string \"bad \xEF\xBF\xBD byte\""},
      {parse("[]"), "sequence"},
      {parse("[1, 2]"), "sequence"},
      {parse("{}"), "map"},
      {parse("{\"a\": 1}"), "map"},
      {Json::binary({1, 2}), "byte array"},
  };
  for (const auto& c : cases) {
    // The expectations do not stop the loop, so the trace tells which row a failure belongs to.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(describe_value(c.value), c.text);
  }
}

TEST(Args, ReportsMissingKeysAndBytePayloadsInTheFrameworkWording) {
  const std::string missing =
      "invalid args `name` for command `greet`: command greet missing required key name";
  const std::string bytes =
      "invalid args `name` for command `greet`: command greet expected a value for key name but "
      "the IPC call used a bytes payload";
  struct Case {
    const char* label;
    Body body;
    std::string text;
  };
  // Bodies that are not objects count as lacking the key, while a byte payload has its own
  // message. Empty bytes still get that message, since the kind of body decides and not its
  // length.
  const Case cases[] = {
      {"empty object", parse("{}"), missing},
      {"other member only", parse(R"({"other": "Ann"})"), missing},
      {"key differs in case", parse(R"({"Name": "Ann"})"), missing},
      {"key with trailing blank", parse(R"({"name ": "Ann"})"), missing},
      {"array body", parse(R"(["Ann"])"), missing},
      {"string body", parse(R"("Ann")"), missing},
      {"null body", parse("null"), missing},
      {"number body", parse("5"), missing},
      {"bytes", Bytes{1, 2, 3}, bytes},
      {"empty bytes", Bytes{}, bytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(failure<std::string>(c.body, "name", "greet"), c.text);
    // Json accepts any value that is present, so the same error for it shows that the lookup
    // raises the error, not the decoding of a string.
    EXPECT_EQ(failure<Json>(c.body, "name", "greet"), c.text);
  }
}

TEST(Args, ReportsValuesOfTheWrongType) {
  struct Case {
    const char* body;
    std::string text;  // reason after the prefix; "" when the value is accepted
  };
  struct Group {
    const char* type;
    // Points at one instance of the failure template, so rows for different target types can sit
    // in one array. Default arguments do not carry over to a function pointer, which is why the
    // loop passes key and command itself.
    std::string (*failure)(const Body&, const char*, const char*);
    std::vector<Case> cases;
  };
  // Integer groups pair a limit with its neighbour outside the range. For i8, -129 is stored
  // signed and 128 unsigned, so both range checks run. For u64, 18446744073709551616 no longer
  // fits an integer and is parsed as a double, hence "invalid type" where -1 gives "invalid
  // value". In the list groups the reason describes the offending element, not the list.
  const Group groups[] = {
      {"string",
       failure<std::string>,
       {{R"({"value": "x"})", ""},
        {R"({"value": 5})", "invalid type: integer `5`, expected a borrowed string"},
        {R"({"value": null})", "invalid type: null, expected a borrowed string"},
        {R"({"value": true})", "invalid type: boolean `true`, expected a borrowed string"},
        {R"({"value": 1.5})", "invalid type: floating point `1.5`, expected a borrowed string"},
        {R"({"value": []})", "invalid type: sequence, expected a borrowed string"},
        {R"({"value": {}})", "invalid type: map, expected a borrowed string"}}},
      {"bool",
       failure<bool>,
       {{R"({"value": false})", ""},
        {R"({"value": 0})", "invalid type: integer `0`, expected a boolean"},
        {R"({"value": "true"})", "invalid type: string \"true\", expected a boolean"}}},
      {"u8",
       failure<std::uint8_t>,
       {{R"({"value": 255})", ""},
        {R"({"value": 256})", "invalid value: integer `256`, expected u8"},
        {R"({"value": -1})", "invalid value: integer `-1`, expected u8"}}},
      {"i8",
       failure<std::int8_t>,
       {{R"({"value": -128})", ""},
        {R"({"value": -129})", "invalid value: integer `-129`, expected i8"},
        {R"({"value": 128})", "invalid value: integer `128`, expected i8"}}},
      {"u32",
       failure<std::uint32_t>,
       {{R"({"value": 4294967295})", ""},
        {R"({"value": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"value": 1.5})", "invalid type: floating point `1.5`, expected u32"},
        {R"({"value": "1"})", "invalid type: string \"1\", expected u32"}}},
      {"u64",
       failure<std::uint64_t>,
       {{R"({"value": 18446744073709551615})", ""},
        {R"({"value": -1})", "invalid value: integer `-1`, expected u64"},
        {R"({"value": 18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e+19`, expected u64"}}},
      {"i64",
       failure<std::int64_t>,
       {{R"({"value": -9223372036854775808})", ""},
        {R"({"value": 9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"}}},
      {"double",
       failure<double>,
       {{R"({"value": 1.5})", ""},
        {R"({"value": 2})", ""},
        {R"({"value": "2"})", "invalid type: string \"2\", expected f64"},
        {R"({"value": null})", "invalid type: null, expected f64"}}},
      {"string list",
       failure<std::vector<std::string>>,
       {{R"({"value": []})", ""},
        {R"({"value": ["a", "b"]})", ""},
        {R"({"value": "a"})", "invalid type: string \"a\", expected a sequence"},
        {R"({"value": ["a", 1]})", "invalid type: integer `1`, expected a borrowed string"},
        {R"({"value": {"0": "a"}})", "invalid type: map, expected a sequence"}}},
      {"bytes",
       failure<Bytes>,
       {{R"({"value": [0, 255]})", ""},
        {R"({"value": [256]})", "invalid value: integer `256`, expected u8"},
        {R"({"value": [1.5]})", "invalid type: floating point `1.5`, expected u8"},
        {R"({"value": "AQI="})", "invalid type: string \"AQI=\", expected a sequence"}}},
      {"json", failure<Json>, {{R"({"value": null})", ""}, {R"({"value": [1, {"a": 2}]})", ""}}},
  };
  for (const auto& g : groups) {
    for (const auto& c : g.cases) {
      SCOPED_TRACE(std::string(g.type) + " " + c.body);
      // The prefix is added only for rows that expect a rejection; an accepted value yields an
      // empty string with no prefix.
      std::string expected =
          c.text.empty() ? "" : "invalid args `value` for command `cmd`: " + c.text;
      EXPECT_EQ(g.failure(parse(c.body), "value", "cmd"), expected);
    }
  }
}

TEST(Args, ReturnsTheValuesGiven) {
  const Body body = parse(R"({
    "s": "a \"quoted\"\\ line\nnext \u00e9", "empty": "", "b": true, "u": 18446744073709551615,
    "i": -9223372036854775808, "small": 7, "d": 0.1, "whole": 3, "list": ["x", "", "y"],
    "bytes": [0, 127, 255], "raw": {"k": [1, null]}, "name": "lower", "Name": "upper"
  })");
  EXPECT_EQ(arg<std::string>("c", body, "s"), "a \"quoted\"\\ line\nnext \xC3\xA9");
  EXPECT_EQ(arg<std::string>("c", body, "empty"), "");
  EXPECT_EQ(arg<std::string>("c", body, "name"), "lower");
  EXPECT_EQ(arg<std::string>("c", body, "Name"), "upper");
  EXPECT_TRUE(arg<bool>("c", body, "b"));
  // Both 64-bit extremes must come back exactly; a detour through double would round the unsigned
  // maximum.
  EXPECT_EQ(arg<std::uint64_t>("c", body, "u"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(arg<std::int64_t>("c", body, "i"), std::numeric_limits<std::int64_t>::min());
  // The same stored 7 is read at two widths, since the requested type and not the JSON text
  // selects the range.
  EXPECT_EQ(arg<std::int32_t>("c", body, "small"), 7);
  EXPECT_EQ(arg<std::uint16_t>("c", body, "small"), 7);
  EXPECT_DOUBLE_EQ(arg<double>("c", body, "d"), 0.1);
  EXPECT_DOUBLE_EQ(arg<double>("c", body, "whole"), 3.0);
  EXPECT_EQ(arg<std::vector<std::string>>("c", body, "list"),
            (std::vector<std::string>{"x", "", "y"}));
  EXPECT_EQ(arg<Bytes>("c", body, "bytes"), (Bytes{0, 127, 255}));
  EXPECT_EQ(arg<Json>("c", body, "raw"), parse(R"({"k": [1, null]})"));
  // Built directly, because JSON text has no binary form; this covers the branch that copies the
  // bytes without decoding elements.
  EXPECT_EQ(arg<Bytes>("c", Json{{"bytes", Json::binary({9, 8})}}, "bytes"), (Bytes{9, 8}));
}

TEST(Args, OptionalArgumentsTreatAbsenceAndNullAsUnset) {
  struct Case {
    const char* label;
    Body body;
    std::optional<std::string> value;
    std::string error;
  };
  // An empty string is a present value and must not collapse into unset. Rows that expect an error
  // also carry nullopt, but that value is never compared successfully, as the call throws first.
  // The last two rows show that optional covers absence and null only, not a wrong type or a byte
  // payload.
  const Case cases[] = {
      {"present", parse(R"({"ext": ".js"})"), ".js", ""},
      {"empty string", parse(R"({"ext": ""})"), "", ""},
      {"absent", parse(R"({"other": 1})"), std::nullopt, ""},
      {"null", parse(R"({"ext": null})"), std::nullopt, ""},
      {"body not an object", parse("[1]"), std::nullopt, ""},
      {"wrong type", parse(R"({"ext": 5})"), std::nullopt,
       "invalid args `ext` for command `basename`: invalid type: integer `5`, expected a "
       "borrowed string"},
      {"bytes", Bytes{1}, std::nullopt,
       "invalid args `ext` for command `basename`: command basename expected a value for key "
       "ext but the IPC call used a bytes payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      EXPECT_EQ(optional_arg<std::string>("basename", c.body, "ext"), c.value);
      // Reached only when the call returned, so a row that expected an error fails here instead of
      // passing unnoticed. The catch branch checks the opposite case: an unexpected throw is
      // compared with an empty error and fails.
      EXPECT_EQ(c.error, "");
    } catch (const ArgError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

// The key and the command differ here on purpose: the message must say `basename`, not
// `plugin:path|basename`.
TEST(Args, InvocationFormsUseTheCallsCommandName) {
  Invocation call;
  call.key = "plugin:path|basename";
  call.command = "basename";
  call.body = parse(R"({"path": "/a/b", "ext": 3})");
  EXPECT_EQ(arg<std::string>(call, "path"), "/a/b");
  try {
    (void)optional_arg<std::string>(call, "ext");
    // Without this line the test would pass when nothing is thrown, as the only check of the text
    // is in the catch block.
    ADD_FAILURE() << "a number was accepted as a string";
  } catch (const ArgError& e) {
    // Both sides are C strings, so the comparison must be by content; EXPECT_EQ would compare the
    // two addresses.
    EXPECT_STREQ(e.what(),
                 "invalid args `ext` for command `basename`: invalid type: integer `3`, expected "
                 "a borrowed string");
  }
}

}  // namespace
}  // namespace pane
