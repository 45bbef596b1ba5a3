#include "chat/download_flow.hpp"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include "chat/notifications.hpp"
#include "platform/user_dirs.hpp"
#include "runtime/runtime.hpp"

namespace pane::detail {
namespace {

// The user's Download folder, made when it is missing; the home folder only as a last resort.
std::string download_folder() {
  const Environment env = Environment::process();
  std::string folder;
  if (auto dir = xdg::user_dir(env, "DOWNLOAD")) {
    folder = *dir;
  } else if (auto home = xdg::home(env)) {
    folder = *home + "/Downloads";
  } else {
    return {};
  }
  g_mkdir_with_parents(folder.c_str(), 0755);
  return folder;
}

std::string base_name(const std::string& path) {
  GChars name(g_path_get_basename(path.c_str()));
  return name.get();
}

bool body_encoded(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* encoding =
      headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
  return encoding != nullptr && g_ascii_strcasecmp(encoding, "identity") != 0;
}

}  // namespace

DownloadFlow::DownloadFlow(Runtime& runtime, const PageTrust& trust,
                           const PageNotifications& notices, DesktopNotifications& desktop)
    : runtime_(runtime), trust_(trust), notices_(notices), desktop_(desktop) {}

void DownloadFlow::attach_context(WebKitWebContext* context) {
  signals_.push_back(connect_signal(
      context, "download-started",
      +[](WebKitWebContext*, WebKitDownload* d, gpointer self) {
        static_cast<DownloadFlow*>(self)->started(d);
      },
      this));
}

void DownloadFlow::attach_view(WebKitWebView* view) {
  // The page that starts a download is the one the view shows, not the one it is on its way to.
  signals_.push_back(connect_signal(
      view, "load-changed",
      +[](WebKitWebView* v, WebKitLoadEvent event, gpointer self) {
        if (event != WEBKIT_LOAD_COMMITTED) return;
        const char* uri = webkit_web_view_get_uri(v);
        static_cast<DownloadFlow*>(self)->committed_[v] = uri ? uri : "";
      },
      this));
  signals_.push_back(connect_signal(
      view, "destroy",
      +[](WebKitWebView* v, gpointer self) {
        static_cast<DownloadFlow*>(self)->committed_.erase(v);
      },
      this));
}

void DownloadFlow::started(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  auto page = view ? committed_.find(view) : committed_.end();
  if (page == committed_.end() || !trust_.trusts(page->second)) {
    runtime_.observe_event("download:refused");
    webkit_download_cancel(download);
    return;
  }
  auto d = std::make_unique<Download>();
  d->download = GObjectPtr<WebKitDownload>::retain(download);
  d->view = view;
  d->signals.push_back(connect_signal(
      download, "decide-destination",
      +[](WebKitDownload* dl, gchar* suggested, gpointer self) -> gboolean {
        auto* flow = static_cast<DownloadFlow*>(self);
        auto it = flow->active_.find(dl);
        if (it == flow->active_.end()) return FALSE;
        it->second->suggested = suggested ? suggested : "";
        flow->runtime_.observe_event("download:queued");
        if (!flow->queue_.push(dl)) {
          webkit_download_cancel(dl);
          return TRUE;
        }
        flow->ask_next();
        return TRUE;  // the dialog answers later
      },
      this));
  d->signals.push_back(connect_signal(
      download, "failed",
      +[](WebKitDownload* dl, GError*, gpointer self) {
        auto* flow = static_cast<DownloadFlow*>(self);
        if (auto it = flow->active_.find(dl); it != flow->active_.end()) it->second->failed = true;
      },
      this));
  d->signals.push_back(connect_signal(
      download, "finished",
      +[](WebKitDownload* dl, gpointer self) { static_cast<DownloadFlow*>(self)->finished(dl); },
      this));
  active_[download] = std::move(d);
}

void DownloadFlow::ask_next() {
  while (auto next = queue_.next()) {
    auto it = active_.find(*next);
    // Failed while it waited: nothing to ask about.
    if (it == active_.end() || it->second->failed) {
      queue_.done();
      continue;
    }
    Download& d = *it->second;
    runtime_.observe_event("download:dialog");
    WindowHandle* window = runtime_.window_for_view(d.view);
    dialog_ = GObjectPtr<GtkFileChooserNative>::adopt(
        gtk_file_chooser_native_new("Save File", window ? window->window : nullptr,
                                    GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel"));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog_.get());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog_.get()), TRUE);
    const std::string folder = download_folder();
    if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    gtk_file_chooser_set_current_name(chooser, clean_file_name(d.suggested).c_str());
    struct Pending {
      DownloadFlow* self;
      WebKitDownload* download;
    };
    dialog_response_ = SignalConnection(
        dialog_.get(), g_signal_connect_data(
                           dialog_.get(), "response",
                           G_CALLBACK(+[](GtkNativeDialog*, gint response, gpointer data) {
                             auto* p = static_cast<Pending*>(data);
                             p->self->answered(p->download, response);
                           }),
                           new Pending{this, *next},
                           +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
                           G_CONNECT_DEFAULT));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog_.get()));
    return;
  }
}

void DownloadFlow::answered(WebKitDownload* download, int response) {
  // The dialog goes once this handler returns; the next one waits for an idle turn.
  GObjectPtr<GtkFileChooserNative> dialog = std::move(dialog_);
  auto it = active_.find(download);
  if (it != active_.end()) {
    Download& d = *it->second;
    GChars chosen(response == GTK_RESPONSE_ACCEPT
                      ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog.get()))
                      : nullptr);
    bool ready = false;
    if (chosen) {
      d.path = chosen.get();
      // The dialog asked before letting the user pick a file that is there.
      d.replace_confirmed = g_file_test(d.path.c_str(), G_FILE_TEST_EXISTS);
      GChars folder(g_path_get_dirname(d.path.c_str()));
      std::string partial = std::string(folder.get()) + "/" + partial_template(base_name(d.path));
      const int fd = g_mkstemp_full(partial.data(), O_RDWR | O_CLOEXEC, 0666);
      if (fd >= 0) {
        close(fd);
        d.partial = partial;
        GChars uri(g_filename_to_uri(d.partial.c_str(), nullptr, nullptr));
        if (uri) {
          webkit_download_set_allow_overwrite(download, TRUE);
          webkit_download_set_destination(download, uri.get());
          ready = true;
        }
      }
      if (!ready) tell("Download failed", base_name(d.path), {});
    }
    if (!ready) {
      d.cancelled = true;
      webkit_download_cancel(download);
    }
  }
  dialog_response_ = SignalConnection();
  queue_.done();
  runtime_.post([this] { ask_next(); });
  // Keeps the dialog alive until the toolkit is done with this response.
  runtime_.post([dialog = std::move(dialog)] {});
}

void DownloadFlow::finished(WebKitDownload* download) {
  auto node = active_.extract(download);
  if (!node) return;
  runtime_.observe_event(node.mapped()->failed ? "download:failed" : "download:finished");
  Download& d = *node.mapped();
  if (d.partial.empty()) return;  // refused or cancelled before any file was made
  WebKitURIResponse* response = webkit_download_get_response(download);
  const bool complete =
      !d.failed && response != nullptr &&
      received_all(static_cast<std::int64_t>(webkit_uri_response_get_content_length(response)),
                   webkit_download_get_received_data_length(download), body_encoded(response));
  std::optional<std::string> placed;
  if (complete) placed = place_download(d.partial, d.path, d.replace_confirmed);
  if (!placed) {
    g_unlink(d.partial.c_str());
    if (!d.cancelled) tell("Download failed", base_name(d.path), {});
    return;
  }
  tell("Downloaded " + base_name(*placed), {}, *placed);
}

void DownloadFlow::tell(const std::string& summary, const std::string& body,
                        const std::string& path) {
  DesktopMessage m = notices_.message(summary, body);
  DesktopCallbacks callbacks;
  if (!path.empty()) {
    m.actions = {{"default", "Show in Folder"}, {"show", "Show in Folder"}};
    callbacks.action = [this, path](const std::string&, const std::string&) {
      const WebFeatures& f = runtime_.web_features();
      if (f.reveal_file) {
        f.reveal_file(path);
        return;
      }
      GChars folder(g_path_get_dirname(path.c_str()));
      GChars uri(g_filename_to_uri(folder.get(), nullptr, nullptr));
      if (uri) g_app_info_launch_default_for_uri(uri.get(), nullptr, nullptr);
    };
  }
  desktop_.notify(std::move(m), std::move(callbacks));
}

}  // namespace pane::detail
