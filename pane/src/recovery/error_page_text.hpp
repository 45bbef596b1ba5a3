#pragma once

// The built-in error pages, filled for one failed address.

#include <string>
#include <string_view>

#include "pane/error_pages.hpp"

namespace pane::detail {

// The host of an address as the pages show it; the whole address when it has none.
std::string host_of(std::string_view uri);

// Whether the address is on one of the look's service hosts.
bool is_service_address(const ErrorPageLook& look, std::string_view uri);

// `retry_seconds` is the wait before the shell's own next try, 0 for none.
std::string unreachable_page(const ErrorPageLook& look, std::string_view uri,
                             std::string_view reason, long retry_seconds);
std::string certificate_page(const ErrorPageLook& look, std::string_view uri,
                             std::string_view problems);
std::string crashed_page(const ErrorPageLook& look, std::string_view uri, std::string_view reason);

}  // namespace pane::detail
