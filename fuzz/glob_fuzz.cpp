// The glob matcher over fuzzed patterns and texts. Besides never crashing: a pattern that
// escapes every character of a text matches exactly that text, `*` matches anything, and a
// NUL byte on either side never matches.
//
// Patterns come from the compiled-in access table, texts from pages; the matcher's cost grows
// with the number of `*` in a pattern, so fuzzed patterns keep to a few of them.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "pane/glob.hpp"

namespace {

std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::string pattern = in.ConsumeRandomLengthString(64);
  std::string text = in.ConsumeRemainingBytesAsString();
  if (std::count(pattern.begin(), pattern.end(), '*') > 4) return 0;

  bool has_nul = pattern.find('\0') != std::string::npos || text.find('\0') != std::string::npos;
  bool matched = pane::glob_match(pattern, text);
  if (has_nul) fuzz::check(!matched, "a NUL byte never matches", pattern);

  if (text.find('\0') == std::string::npos) {
    fuzz::check(pane::glob_match("*", text), "* matches any text", text);
    fuzz::check(pane::glob_match(escaped(text), text), "an escaped text matches itself", text);
    if (!text.empty()) {
      fuzz::check(!pane::glob_match(escaped(text), text + "x"), "no match past the end", text);
      fuzz::check(!pane::glob_match(escaped(text) + "x", text), "no match short of the end");
    }
  }
  return 0;
}
