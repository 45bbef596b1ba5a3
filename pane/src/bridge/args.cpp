/*
 * Reads one named member of a page call's body as a C++ type, or throws ArgError with text giving
 * the key, the command and the reason. Both arg and optional_arg find the member with find_member
 * and pass it to decode_member, which runs decode and turns its BadValue into the full message.
 * The decoders therefore need no knowledge of key or command. The template bodies live here, so
 * the instantiations at the end decide which types other sources can link against.
 */
#include "pane/args.hpp"

#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

namespace pane {
namespace {

// Why one value cannot be used; the caller adds which key and command it was.
struct BadValue {
  std::string reason;
};

// These phrases go into the error text unchanged and the tests compare that text exactly, so
// rewording one changes what callers see.
constexpr std::string_view kExpectString = "a borrowed string";
constexpr std::string_view kExpectBool = "a boolean";
constexpr std::string_view kExpectDouble = "f64";
constexpr std::string_view kExpectSequence = "a sequence";

[[noreturn]] void invalid_type(const Json& value, std::string_view expected) {
  throw BadValue{"invalid type: " + describe_value(value) + ", expected " + std::string(expected)};
}

// For a value of the right kind but outside the target's range: 256 read as u8 gives "invalid
// value: integer `256`, expected u8", while a string there is an invalid type.
[[noreturn]] void invalid_value(const Json& value, std::string_view expected) {
  throw BadValue{"invalid value: " + describe_value(value) + ", expected " + std::string(expected)};
}

std::string format_float(double x) {
  // Non-finite numbers are handled first because the JSON library would print them as null.
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  // The library prints the shortest text that reads back as the same double.
  return Json(x).dump();
}

// decode_integer evaluates this at compile time, so an integer type without a branch here fails to
// compile.
template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
}

std::string decode_string(const Json& v) {
  if (!v.is_string()) invalid_type(v, kExpectString);
  return v.get<std::string>();
}

template <class T>
T decode_integer(const Json& v) {
  constexpr std::string_view name = integer_name<T>();
  // The unsigned test comes first because is_number_integer also holds for unsigned values, and
  // reading 18446744073709551615 as int64 would turn it into -1.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) invalid_value(v, name);
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    // The std::cmp functions compare by mathematical value. With a plain < and T = uint64_t, -1
    // would convert to a huge unsigned number and pass.
    if (std::cmp_less(i, std::numeric_limits<T>::min()) ||
        std::cmp_greater(i, std::numeric_limits<T>::max()))
      invalid_value(v, name);
    return static_cast<T>(i);
  }
  // Floating point values end here even when whole, so 5.0 is not accepted as an integer.
  invalid_type(v, name);
}

template <class T>
T decode(const Json& v) {
  if constexpr (std::is_same_v<T, Json>) {
    return v;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return decode_string(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) invalid_type(v, kExpectBool);
    return v.get<bool>();
  } else if constexpr (std::is_same_v<T, double>) {
    // Integers count as numbers too, so 3 is read as 3.0; beyond 2^53 the conversion may round.
    if (!v.is_number()) invalid_type(v, kExpectDouble);
    return v.get<double>();
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    if (!v.is_array()) invalid_type(v, kExpectSequence);
    std::vector<std::string> out;
    out.reserve(v.size());
    // One bad element rejects the whole list, and the reason describes that element without its
    // index: ["a", 1] reports integer `1`.
    for (const Json& item : v) out.push_back(decode_string(item));
    return out;
  } else if constexpr (std::is_same_v<T, Bytes>) {
    // JSON text cannot produce a binary value; this serves Json built in native code. Page text
    // uses the array form below, with each element within 0 to 255.
    if (v.is_binary()) return Bytes(v.get_binary().begin(), v.get_binary().end());
    if (!v.is_array()) invalid_type(v, kExpectSequence);
    Bytes out;
    out.reserve(v.size());
    for (const Json& item : v) out.push_back(decode_integer<std::uint8_t>(item));
    return out;
  } else {
    return decode_integer<T>(v);
  }
}

std::string prefix(std::string_view command, std::string_view key) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  return text;
}

[[noreturn]] void fail(std::string_view command, std::string_view key, std::string_view reason) {
  throw ArgError(prefix(command, key) + std::string(reason));
}

[[noreturn]] void fail_bytes(std::string_view command, std::string_view key) {
  std::string reason = "command ";
  reason += command;
  reason += " expected a value for key ";
  reason += key;
  reason += " but the IPC call used a bytes payload";
  fail(command, key, reason);
}

// The member, or null when the body has none. Throws for a byte payload.
const Json* find_member(std::string_view command, const Body& body, std::string_view key) {
  const Json* json = std::get_if<Json>(&body);
  if (json == nullptr) fail_bytes(command, key);
  // A body such as ["Ann"] has no keys, so arg reports a missing key rather than a wrong type.
  if (!json->is_object()) return nullptr;
  auto it = json->find(key);
  // The pointer refers into body and is valid only while body lives unchanged.
  return it == json->end() ? nullptr : &*it;
}

template <class T>
T decode_member(std::string_view command, std::string_view key, const Json& value) {
  try {
    return decode<T>(value);
  } catch (const BadValue& bad) {
    fail(command, key, bad.reason);
  }
}

}  // namespace

std::string describe_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    // Signed and unsigned numbers are read at their own types, so both -9223372036854775808 and
    // 18446744073709551615 print exactly.
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + format_float(value.get<double>()) + "`";
    case Json::value_t::string:
      // Quoted and escaped, so the reason stays one readable line whatever the page sent.
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
  }
  return "null";
}

template <ArgType T>
T arg(std::string_view command, const Body& body, std::string_view key) {
  const Json* member = find_member(command, body, key);
  // A member holding null is not missing: it goes on to decode, which accepts it for Json and
  // rejects it for the other types.
  if (member == nullptr) {
    std::string reason = "command ";
    reason += command;
    reason += " missing required key ";
    reason += key;
    fail(command, key, reason);
  }
  return decode_member<T>(command, key, *member);
}

template <ArgType T>
std::optional<T> optional_arg(std::string_view command, const Body& body, std::string_view key) {
  const Json* member = find_member(command, body, key);
  // Null is checked before decoding, so even optional_arg<Json> gives nullopt for it. A byte
  // payload has already thrown in find_member.
  if (member == nullptr || member->is_null()) return std::nullopt;
  return decode_member<T>(command, key, *member);
}

// A further argument type needs its own line below, or calls from other sources will not link.
#define PANE_ARG_TYPE(T)                                              \
  template T arg<T>(std::string_view, const Body&, std::string_view); \
  template std::optional<T> optional_arg<T>(std::string_view, const Body&, std::string_view);
PANE_ARG_TYPE(std::string)
PANE_ARG_TYPE(bool)
PANE_ARG_TYPE(std::int8_t)
PANE_ARG_TYPE(std::int16_t)
PANE_ARG_TYPE(std::int32_t)
PANE_ARG_TYPE(std::int64_t)
PANE_ARG_TYPE(std::uint8_t)
PANE_ARG_TYPE(std::uint16_t)
PANE_ARG_TYPE(std::uint32_t)
PANE_ARG_TYPE(std::uint64_t)
PANE_ARG_TYPE(double)
PANE_ARG_TYPE(std::vector<std::string>)
PANE_ARG_TYPE(Bytes)
PANE_ARG_TYPE(Json)
#undef PANE_ARG_TYPE

}  // namespace pane
