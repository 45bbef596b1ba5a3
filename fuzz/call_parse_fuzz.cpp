// Reading a page call's arguments body: a body is either refused with one of the known texts or
// read into a value no deeper than the limit.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bridge/call_parse.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace pane::detail;

// Depth of the deepest container, walked without recursion.
std::size_t depth(const pane::Json& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const pane::Json*, std::size_t>> todo{{&root, 0}};
  while (!todo.empty()) {
    auto [value, level] = todo.back();
    todo.pop_back();
    if (!value->is_structured()) continue;
    deepest = std::max(deepest, level + 1);
    for (const pane::Json& child : *value) todo.emplace_back(&child, level + 1);
  }
  return deepest;
}

void check_body(BodyKind kind, std::string_view body) {
  auto parsed = parse_call_body(kind, body);
  if (auto* error = std::get_if<std::string>(&parsed)) {
    fuzz::check(*error == "the call's arguments are not valid JSON" ||
                    *error == "the call's arguments nest deeper than 128 levels" ||
                    *error == body_too_large_message(),
                "a refusal is one of the known texts", *error);
    return;
  }
  const pane::Body& value = std::get<pane::Body>(parsed);
  if (auto* bytes = std::get_if<pane::Bytes>(&value)) {
    fuzz::check(kind == BodyKind::Bytes, "bytes only for a bytes body");
    fuzz::check(std::string(bytes->begin(), bytes->end()) == body, "bytes kept as sent");
    return;
  }
  const pane::Json& json = std::get<pane::Json>(value);
  fuzz::check(depth(json) <= 128, "an accepted value is within the nesting limit", body);
  if (body.empty()) fuzz::check(json == pane::Json::object(), "an empty body is an empty object");
  // What was accepted can be written back out for a reply and read again.
  std::string text = json.dump(-1, ' ', false, pane::Json::error_handler_t::strict);
  fuzz::check(!pane::Json::parse(text, nullptr, false).is_discarded(), "a value re-reads", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  BodyKind kind = in.ConsumeBool() ? BodyKind::Bytes : BodyKind::Json;
  check_body(kind, in.ConsumeRemainingBytesAsString());
  return 0;
}
