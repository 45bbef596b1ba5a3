#pragma once

// Typed arguments of a page call. Failures carry the exact text the page's call is rejected
// with, so every command reports missing and mistyped arguments the same way.

#include <concepts>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pane/invocation.hpp"
#include "pane/json.hpp"

namespace pane {

// A missing or unusable argument. what() is the whole rejection text:
// "invalid args `key` for command `command`: <reason>".
class ArgError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a value is named in "invalid type" reasons: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_value(const Json& value);

// The argument types a command may ask for. Each has its own "expected" text:
// std::string "a borrowed string", bool "a boolean", the fixed-width integers "u8" ... "i64",
// double "f64", std::vector<std::string> and Bytes "a sequence", Json anything at all.
template <class T>
concept ArgType = std::same_as<T, std::string> || std::same_as<T, bool> ||
    std::same_as<T, std::int8_t> || std::same_as<T, std::int16_t> ||
    std::same_as<T, std::int32_t> || std::same_as<T, std::int64_t> ||
    std::same_as<T, std::uint8_t> || std::same_as<T, std::uint16_t> ||
    std::same_as<T, std::uint32_t> || std::same_as<T, std::uint64_t> || std::same_as<T, double> ||
    std::same_as<T, std::vector<std::string>> || std::same_as<T, Bytes> || std::same_as<T, Json>;

// The member `key` of the body, which must be present and of type T. Keys match exactly;
// other members are ignored. Throws ArgError.
template <ArgType T>
T arg(std::string_view command, const Body& body, std::string_view key);

// Like arg, but an absent member (or a body that is not an object) and a null member give
// nothing. A byte payload is still an error: it carries no keys at all.
template <ArgType T>
std::optional<T> optional_arg(std::string_view command, const Body& body, std::string_view key);

template <ArgType T>
T arg(const Invocation& call, std::string_view key) {
  return arg<T>(call.command, call.body, key);
}

template <ArgType T>
std::optional<T> optional_arg(const Invocation& call, std::string_view key) {
  return optional_arg<T>(call.command, call.body, key);
}

}  // namespace pane
