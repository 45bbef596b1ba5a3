/*
 * Named addresses, the asset origin and queried URLs all pass through origin_of, so trust becomes
 * a set lookup on equal origins.
 */
#include "chat/page_trust.hpp"

#include "access/origin.hpp"

namespace pane {

PageTrust::PageTrust(const WebFeatures& features, std::string_view asset_origin) {
  // Entries that yield no origin are skipped.
  for (const std::string& text : features.trusted_origins)
    if (auto origin = origin_of(text)) origins_.insert(*origin);
  if (features.trust_own_pages)
    if (auto origin = origin_of(asset_origin)) origins_.insert(*origin);
}

bool PageTrust::trusts(std::string_view page_url) const {
  auto origin = origin_of(page_url);
  return origin && origins_.contains(*origin);
}

}  // namespace pane
