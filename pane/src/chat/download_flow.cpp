/*
 * Takes a download from its start to a finished file. started admits or refuses it by the page and
 * request behind it, decide-destination queues it, and ask_next shows the save dialog. answered
 * then creates the partial file and the row, received updates progress, and finished places or
 * deletes the file and drops the entry. The active_ map ties these steps together: callbacks carry
 * raw pointers and look them up there, because a download can end while a dialog is open. A close
 * request is held back while a row exists for that view.
 */
#include "chat/download_flow.hpp"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include "chat/download_starter.hpp"
#include "chat/notifications.hpp"
#include "chat/script_dialogs.hpp"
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
    // Without a configured download directory, a Downloads folder inside home is used.
    folder = *home + "/Downloads";
  } else {
    // With no folder known, ask_next leaves the chooser's starting folder alone.
    return {};
  }
  // The result is not checked: the path is returned even if the folder could not be made.
  g_mkdir_with_parents(folder.c_str(), 0755);
  return folder;
}

std::string base_name(const std::string& path) {
  GChars name(g_path_get_basename(path.c_str()));
  return name.get();
}

// With an encoding such as gzip, the announced length may count encoded bytes and differ from what
// was received; finished hands this to received_all. A missing header or "identity" in any letter
// case counts as not encoded.
bool body_encoded(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* encoding =
      headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
  return encoding != nullptr && g_ascii_strcasecmp(encoding, "identity") != 0;
}

// Collects what started_by_trusted judges from the download's request. A missing header or address
// is passed as an empty string, and a download without a request is refused.
bool trusted_starter(WebKitDownload* download, const PageTrust& trust) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  if (request == nullptr) return false;
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  auto header = [&](const char* name) -> std::string_view {
    const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return value ? value : "";
  };
  const char* uri = webkit_uri_request_get_uri(request);
  return started_by_trusted(DownloadRequest{uri ? uri : "", header("Referer"),
                                            header("Sec-Fetch-Dest"), header("Sec-Fetch-Site")},
                            trust);
}

}  // namespace

// All four arguments are kept by reference and must outlive the flow. The signal handlers and
// posted callbacks hold its address as well.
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
        // Only a commit changes which page the view shows; an address still loading must not lend
        // its trust to a download.
        if (event != WEBKIT_LOAD_COMMITTED) return;
        const char* uri = webkit_web_view_get_uri(v);
        static_cast<DownloadFlow*>(self)->committed_[v] = uri ? uri : "";
      },
      this));
  signals_.push_back(connect_signal(
      view, "destroy",
      +[](WebKitWebView* v, gpointer self) {
        auto* flow = static_cast<DownloadFlow*>(self);
        // The keys are raw pointers, so they go with the view; otherwise a new view at the same
        // address could inherit the old page.
        flow->committed_.erase(v);
        flow->quit_questions_.erase(v);
      },
      this));
  // Connected before the window's own handler, which closes the window: a running download
  // is not lost without a word.
  signals_.push_back(connect_signal(
      view, "close",
      +[](WebKitWebView* v, gpointer self) {
        auto* flow = static_cast<DownloadFlow*>(self);
        if (!flow->running_in(v)) return;
        // Keeps handlers connected later, the window's own among them, from running for this close
        // request.
        g_signal_stop_emission_by_name(v, "close");
        // The window waits for this answer, not for the page's any more.
        page_close_held(v);
        flow->ask_to_quit(v);
      },
      this));
}

// Only downloads with a row count, so one still waiting for its save dialog does not hold the
// window open.
bool DownloadFlow::running_in(WebKitWebView* view) const {
  for (const auto& [download, d] : active_)
    if (d->view == view && d->row) return true;
  return false;
}

void DownloadFlow::ask_to_quit(WebKitWebView* view) {
  // Closing again while the question is open adds no second dialog, and the close stays held back.
  if (quit_questions_.contains(view)) return;
  WindowHandle* window = runtime_.window_for_view(view);
  const AppDefinition& def = runtime_.definition();
  GtkWidget* dialog = gtk_message_dialog_new(
      window ? window->window : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "A download is in progress. Quit anyway?");
  gtk_window_set_title(GTK_WINDOW(dialog),
                       def.settings.product_name.value_or(def.identity.name).c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Keep Downloading", GTK_RESPONSE_CANCEL, "_Quit",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  auto question = std::make_unique<QuitQuestion>();
  question->dialog = dialog;
  struct Pending {
    DownloadFlow* self;
    WebKitWebView* view;
  };
  // The Pending block belongs to the closure and is freed by its destroy callback once the handler
  // is gone, so no path here deletes it.
  question->response = SignalConnection(
      dialog, g_signal_connect_data(
                  dialog, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer data) {
                    auto* p = static_cast<Pending*>(data);
                    p->self->quit_answered(p->view, response);
                  }),
                  new Pending{this, view},
                  +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
                  G_CONNECT_DEFAULT));
  quit_questions_[view] = std::move(question);
  runtime_.observe_event("download:quit-question");
  gtk_widget_show_all(dialog);
}

void DownloadFlow::quit_answered(WebKitWebView* view, int response) {
  // Taking the entry out of the map first lets a second answer for the same view return at once,
  // and a later close can ask afresh.
  auto node = quit_questions_.extract(view);
  if (!node) return;
  GtkWidget* dialog = node.mapped()->dialog;
  node.mapped()->response = SignalConnection();
  gtk_widget_destroy(dialog);
  // Anything but the Quit button keeps the download, including Escape or closing the dialog.
  if (response != GTK_RESPONSE_ACCEPT) {
    runtime_.observe_event("download:quit-refused");
    return;
  }
  // The process may end with the window: nothing of these downloads is left behind.
  for (auto& [download, d] : active_) {
    if (d->view != view) continue;
    // Set before the cancel, so that finished neither places the file nor reports a failure.
    d->cancelled = true;
    d->row.reset();
    // Deleted here because finished may not get to run before the process ends; if it does, its
    // own unlink finds nothing to remove.
    if (!d->partial.empty()) g_unlink(d->partial.c_str());
    webkit_download_cancel(download);
  }
  // Destroys the window instead of closing the view again, which would send another close request
  // through this flow.
  if (WindowHandle* window = runtime_.window_for_view(view))
    gtk_widget_destroy(GTK_WIDGET(window->window));
}

// Admits a download only if it has a view with a committed page, that page is accepted by trust_,
// and the request's starter is accepted too. A refused download never enters active_, so none of
// the handlers below are connected to it.
void DownloadFlow::started(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  auto page = view ? committed_.find(view) : committed_.end();
  if (page == committed_.end() || !trust_.trusts(page->second) ||
      !trusted_starter(download, trust_)) {
    runtime_.observe_event("download:refused");
    webkit_download_cancel(download);
    return;
  }
  auto d = std::make_unique<Download>();
  // Keeps the object alive as long as its entry, so the raw pointer used as the key cannot be
  // reused meanwhile.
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
        // A download the queue does not take is cancelled. It has no partial file yet, so finished
        // only reports the outcome.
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
        // Only notes the failure: WebKit emits "finished" after "failed", and the cleanup happens
        // there.
        if (auto it = flow->active_.find(dl); it != flow->active_.end()) it->second->failed = true;
      },
      this));
  d->signals.push_back(connect_signal(
      download, "received-data",
      +[](WebKitDownload* dl, guint64, gpointer self) {
        static_cast<DownloadFlow*>(self)->received(dl);
      },
      this));
  d->signals.push_back(connect_signal(
      download, "finished",
      +[](WebKitDownload* dl, gpointer self) { static_cast<DownloadFlow*>(self)->finished(dl); },
      this));
  active_[download] = std::move(d);
}

// Shows the dialog for the next waiting download and returns; answered posts another call for the
// one after. Whatever next hands out is matched by one done, here for a skipped download and in
// answered for one that was shown.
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
    const AppDefinition& def = runtime_.definition();
    // A native chooser is a plain object without a floating reference, so the new reference is
    // adopted as it is.
    dialog_ = GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
        def.settings.product_name.value_or(def.identity.name).c_str(),
        window ? window->window : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel"));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog_.get());
    // answered relies on this question when it takes an existing file as confirmed for
    // replacement.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog_.get()), TRUE);
    const std::string folder = download_folder();
    if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    gtk_file_chooser_set_current_name(chooser, clean_file_name(d.suggested).c_str());
    struct Pending {
      DownloadFlow* self;
      WebKitDownload* download;
    };
    // The download may finish while the dialog is open, so the handler passes on its pointer only
    // as a key for answered to look up.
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
  // If the download has already ended, the answer is dropped, but the queue still moves on below.
  auto it = active_.find(download);
  if (it != active_.end()) {
    Download& d = *it->second;
    // Stays null when the user cancels or the choice has no local path; both end in a cancelled
    // download.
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
      // The call rewrites the template in place with the name it created, so partial is read only
      // afterwards. Mode 0666 is narrowed by the umask, giving the file ordinary permissions
      // instead of the private ones of a plain temporary file.
      const int fd = g_mkstemp_full(partial.data(), O_RDWR | O_CLOEXEC, 0666);
      if (fd >= 0) {
        close(fd);
        // Recorded before the address is built, so finished deletes the file even if that step
        // fails.
        d.partial = partial;
        GChars uri(g_filename_to_uri(d.partial.c_str(), nullptr, nullptr));
        if (uri) {
          // The partial file already exists, and WebKit would refuse to write to it without this.
          webkit_download_set_allow_overwrite(download, TRUE);
          webkit_download_set_destination(download, uri.get());
          ready = true;
          d.row = std::make_unique<DownloadRow>(d.view, base_name(d.path),
                                                [this, download] { cancel(download); });
          runtime_.observe_event("download:running");
        }
      }
      // Told here because the cancelled flag set below keeps finished silent. With nothing chosen
      // there is no message at all.
      if (!ready) tell("Download failed", base_name(d.path), {});
    }
    if (!ready) {
      d.cancelled = true;
      webkit_download_cancel(download);
    }
  }
  dialog_response_ = SignalConnection();
  // Frees the turn before the posted ask_next asks for the next download.
  queue_.done();
  runtime_.post([this] { ask_next(); });
  // Keeps the dialog alive until the toolkit is done with this response.
  runtime_.post([dialog = std::move(dialog)] {});
}

// Ignores data that arrives before the save dialog is answered, when there is no row to update.
void DownloadFlow::received(WebKitDownload* download) {
  auto it = active_.find(download);
  if (it == active_.end() || !it->second->row) return;
  Download& d = *it->second;
  WebKitURIResponse* response = webkit_download_get_response(download);
  // Without a response the size is 0, which makes the row pulse instead of showing a share.
  const auto announced =
      response ? static_cast<std::int64_t>(webkit_uri_response_get_content_length(response)) : 0;
  const std::uint64_t got = webkit_download_get_received_data_length(download);
  d.row->update(got, announced);
  const std::optional<int> tenths = progress_tenths(got, announced);
  // Reports a step only when it changes: going from 3 to 4 tenths sends "download:progress:40",
  // and more data within the same tenth sends nothing.
  if (tenths && tenths != d.tenths)
    runtime_.observe_event("download:progress:" + std::to_string(*tenths * 10));
  d.tenths = tenths;
}

// Only marks and cancels; the row and partial file go in finished. The iterator is not used after
// the cancel, since the entry may be gone by then.
void DownloadFlow::cancel(WebKitDownload* download) {
  auto it = active_.find(download);
  if (it == active_.end()) return;
  it->second->cancelled = true;
  runtime_.observe_event("download:cancel");
  webkit_download_cancel(download);
}

// Ends every admitted download, whether it succeeded, failed or was cancelled. The extracted node
// owns the entry until return, so its strings stay valid for the messages below while lookups in
// active_ no longer find it.
void DownloadFlow::finished(WebKitDownload* download) {
  auto node = active_.extract(download);
  if (!node) return;
  Download& d = *node.mapped();
  d.row.reset();
  const char* outcome = d.failed ? "download:failed" : "download:finished";
  if (d.partial.empty()) {  // refused or cancelled before any file was made
    runtime_.observe_event(outcome);
    return;
  }
  WebKitURIResponse* response = webkit_download_get_response(download);
  // The absence of an error is not enough: the received size must also satisfy received_all before
  // the file may take its chosen name.
  const bool complete =
      !d.failed && !d.cancelled && response != nullptr &&
      received_all(static_cast<std::int64_t>(webkit_uri_response_get_content_length(response)),
                   webkit_download_get_received_data_length(download), body_encoded(response));
  std::optional<std::string> placed;
  if (complete) placed = place_download(d.partial, d.path, d.replace_confirmed);
  // Covers failed, cancelled and incomplete downloads as well as a file that could not be placed;
  // only a cancelled one goes without a message.
  if (!placed) {
    g_unlink(d.partial.c_str());
    // Told once everything is gone.
    runtime_.observe_event(outcome);
    if (!d.cancelled) tell("Download failed", base_name(d.path), {});
    return;
  }
  runtime_.observe_event(outcome);
  // Uses the name that place_download returned, not the one the user chose.
  tell("Downloaded " + base_name(*placed), {}, *placed);
}

// Sends a desktop notification; a non-empty path adds the action that shows the file. The callback
// copies the path because the download's entry is gone by the time the user clicks.
void DownloadFlow::tell(const std::string& summary, const std::string& body,
                        const std::string& path) {
  DesktopMessage m = notices_.message(summary, body);
  DesktopCallbacks callbacks;
  if (!path.empty()) {
    m.actions = {{"default", "Show in Folder"}, {"show", "Show in Folder"}};
    callbacks.action = [this, path](const std::string&, const std::string&) {
      const WebFeatures& f = runtime_.web_features();
      // The app's own way to reveal a file comes first; otherwise the default handler opens the
      // containing folder.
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
