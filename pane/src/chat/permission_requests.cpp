/*
 * Answers the engine's permission requests and state queries for each attached view. A media
 * request is matched with an origin announced earlier by user message, checked against the trusted
 * origins, then settled from a remembered answer or put to the user in a dialog. The announcement
 * must therefore arrive before the request it explains. Remembered answers and open dialogs are
 * shared by the attached views, while announcements are kept per view and dropped when a new page
 * commits.
 */
#include "chat/permission_requests.hpp"

#include <algorithm>

#include "access/origin.hpp"
#include "bridge/call_wire.hpp"
#include "runtime/runtime.hpp"

namespace pane::detail {
namespace {

// One request may cover several devices, so the kinds are combined as bits: a call for sound and
// picture gives Microphone | Camera, and is asked and remembered as that one set.
MediaRequest media_of(WebKitUserMediaPermissionRequest* r) {
  std::uint8_t kinds = 0;
  if (webkit_user_media_permission_is_for_audio_device(r))
    kinds |= static_cast<std::uint8_t>(MediaKind::Microphone);
  if (webkit_user_media_permission_is_for_video_device(r))
    kinds |= static_cast<std::uint8_t>(MediaKind::Camera);
  if (webkit_user_media_permission_is_for_display_device(r))
    kinds |= static_cast<std::uint8_t>(MediaKind::Screen);
  return MediaRequest{kinds};
}

// Permission names of the page's query, for the kinds this shell decides.
struct QueryRule {
  std::string_view name;
  std::optional<MediaKind> media;  // unset: notifications
};
// Names not listed here, screen capture among them, are left unanswered by on_query.
constexpr QueryRule kQueries[] = {
    {"notifications", std::nullopt},
    {"microphone", MediaKind::Microphone},
    {"camera", MediaKind::Camera},
};

// Empty when the view has no address yet or the address has no origin; callers treat empty as
// untrusted.
std::string page_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? origin_of(uri).value_or("") : "";
}

}  // namespace

PermissionRequests::PermissionRequests(Runtime& runtime, const PageTrust& trust)
    : runtime_(runtime), trust_(trust) {}

void PermissionRequests::attach_view(WebKitWebView* view) {
  signals_.push_back(connect_signal(
      view, "user-message-received",
      +[](WebKitWebView* v, WebKitUserMessage* m, gpointer self) -> gboolean {
        return static_cast<PermissionRequests*>(self)->on_message(v, m);
      },
      this));
  // Announcements of the page before are no one's once another page shows.
  signals_.push_back(connect_signal(
      view, "load-changed",
      +[](WebKitWebView* v, WebKitLoadEvent event, gpointer self) {
        if (event == WEBKIT_LOAD_COMMITTED)
          static_cast<PermissionRequests*>(self)->askers_[v].clear();
      },
      this));
  // The map is keyed by the view's bare pointer, so the entry must go with the view, or a later
  // view at the same address could inherit its announcements.
  signals_.push_back(connect_signal(
      view, "destroy",
      +[](WebKitWebView* v, gpointer self) {
        static_cast<PermissionRequests*>(self)->askers_.erase(v);
      },
      this));
  signals_.push_back(connect_signal(
      view, "permission-request",
      +[](WebKitWebView* v, WebKitPermissionRequest* r, gpointer self) -> gboolean {
        return static_cast<PermissionRequests*>(self)->on_request(v, r);
      },
      this));
  signals_.push_back(connect_signal(
      view, "query-permission-state",
      +[](WebKitWebView* v, WebKitPermissionStateQuery* q, gpointer self) -> gboolean {
        return static_cast<PermissionRequests*>(self)->on_query(v, q);
      },
      this));
}

// Returns FALSE for messages of other names so that other handlers can see them. A message with
// this name is consumed even when malformed.
bool PermissionRequests::on_message(WebKitWebView* view, WebKitUserMessage* message) {
  if (g_strcmp0(webkit_user_message_get_name(message), wire::kMediaMessage) != 0) return FALSE;
  // The type is checked first because g_variant_get requires a value that matches its format
  // string.
  GVariant* params = webkit_user_message_get_parameters(message);
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE(wire::kMediaType)))
    return TRUE;
  const char* text = nullptr;
  guint8 kinds = 0;
  // The & borrows the string from params, so text is valid only as long as the message is and must
  // not be freed.
  g_variant_get(params, "(&sy)", &text, &kinds);
  if (auto origin = origin_of(text)) askers_[view].announce(*origin, MediaRequest{kinds});
  return TRUE;
}

// Returns true on every path: the request has either been answered here or been kept by ask() for
// a later answer.
bool PermissionRequests::on_request(WebKitWebView* view, WebKitPermissionRequest* request) {
  const std::string page = page_origin(view);
  const bool trusted = !page.empty() && trust_.trusts(page);
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    const MediaRequest media = media_of(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request));
    const std::optional<std::string> asker =
        media.empty() ? std::nullopt : askers_[view].take(media);
    // Both the page and the announced frame must be trusted. A trusted frame inside an untrusted
    // page is refused, and so is an untrusted frame inside a trusted page.
    if (!trusted || !asker || !trust_.trusts(*asker)) {
      runtime_.observe_event("permission-refused:" + asker.value_or("unannounced"));
      webkit_permission_request_deny(request);
      return true;
    }
    const std::string& origin = *asker;
    // An earlier answer for this origin and these kinds settles the request without a dialog.
    if (auto known = decisions_.decided(origin, media)) {
      *known ? webkit_permission_request_allow(request) : webkit_permission_request_deny(request);
      return true;
    }
    ask(view, origin, media, request);
    return true;
  }
  // Device names for the page's device list go with the capture the user allows.
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    trusted ? webkit_permission_request_allow(request) : webkit_permission_request_deny(request);
    return true;
  }
  // Notifications were granted to trusted origins before any page loaded, and their pages find
  // the permission granted without asking; the engine asks only for other origins. Anything
  // else is refused too.
  webkit_permission_request_deny(request);
  return true;
}

bool PermissionRequests::on_query(WebKitWebView* view, WebKitPermissionStateQuery* query) {
  const std::string_view name = webkit_permission_state_query_get_name(query);
  auto rule = std::find_if(std::begin(kQueries), std::end(kQueries),
                           [&](const QueryRule& r) { return r.name == name; });
  if (rule == std::end(kQueries)) return false;
  WebKitSecurityOrigin* asking = webkit_permission_state_query_get_security_origin(query);
  GChars text(asking ? webkit_security_origin_to_string(asking) : nullptr);
  // The asking origin decides when the engine supplies one; otherwise the view's page stands in
  // for it.
  const std::string origin = text ? origin_of(text.get()).value_or("") : page_origin(view);
  const bool trusted = !origin.empty() && trust_.trusts(origin);
  // Denied is the starting value, so an untrusted or empty origin needs no branch of its own.
  WebKitPermissionState state = WEBKIT_PERMISSION_STATE_DENIED;
  if (trusted && !rule->media) {
    state = WEBKIT_PERMISSION_STATE_GRANTED;
  } else if (trusted) {
    // Any state other than granted or denied is reported as prompt, meaning that a request would
    // bring up the dialog.
    const std::string_view s = decisions_.state(origin, *rule->media);
    state = s == "granted"  ? WEBKIT_PERMISSION_STATE_GRANTED
            : s == "denied" ? WEBKIT_PERMISSION_STATE_DENIED
                            : WEBKIT_PERMISSION_STATE_PROMPT;
  }
  webkit_permission_state_query_finish(query, state);
  return true;
}

std::string PermissionRequests::who(const std::string& origin) const {
  const AppDefinition& def = runtime_.definition();
  if (origin.starts_with("pane://")) return def.settings.product_name.value_or(def.identity.name);
  auto* o = webkit_security_origin_new_for_uri(origin.c_str());
  std::string host = webkit_security_origin_get_host(o) ? webkit_security_origin_get_host(o) : "";
  webkit_security_origin_unref(o);
  return host.empty() ? origin : host;
}

void PermissionRequests::ask(WebKitWebView* view, const std::string& origin, MediaRequest media,
                             WebKitPermissionRequest* request) {
  // The same question already on screen: this request takes its answer.
  for (auto& q : open_) {
    // The kinds must be equal, not merely overlap: a microphone request does not join an open
    // question about microphone and camera, and gets a dialog of its own.
    if (q->origin == origin && q->request.kinds == media.kinds) {
      q->waiting.push_back(GObjectPtr<WebKitPermissionRequest>::retain(request));
      return;
    }
  }
  WindowHandle* window = runtime_.window_for_view(view);
  auto question = std::make_unique<Question>();
  question->owner = this;
  question->origin = origin;
  question->request = media;
  // The reference keeps the request alive after the signal handler returns, since the answer comes
  // only with the dialog's response.
  question->waiting.push_back(GObjectPtr<WebKitPermissionRequest>::retain(request));
  const std::string text = media_question(who(origin), media).value_or("");
  runtime_.observe_event("permission-dialog:" + text);
  // The text goes through "%s" so that a percent sign in it is not read as a format directive.
  GtkWidget* dialog = gtk_message_dialog_new(
      window ? window->window : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", text.c_str());
  const AppDefinition& def = runtime_.definition();
  gtk_window_set_title(GTK_WINDOW(dialog),
                       def.settings.product_name.value_or(def.identity.name).c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Deny", GTK_RESPONSE_REJECT, "_Allow",
                         GTK_RESPONSE_ACCEPT, nullptr);
  // Pressing Enter straight away denies.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  question->dialog = dialog;
  // Moving the unique_ptr into open_ does not move the Question itself, so this pointer stays
  // valid for the handler until answered() erases the entry.
  Question* raw = question.get();
  question->response = connect_signal(
      dialog, "response",
      +[](GtkDialog*, gint response, gpointer data) {
        auto* q = static_cast<Question*>(data);
        q->owner->answered(q, response);
      },
      raw);
  open_.push_back(std::move(question));
  gtk_widget_show_all(dialog);
}

void PermissionRequests::answered(Question* question, int response) {
  // Closing the dialog without choosing counts as Deny, for this time only.
  const bool allowed = response == GTK_RESPONSE_ACCEPT;
  // Only a pressed button is remembered. Closing the dialog gives another response, which denies
  // the waiting requests but stores nothing, so the next request asks again.
  if (response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT)
    decisions_.remember(question->origin, question->request, allowed);
  for (auto& r : question->waiting)
    allowed ? webkit_permission_request_allow(r.get()) : webkit_permission_request_deny(r.get());
  // Copied out first because erasing the entry frees the question, and with it the waiting
  // references; nothing may read question after that.
  GtkWidget* dialog = question->dialog;
  std::erase_if(open_, [&](const std::unique_ptr<Question>& q) { return q.get() == question; });
  gtk_widget_destroy(dialog);
}

}  // namespace pane::detail
