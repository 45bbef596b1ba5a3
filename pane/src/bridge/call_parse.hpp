#pragma once

// The engine-free part of reading a page call: how large its arguments may be, and its
// arguments body.

#include <glib.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/call_wire.hpp"
#include "pane/invocation.hpp"

namespace pane::detail {

inline constexpr std::size_t kMaxCallBodyBytes = wire::kMaxBodyBytes;

// The most argument bytes the command key may carry: the general limit, or a much smaller one
// for commands whose arguments are small by nature, so that no page can make the shell read
// large bodies for a command every page may call.
std::size_t argument_limit(std::string_view key);

// JSON bodies up to this size are read where they arrive; larger ones on a worker.
inline constexpr std::size_t kInlineParseBytes = 64 * 1024;

enum class BodyKind { Json, Bytes };

// The arguments body: raw bytes, or JSON (an empty body is an empty object). Gives the
// rejection text when the body cannot be read.
std::variant<Body, std::string> parse_call_body(BodyKind kind, std::string_view body);

// Whether a call message's key and command name (its first two strings) are within
// wire::kMaxNameBytes, measured in the message as it came: longer ones are never read, copied or
// checked as text.
bool call_names_within_bound(GVariant* params);

std::string body_too_large_message(std::size_t limit = kMaxCallBodyBytes);

}  // namespace pane::detail
