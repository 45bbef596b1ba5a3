/*
 * Reads a page call from the parts of a request: classify_request sorts it by method and key,
 * command_from_uri gets the command key from the address, and parse_call_body turns the body into
 * JSON or raw bytes. Bad input gives a Drop, an empty key or a rejection text, not an exception.
 */
#include "call_parse.hpp"

#include <glib.h>

#include "call_key.hpp"
#include "gobject_ptr.hpp"

namespace pane::detail {

RequestKind classify_request(std::string_view method, std::optional<std::string_view> sent_key,
                             std::string_view call_key) {
  // Decided before the key is looked at, so a preflight needs none.
  if (method == "OPTIONS") return RequestKind::Preflight;
  // Methods are matched by case, so "post" is dropped. The test for a missing key must come before
  // it is dereferenced.
  if (method != "POST" || !sent_key || !keys_equal(*sent_key, call_key)) return RequestKind::Drop;
  return RequestKind::Call;
}

std::string command_from_uri(std::string_view uri) {
  constexpr std::string_view kPrefix = "pane-ipc://localhost/";
  if (uri.substr(0, kPrefix.size()) != kPrefix) return {};
  std::string encoded(uri.substr(kPrefix.size()));
  // The cut comes before decoding, so an escaped ? or # stays part of the key: a%20b?x=1#y is cut
  // to a%20b and decoded to "a b".
  if (auto cut = encoded.find_first_of("?#"); cut != std::string::npos) encoded.resize(cut);
  // A NUL escape would cut the key short; such a key names no command.
  GChars decoded(g_uri_unescape_string(encoded.c_str(), ""));
  // Null also stands for a malformed escape such as %zz.
  return decoded ? decoded.get() : std::string();
}

namespace {

// Deeper documents are refused before parsing: values that deep would be walked recursively
// later (copies, replies), and no real call needs them.
constexpr int kMaxNesting = 128;

// Counts open brackets outside strings without recursing, so the scan itself cannot exhaust the
// stack.
bool nesting_within_limit(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

std::variant<Body, std::string> parse_call_body(std::optional<std::string_view> content_type,
                                                std::string_view body) {
  if (body.size() > kMaxCallBodyBytes) return body_too_large_message();
  // The type is compared whole; any other value, or none, means JSON.
  if (content_type && *content_type == "application/octet-stream")
    return Body(Bytes(body.begin(), body.end()));
  if (body.empty()) return Body(Json::object());
  if (!nesting_within_limit(body))
    return "the call's arguments nest deeper than " + std::to_string(kMaxNesting) + " levels";
  // With exceptions off, a syntax error shows up as a discarded value.
  Json parsed = Json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return std::string("the call's arguments are not valid JSON");
  return Body(std::move(parsed));
}

std::string body_too_large_message() {
  return "the call's arguments exceed the limit of " + std::to_string(kMaxCallBodyBytes >> 20) +
         " MiB";
}

}  // namespace pane::detail
