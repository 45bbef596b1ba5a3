#pragma once

// Shared by the fuzz targets: a check that stops the run with a message, so a broken rule
// shows as a crash with its reason rather than passing silently.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <glib.h>

namespace fuzz {

[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz check failed: %s [%.*s]\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

inline void check(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) fail(what, detail);
}

// Well-formed UTF-8, NUL bytes allowed (GLib's validator stops at them).
inline bool valid_utf8(std::string_view text) {
  std::string copy(text);
  for (char& c : copy)
    if (c == '\0') c = ' ';
  return g_utf8_validate_len(copy.data(), copy.size(), nullptr);
}

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = g_ascii_tolower(c);
  return out;
}

}  // namespace fuzz
