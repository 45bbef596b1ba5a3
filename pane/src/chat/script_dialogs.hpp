#pragma once

// The page's alert, confirm, prompt and leave-page questions as the toolkit's own dialogs on
// the window, titled with the product name rather than the page's address. The page's text is
// cut before the toolkit lays it out, a page that keeps asking can be told to stop, and a
// close request of the window ends whatever the page asks.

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

// The window holding `view` was asked to close. The page's open question is dismissed and
// later ones are answered at once, but for one leave-page question. CloseNow when the window
// was asked before and the page has not let it go since: the second request does not wait.
enum class CloseRequest { AskPage, CloseNow };
CloseRequest page_close_requested(WebKitWebView* view);

// Where a close request stands while the page has not answered it.
enum class CloseWait {
  Stayed,  // the user chose to stay on the page
  Asking,  // the leave-page question waits for the user
  Unanswered,
};
CloseWait page_close_state(WebKitWebView* view);

// The page let the window go, but the shell itself keeps it for a question of its own (a
// running download): the close request is over, and the next one asks the page again.
void page_close_held(WebKitWebView* view);

}  // namespace pane::detail
