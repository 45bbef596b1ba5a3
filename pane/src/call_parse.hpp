#pragma once

// The engine-free part of reading a page call off the call scheme: what kind of request it
// is, which command it names, and its arguments body.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "pane/invocation.hpp"

namespace pane::detail {

// Larger bodies are refused, so one page cannot make the shell hold unbounded memory per call.
inline constexpr std::size_t kMaxCallBodyBytes = 16 * 1024 * 1024;

enum class RequestKind {
  Preflight,  // the engine's CORS check before a call
  Drop,       // not a call of this run: answered with nothing
  Call,
};

RequestKind classify_request(std::string_view method, std::optional<std::string_view> sent_key,
                             std::string_view call_key);

// The command key named by a call URI, percent-decoded; empty when the URI is not a call URI.
std::string command_from_uri(std::string_view uri);

// The arguments body: raw bytes for an octet-stream body, otherwise JSON (an empty body is an
// empty object). Gives the rejection text when the body cannot be read.
std::variant<Body, std::string> parse_call_body(std::optional<std::string_view> content_type,
                                                std::string_view body);

std::string body_too_large_message();

}  // namespace pane::detail
