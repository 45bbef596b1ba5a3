#include "platform/engine_workarounds.hpp"

#include <unistd.h>

#include <filesystem>

#include "runtime/gobject_ptr.hpp"

namespace pane {

bool has_render_node(const std::string& dri_dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dri_dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("renderD") && access(entry.path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

void apply_engine_workarounds(WebKitSettings* settings) {
  // Without a GPU the engine composites through software GL, and on some of the GL stacks the
  // image meets on newer systems those frames never reach the window: the page stays blank.
  // Software compositing brings nothing, so such machines paint without it.
  static const bool gpu = has_render_node();
  if (!gpu)
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

void preconnect_from(WebKitWebView* view, const char* address) {
  // This API has no preconnect, and its DNS prefetch is dropped while the network process is
  // still starting. The engine does preconnect as soon as a view is asked to load an http(s)
  // address, so a view sharing the window's web process is asked to, and destroyed before its
  // navigation can reach the network.
  auto spare = detail::GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(
      g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, nullptr))));
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(spare.get()), address);
  gtk_widget_destroy(spare.get());
}

}  // namespace pane
