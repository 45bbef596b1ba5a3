#pragma once

// Which pages get the desktop features: those whose origin the application named, and its own
// pages on the asset scheme when it trusts them.

#include <set>
#include <string>
#include <string_view>

#include "pane/web_features.hpp"

namespace pane {

class PageTrust {
 public:
  PageTrust() = default;
  PageTrust(const WebFeatures& features, std::string_view asset_origin);

  bool trusts(std::string_view page_url) const;
  const std::set<std::string>& origins() const { return origins_; }

 private:
  std::set<std::string> origins_;
};

}  // namespace pane
