#pragma once

// Camera, microphone and screen, decided in each frame's own document by the frame's own
// origin: frames of origins the shell does not trust are refused before the engine is asked,
// and trusted ones tell the view who is asking, since the engine's question does not say.

#include <webkit2/webkit-web-extension.h>

#include <set>
#include <string>

namespace pane::extension {

struct FramePermissions {
  std::set<std::string> trusted;             // origins as the engine serialises them
  WebKitScriptWorld* probe_world = nullptr;  // isolated: where the frame's origin is read
};

// Guards the document's media functions; runs before any of the page's scripts.
void guard_media(const FramePermissions& settings, WebKitWebPage* page, WebKitFrame* frame,
                 JSCContext* context);

}  // namespace pane::extension
