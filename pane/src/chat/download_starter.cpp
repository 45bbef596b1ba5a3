#include "chat/download_starter.hpp"

namespace pane {

bool started_by_trusted(const DownloadRequest& r, const PageTrust& trust) {
  // A blob's address carries the origin of the document that made it.
  if (r.url.starts_with("blob:")) return trust.trusts(r.url.substr(5));
  if (!r.fetch_site.empty()) {
    // A navigation, of the top page ("document") or of a frame. The referrer, when sent,
    // names the document that started it; the engine says whether that document had the
    // file's origin ("none": the shell itself).
    const bool own = r.fetch_site == "same-origin" || r.fetch_site == "none";
    if (!r.referer.empty())
      return trust.trusts(r.referer) &&
             (r.fetch_dest == "document" || (own && trust.trusts(r.url)));
    return own && trust.trusts(r.url);
  }
  // A link with `download` (the engine keeps that to the link's own origin, and data:) or
  // the shell's own download of a link: the referrer names the document, when sent.
  if (!r.referer.empty()) return trust.trusts(r.referer);
  return trust.trusts(r.url);
}

}  // namespace pane
