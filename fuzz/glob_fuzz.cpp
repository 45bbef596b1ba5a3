// The glob matcher over fuzzed patterns and texts. Besides never crashing: a pattern that
// escapes every character of a text matches exactly that text, `*` matches anything, and a
// NUL byte on either side never matches. The shell runs in the user's locale, a UTF-8 one on
// the desktops it ships to, where the matcher compares characters rather than bytes.

#include <fuzzer/FuzzedDataProvider.h>

#include <clocale>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "pane/glob.hpp"

namespace {

// A backslash before every character of valid UTF-8 text.
std::string escaped(std::string_view text) {
  std::string out;
  const char* end = text.data() + text.size();
  for (const char* c = text.data(); c < end;) {
    const char* next = g_utf8_next_char(c);
    out.push_back('\\');
    out.append(c, next);
    c = next;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) fuzz::fail("no C.UTF-8 locale");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::string pattern = in.ConsumeRandomLengthString(64);
  std::string text = in.ConsumeRemainingBytesAsString();

  bool has_nul = pattern.find('\0') != std::string::npos || text.find('\0') != std::string::npos;
  bool matched = pane::glob_match(pattern, text);
  if (has_nul) fuzz::check(!matched, "a NUL byte never matches", pattern);

  if (text.find('\0') == std::string::npos && fuzz::valid_utf8(text)) {
    fuzz::check(pane::glob_match("*", text), "* matches any text", text);
    fuzz::check(pane::glob_match(escaped(text), text), "an escaped text matches itself", text);
    if (!text.empty()) {
      fuzz::check(!pane::glob_match(escaped(text), text + "x"), "no match past the end", text);
      fuzz::check(!pane::glob_match(escaped(text) + "x", text), "no match short of the end");
    }
  }
  return 0;
}
