#pragma once

// Downloads of trusted pages, each through the desktop's save dialog (titled with the
// product's name), one dialog at a time, then in a bar under the page with its progress and a
// Cancel. Closing a window while one of its downloads runs asks first.
// The data goes to a hidden file beside the chosen one and takes the chosen name only once all
// of it is there; a failed or cancelled download leaves nothing behind. Downloads that other
// pages start are refused, and so are those of frames of other origins inside trusted pages.

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat/download_bar.hpp"
#include "chat/downloads.hpp"
#include "chat/page_trust.hpp"
#include "runtime/gobject_ptr.hpp"

namespace pane::detail {

class Runtime;
class PageNotifications;
class DesktopNotifications;

class DownloadFlow {
 public:
  DownloadFlow(Runtime& runtime, const PageTrust& trust, const PageNotifications& notices,
               DesktopNotifications& desktop);
  void attach_context(WebKitWebContext* context);
  void attach_view(WebKitWebView* view);

 private:
  struct Download {
    GObjectPtr<WebKitDownload> download;
    WebKitWebView* view = nullptr;
    std::string suggested;
    std::string path;     // the user's choice
    std::string partial;  // where the data goes meanwhile
    bool replace_confirmed = false;
    bool failed = false;
    bool cancelled = false;  // by the user, in the dialog or the bar
    std::optional<int> tenths;
    std::unique_ptr<DownloadRow> row;  // while it runs
    std::vector<SignalConnection> signals;
  };

  void started(WebKitDownload* download);
  void ask_next();
  void answered(WebKitDownload* download, int response);
  void finished(WebKitDownload* download);
  void received(WebKitDownload* download);
  void cancel(WebKitDownload* download);
  bool running_in(WebKitWebView* view) const;
  void ask_to_quit(WebKitWebView* view);
  void quit_answered(WebKitWebView* view, int response);
  void tell(const std::string& summary, const std::string& body, const std::string& path);

  Runtime& runtime_;
  const PageTrust& trust_;
  const PageNotifications& notices_;
  DesktopNotifications& desktop_;
  std::map<WebKitDownload*, std::unique_ptr<Download>> active_;
  DownloadQueue<WebKitDownload*> queue_{32};
  std::map<WebKitWebView*, std::string> committed_;  // the page each view shows
  struct QuitQuestion {
    GtkWidget* dialog = nullptr;
    SignalConnection response;
  };
  std::map<WebKitWebView*, std::unique_ptr<QuitQuestion>> quit_questions_;
  GObjectPtr<GtkFileChooserNative> dialog_;
  SignalConnection dialog_response_;
  std::vector<SignalConnection> signals_;
};

}  // namespace pane::detail
