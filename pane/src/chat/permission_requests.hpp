#pragma once

// The engine's permission questions, decided by the origin of the frame that asks, never by
// the page around it. Notifications are settled in advance (granted to trusted origins,
// refused to the rest); camera, microphone and screen are put to the user in a dialog on the
// window that names the asking origin, for trusted origins in trusted pages only, and the
// answer is kept for the run. The engine's question does not say which frame asks: the
// bridge's web-process module refuses untrusted frames in their own document and announces
// trusted ones, and a question nobody announced is refused.

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chat/media_permissions.hpp"
#include "chat/page_trust.hpp"
#include "runtime/gobject_ptr.hpp"

namespace pane::detail {

class Runtime;

class PermissionRequests {
 public:
  PermissionRequests(Runtime& runtime, const PageTrust& trust);
  void attach_view(WebKitWebView* view);

 private:
  struct Question {
    PermissionRequests* owner = nullptr;
    std::string origin;
    MediaRequest request;
    std::vector<GObjectPtr<WebKitPermissionRequest>> waiting;
    GtkWidget* dialog = nullptr;
    SignalConnection response;
  };

  bool on_request(WebKitWebView* view, WebKitPermissionRequest* request);
  bool on_message(WebKitWebView* view, WebKitUserMessage* message);
  bool on_query(WebKitWebView* view, WebKitPermissionStateQuery* query);
  void ask(WebKitWebView* view, const std::string& origin, MediaRequest media,
           WebKitPermissionRequest* request);
  void answered(Question* question, int response);
  std::string who(const std::string& origin) const;

  Runtime& runtime_;
  const PageTrust& trust_;
  MediaDecisions decisions_;
  std::map<WebKitWebView*, MediaAskers> askers_;
  std::vector<std::unique_ptr<Question>> open_;
  std::vector<SignalConnection> signals_;
};

}  // namespace pane::detail
