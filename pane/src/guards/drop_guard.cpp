#include "guards/drop_guard.hpp"

#include <algorithm>

namespace pane::detail {
namespace {

// Long enough for the engine to ask about the load it starts after a drop, short enough that
// a later navigation of the page's own to the same address is not refused.
constexpr auto kDropMemory = std::chrono::seconds(5);

std::vector<std::string> addresses_in(GtkSelectionData* data) {
  std::vector<std::string> out;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u != nullptr; ++u) out.emplace_back(*u);
    g_strfreev(uris);
  }
  if (guchar* text = gtk_selection_data_get_text(data)) {
    std::string t(reinterpret_cast<char*>(text));
    g_free(text);
    // A dropped text holds one address per line at most.
    for (std::size_t at = 0; at < t.size();) {
      std::size_t end = t.find_first_of("\r\n", at);
      if (end == std::string::npos) end = t.size();
      if (end > at) out.push_back(t.substr(at, end - at));
      at = end + 1;
    }
  }
  return out;
}

}  // namespace

std::string normalised_address(std::string_view text) {
  std::string s(text);
  while (!s.empty() && g_ascii_isspace(s.back())) s.pop_back();
  std::size_t lead = 0;
  while (lead < s.size() && g_ascii_isspace(s[lead])) ++lead;
  s.erase(0, lead);
  const auto flags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE);
  GUri* uri = g_uri_parse(s.c_str(), flags, nullptr);
  if (uri == nullptr) return s;
  const char* host = g_uri_get_host(uri);
  gchar* lower_host = host ? g_ascii_strdown(host, -1) : nullptr;
  gchar* joined = g_uri_join(flags, g_uri_get_scheme(uri), g_uri_get_userinfo(uri), lower_host,
                             g_uri_get_port(uri), g_uri_get_path(uri), g_uri_get_query(uri),
                             g_uri_get_fragment(uri));
  std::string out = joined ? joined : s;
  g_free(joined);
  g_free(lower_host);
  g_uri_unref(uri);
  return out;
}

void DropGuard::remember(std::vector<std::string> addresses, Clock::time_point now) {
  addresses_.clear();
  for (const std::string& a : addresses) addresses_.push_back(normalised_address(a));
  at_ = now;
}

bool DropGuard::started_by_drop(std::string_view uri, Clock::time_point now) const {
  if (!at_ || now - *at_ > kDropMemory) return false;
  const std::string wanted = normalised_address(uri);
  return std::ranges::find(addresses_, wanted) != addresses_.end();
}

void DropGuard::attach(GtkWidget* view, bool enabled) {
  if (!enabled) {
    gtk_drag_dest_unset(view);
    return;
  }
  // Runs before the engine's own handler, which then hands the drop to the page.
  signals_.push_back(connect_signal(
      view, "drag-data-received",
      +[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
          gpointer self) {
        static_cast<DropGuard*>(self)->remember(addresses_in(data), Clock::now());
      },
      this));
}

}  // namespace pane::detail
