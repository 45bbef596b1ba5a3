// The origin classifier over fuzzed `Origin` header values. Missing and NUL-holding values are
// remote; a remote origin carries the header as its URL; a local one is never reached by a
// value whose scheme is not one of the application's own; and letter case never changes the
// answer, since schemes and hosts compare without it.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "access/origin.hpp"
#include "fuzz_support.hpp"

namespace {

bool scheme_is_one_of(std::string_view text, const pane::LocalOrigins& local) {
  std::string scheme = fuzz::ascii_lower(text.substr(0, text.find(':')));
  if (scheme == local.asset_scheme) return true;
  if (scheme == fuzz::ascii_lower(local.base_origin.substr(0, local.base_origin.find(':'))))
    return true;
  for (const std::string& own : local.own_schemes)
    if (scheme == fuzz::ascii_lower(own)) return true;
  return false;
}

void check(const std::optional<std::string_view>& header, const pane::LocalOrigins& local) {
  pane::CallOrigin origin = pane::classify_origin(header, local);
  if (!header) {
    fuzz::check(!origin.local && origin.url.empty(), "a missing origin is remote, without URL");
    return;
  }
  std::string lower = fuzz::ascii_lower(*header);
  fuzz::check(pane::classify_origin(std::string_view(lower), local).local == origin.local,
              "letter case does not matter", *header);
  if (!origin.local) {
    fuzz::check(origin.url == *header, "a remote origin carries the header", *header);
    return;
  }
  fuzz::check(origin.url.empty(), "a local origin carries no URL");
  fuzz::check(header->find('\0') == std::string_view::npos, "a NUL byte is never local");
  fuzz::check(header->find(':') != std::string_view::npos && scheme_is_one_of(*header, local),
              "only the application's own schemes are local", *header);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  bool present = in.ConsumeIntegralInRange(0, 15) != 0;
  std::string text = in.ConsumeRemainingBytesAsString();
  std::optional<std::string_view> header;
  if (present) header = text;

  check(header, pane::LocalOrigins{});
  pane::LocalOrigins served;
  served.base_origin = "http://127.0.0.1:47801";
  served.own_schemes = {"app"};
  check(header, served);
  return 0;
}
