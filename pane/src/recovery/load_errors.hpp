#pragma once

// What a failed main-frame load means to the user: whether a page is shown for it, whether it
// is worth trying again by itself, and the reason in plain words.

#include <string>
#include <string_view>

namespace pane::detail {

enum class LoadFailureKind {
  Ignore,       // superseded, cancelled, or refused on purpose: nothing is shown
  Unreachable,  // the server could not be reached: shown, and tried again by itself
  Unloadable,   // the address leads nowhere: shown, tried again only when asked
};

struct LoadFailure {
  LoadFailureKind kind;
  std::string_view reason;
};

// `domain` is the error domain's name as the engine reports it (the quark's text).
LoadFailure classify_load_failure(std::string_view domain, int code);

// The certificate's problems (GTlsCertificateFlags bits), one plain sentence each.
std::string describe_certificate_problems(unsigned flags);

}  // namespace pane::detail

namespace pane::detail {

// Why a page's web content process ended, in plain words.
std::string_view describe_process_end(bool out_of_memory);

}  // namespace pane::detail
