#pragma once

// The page's alert, confirm, prompt and leave-page questions as the toolkit's own dialogs on
// the window, titled with the product name rather than the page's address.

#include <webkit2/webkit2.h>

#include <vector>

#include "runtime/gobject_ptr.hpp"

namespace pane::detail {

class Runtime;

class ScriptDialogs {
 public:
  explicit ScriptDialogs(Runtime& runtime) : runtime_(runtime) {}
  void attach_view(WebKitWebView* view);

 private:
  bool show(WebKitWebView* view, WebKitScriptDialog* dialog);

  Runtime& runtime_;
  std::vector<SignalConnection> signals_;
};

}  // namespace pane::detail
