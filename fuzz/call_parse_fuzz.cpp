// Reading a page call: request kind from method and key, the command key from the URI, and the
// arguments body. A call is admitted only with POST and the exact key; a body is either refused
// with one of the known texts or read into a value no deeper than the limit.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "call_parse.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace pane::detail;

constexpr std::string_view kCallKey = "0123456789abcdefghij";
constexpr std::string_view kUriPrefix = "pane-ipc://localhost/";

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

void check_kind(FuzzedDataProvider& in) {
  constexpr std::array<std::string_view, 5> kMethods = {"POST", "OPTIONS", "GET", "post", ""};
  std::string method = in.ConsumeBool() ? std::string(in.PickValueInArray(kMethods))
                                        : in.ConsumeRandomLengthString(16);
  std::optional<std::string> key;
  if (in.ConsumeBool())
    key = in.ConsumeBool() ? std::string(kCallKey) : in.ConsumeRandomLengthString(32);
  RequestKind kind = classify_request(method, key, kCallKey);
  bool admitted = method == "POST" && key && *key == kCallKey;
  fuzz::check((kind == RequestKind::Call) == admitted, "only POST with the exact key is a call");
  fuzz::check((kind == RequestKind::Preflight) == (method == "OPTIONS"), "preflight by method");
}

void check_command(const std::string& uri) {
  std::string command = command_from_uri(uri);
  if (uri.substr(0, kUriPrefix.size()) != kUriPrefix)
    fuzz::check(command.empty(), "only call URIs name commands", uri);
  fuzz::check(command.find('\0') == std::string::npos, "a command key holds no NUL", uri);
  fuzz::check(command.size() <= uri.size(), "decoding never grows the key", uri);
}

void check_body(std::optional<std::string_view> type, std::string_view body) {
  auto parsed = parse_call_body(type, body);
  if (auto* error = std::get_if<std::string>(&parsed)) {
    fuzz::check(*error == "the call's arguments are not valid JSON" ||
                    *error == "the call's arguments nest deeper than 128 levels" ||
                    *error == body_too_large_message(),
                "a refusal is one of the known texts", *error);
    return;
  }
  const pane::Body& value = std::get<pane::Body>(parsed);
  if (auto* bytes = std::get_if<pane::Bytes>(&value)) {
    fuzz::check(type == "application/octet-stream", "bytes only for an octet-stream body");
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
  check_kind(in);
  std::string uri = in.ConsumeRandomLengthString(256);
  check_command(uri);
  check_command(std::string(kUriPrefix) + uri);

  constexpr std::array<std::string_view, 4> kTypes = {"application/json",
                                                      "application/octet-stream", "text/plain", ""};
  std::optional<std::string> type;
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
      break;
    case 1:
      type = std::string(in.PickValueInArray(kTypes));
      break;
    default:
      type = in.ConsumeRandomLengthString(32);
      break;
  }
  check_body(type, in.ConsumeRemainingBytesAsString());
  return 0;
}
