#pragma once
// Engine faults we steer around, each with its reason, kept in this one place.

#include <string>

#include <webkit2/webkit2.h>

namespace pane {

// Whether the folder of device nodes holds a GPU render node (renderD*) we may open.
bool has_render_node(const std::string& dri_dir = "/dev/dri");

// Applied to the settings of every web view before its first load.
void apply_engine_workarounds(WebKitSettings* settings);

// Has the engine open a connection to the origin of `address`, an http(s) address (name
// look-up, TCP and TLS), in `view`'s network session, without loading it. `view` has not been
// asked to load anything yet; its web process is launched here.
void preconnect_from(WebKitWebView* view, const char* address);

}  // namespace pane
