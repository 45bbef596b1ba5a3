// The greet command and typed arguments over fuzzed bodies, read the way the bridge reads them.
// greet answers every call exactly once, with the greeting or an "invalid args" text; every
// argument type either yields a value or fails with ArgError, and every value has a description.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/call_parse.hpp"
#include "fuzz_support.hpp"
#include "greet.hpp"
#include "pane/args.hpp"

namespace {

// Names both the argument and the command, so a refusal that blames another argument fails the
// check; the reason after the colon is left open.
constexpr std::string_view kArgPrefix = "invalid args `name` for command `greet`: ";

void check_greet(const pane::Body& body) {
  int answers = 0;
  bool ok = false;
  pane::ReplyValue value;
  {
    // The call and the reply it holds are destroyed at the end of this block, so the count below
    // includes an answer given as late as that.
    pane::Invocation call;
    call.key = call.command = "greet";
    call.body = body;
    call.reply = pane::Reply([&](bool success, pane::ReplyValue v) {
      ++answers;
      ok = success;
      value = std::move(v);
    });
    fuzz::check(vorix::handle_command(call), "greet is handled");
  }
  fuzz::check(answers == 1, "greet answers exactly once");
  const pane::Json* text = std::get_if<pane::Json>(&value);
  fuzz::check(text && text->is_string(), "greet answers with a text");
  const auto& s = text->get_ref<const std::string&>();
  if (ok) {
    // Success is only possible for a JSON body with a string under `name`. For any other body
    // `std::get`, `at` or `get_ref` throws, and the uncaught exception ends the run just as a
    // failed check would.
    const pane::Json& json = std::get<pane::Json>(body);
    fuzz::check(s == vorix::greeting(json.at("name").get_ref<const std::string&>()),
                "the greeting holds the name as sent");
  } else {
    fuzz::check(s.starts_with(kArgPrefix), "a refusal names the argument", s);
  }
}

// Required and optional lookup each get their own `try`, since the first may throw and must not
// skip the second. Only ArgError is caught, so another exception type escapes and stops the
// fuzzer. The expected prefix ends before the argument's name because `key` is fuzzed.
template <pane::ArgType T>
void try_arg(const pane::Body& body, std::string_view key) {
  try {
    (void)pane::arg<T>("fuzzed", body, key);
  } catch (const pane::ArgError& e) {
    fuzz::check(std::string_view(e.what()).starts_with("invalid args `"), "ArgError text");
  }
  try {
    (void)pane::optional_arg<T>("fuzzed", body, key);
  } catch (const pane::ArgError& e) {
    fuzz::check(std::string_view(e.what()).starts_with("invalid args `"), "ArgError text");
  }
}

// The integer widths are tried side by side because their ranges differ: 200 fits `uint8_t` but
// not `int8_t`, and -1 fits none of the unsigned types.
void check_args(const pane::Body& body, std::string_view key) {
  try_arg<std::string>(body, key);
  try_arg<bool>(body, key);
  try_arg<std::int8_t>(body, key);
  try_arg<std::int16_t>(body, key);
  try_arg<std::int32_t>(body, key);
  try_arg<std::int64_t>(body, key);
  try_arg<std::uint8_t>(body, key);
  try_arg<std::uint16_t>(body, key);
  try_arg<std::uint32_t>(body, key);
  try_arg<std::uint64_t>(body, key);
  try_arg<double>(body, key);
  try_arg<std::vector<std::string>>(body, key);
  try_arg<pane::Bytes>(body, key);
  try_arg<pane::Json>(body, key);
}

// Checks the value itself, then walks into arrays and objects, so a nested string with a line
// break is tested as well as the root.
void describe_all(const pane::Json& value) {
  std::string d = pane::describe_value(value);
  fuzz::check(!d.empty() && d.find('\n') == std::string::npos, "a description is one line", d);
  if (value.is_structured())
    for (const pane::Json& child : value) describe_all(child);  // depth is bounded by the parser
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  constexpr std::array<std::string_view, 3> kKeys = {"name", "Name", ""};
  std::string key =
      in.ConsumeBool() ? std::string(in.PickValueInArray(kKeys)) : in.ConsumeRandomLengthString(16);
  bool bytes = in.ConsumeIntegralInRange(0, 7) == 0;
  // Taken last because it uses up the input: the key and the body kind have to be drawn before it.
  std::string text = in.ConsumeRemainingBytesAsString();
  auto parsed = pane::detail::parse_call_body(
      bytes ? pane::detail::BodyKind::Bytes : pane::detail::BodyKind::Json, text);
  if (std::holds_alternative<std::string>(parsed)) return 0;
  const pane::Body& body = std::get<pane::Body>(parsed);
  check_greet(body);
  check_args(body, key);
  if (const auto* json = std::get_if<pane::Json>(&body)) describe_all(*json);
  return 0;
}
