#pragma once

// `app`: what the application says about itself, and listeners for application events.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pane/facility.hpp"

namespace pane::detail {

// Which page a web view shows: the number goes up with each page the view commits to. Page
// callback ids only mean something to the page that made them, so deliveries made for an
// earlier page are dropped. Always 0 without a running application.
std::uint64_t page_generation(AppContext& app, std::string_view webview);

// Pages' listeners for application-wide events, such as "menu" (a menu item was chosen; the
// payload is the item's id).
class AppListeners {
 public:
  struct Listener {
    std::uint32_t id = 0;
    std::string event;
    std::string webview;     // where the callback lives
    std::uint32_t callback;  // the page's callback id
    std::uint64_t page = 0;  // the page generation that registered it
  };

  std::uint32_t add(std::string event, std::string webview, std::uint32_t callback,
                    std::uint64_t page = 0);
  // False when no listener with this id listens to this event.
  bool remove(std::string_view event, std::uint32_t id);
  std::vector<Listener> listening(std::string_view event) const;
  // Drops the listeners of that web view's earlier pages.
  void forget_before(std::string_view webview, std::uint64_t page);

 private:
  mutable std::mutex lock_;
  std::vector<Listener> listeners_;
  std::uint32_t next_ = 1;
};

// The script that hands `payload` to the page callback `callback`.
std::string run_callback_script(std::uint32_t callback, const Json& payload);

// Delivers an application event to every page listening for it.
void emit_app_event(AppContext& app, std::string_view event, const Json& payload);

// Event names are limited to letters, digits, `-`, `/`, `:` and `_`, as the event facility's
// are; throws ArgError for `command` otherwise.
void check_event_name(std::string_view command, std::string_view event);

std::unique_ptr<Facility> make_app_facility();

}  // namespace pane::detail
