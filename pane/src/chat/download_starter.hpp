#pragma once

// Which document started a download, as the engine's request for it tells, and whether it
// may. A frame of another origin inside a trusted page starts none: its navigation to an
// attachment, its links with `download` and its blobs are refused, while the trusted page's
// own downloads (its links, its navigations, hidden frames of its own origin it points at a
// file) go on to the save dialog.

#include <string_view>

#include "chat/page_trust.hpp"

namespace pane {

// The request's parts that tell who started it; empty when a header was not sent.
struct DownloadRequest {
  std::string_view url;
  std::string_view referer;
  std::string_view fetch_dest;  // Sec-Fetch-Dest
  std::string_view fetch_site;  // Sec-Fetch-Site
};

bool started_by_trusted(const DownloadRequest& request, const PageTrust& trust);

}  // namespace pane
