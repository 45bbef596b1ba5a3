/*
 * Limits and reads the arguments of a page call. The name and size checks work on lengths alone,
 * and parse_call_body goes from the cheapest test to the costliest: size, kind, emptiness,
 * nesting, then the JSON parser. Bad input comes back as rejection text in the variant, not as an
 * exception.
 */
#include "bridge/call_parse.hpp"

#include <array>

#include "access/call_check.hpp"

namespace pane::detail {
namespace {

struct ArgumentLimit {
  std::string_view key;
  std::size_t bytes;
};

// The channel command takes one number.
constexpr std::array<ArgumentLimit, 1> kArgumentLimits = {{
    {kChannelFetchKey, 4 * 1024},
}};

// Deeper documents are refused before parsing: values that deep would be walked recursively
// later (copies, replies), and no real call needs them.
constexpr int kMaxNesting = 128;

// One pass with a counter and no recursion. Mismatched brackets are not noticed here; the parser
// rejects them.
bool nesting_within_limit(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // Skipping the escaped character keeps \" from ending the string.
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

std::size_t argument_limit(std::string_view key) {
  for (const ArgumentLimit& limit : kArgumentLimits)
    if (limit.key == key) return limit.bytes;
  return kMaxCallBodyBytes;
}

std::variant<Body, std::string> parse_call_body(BodyKind kind, std::string_view body) {
  if (body.size() > kMaxCallBodyBytes) return body_too_large_message();
  if (kind == BodyKind::Bytes) return Body(Bytes(body.begin(), body.end()));
  if (body.empty()) return Body(Json::object());
  if (!nesting_within_limit(body))
    return "the call's arguments nest deeper than " + std::to_string(kMaxNesting) + " levels";
  // The false turns exceptions off, so a syntax error gives a discarded value.
  Json parsed = Json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return std::string("the call's arguments are not valid JSON");
  return Body(std::move(parsed));
}

bool call_names_within_bound(GVariant* params) {
  for (gsize i = 0; i < 2; ++i) {
    // This is a new reference, so it is released before either return.
    GVariant* name = g_variant_get_child_value(params, i);
    // The serialised string carries its NUL.
    const bool within = g_variant_get_size(name) <= wire::kMaxNameBytes + 1;
    g_variant_unref(name);
    if (!within) return false;
  }
  return true;
}

std::string body_too_large_message(std::size_t limit) {
  // 4096 is no whole number of MiB, so it is shifted by 10 and reads 4 KiB.
  const bool mib = limit % (1024 * 1024) == 0;
  return "the call's arguments exceed the limit of " +
         std::to_string(mib ? limit >> 20 : limit >> 10) + (mib ? " MiB" : " KiB");
}

}  // namespace pane::detail
