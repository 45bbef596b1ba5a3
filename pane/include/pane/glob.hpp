#pragma once

// Glob patterns for window and web-view labels and for scope values.

#include <string_view>

namespace pane {

// Whether `pattern` matches the whole of `text`, case-sensitively. `*` matches any run of
// characters, `/` and a leading `.` included; `?` matches any one character; `[...]` is a
// bracket expression (`[!...]` negates it, ranges and character classes as in POSIX); `\`
// makes the next character literal. A pattern or text holding a NUL byte never matches, so a
// NUL cannot cut a text short of the part a pattern was meant to see.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace pane
