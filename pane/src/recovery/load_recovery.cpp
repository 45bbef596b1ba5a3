#include "recovery/load_recovery.hpp"

#include "recovery/error_page_text.hpp"
#include "recovery/load_errors.hpp"

namespace pane::detail {

LoadRecovery::LoadRecovery(WebKitWebView* view, ErrorPageLook look)
    : view_(view), look_(std::move(look)) {
  signals_.push_back(connect_signal(
      view, "load-changed",
      +[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        static_cast<LoadRecovery*>(self)->on_load_changed(event);
      },
      this));
  signals_.push_back(connect_signal(
      view, "load-failed",
      +[](WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
          gpointer self) -> gboolean {
        auto* me = static_cast<LoadRecovery*>(self);
        me->on_load_failed(uri, error);
        // Handled either way: the engine's own raw error text is never shown.
        return TRUE;
      },
      this));
  signals_.push_back(connect_signal(
      view, "load-failed-with-tls-errors",
      +[](WebKitWebView*, const char* uri, GTlsCertificate*, GTlsCertificateFlags flags,
          gpointer self) -> gboolean {
        static_cast<LoadRecovery*>(self)->on_tls_errors(uri, flags);
        return TRUE;
      },
      this));
  signals_.push_back(connect_signal(
      view, "web-process-terminated",
      +[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
        static_cast<LoadRecovery*>(self)->on_process_ended(reason);
      },
      this));
  signals_.push_back(connect_signal(
      g_network_monitor_get_default(), "network-changed",
      +[](GNetworkMonitor*, gboolean available, gpointer self) {
        static_cast<LoadRecovery*>(self)->on_network_changed(available);
      },
      this));
}

LoadRecovery::~LoadRecovery() { cancel_retry(); }

void LoadRecovery::on_load_changed(WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_STARTED) {
    // A load of its own (a try, the page's button, a link) replaces any try still waiting.
    if (loads_.started()) cancel_retry();
  } else if (event == WEBKIT_LOAD_FINISHED && loads_.finished()) {
    backoff_.reset();
    retry_uri_.clear();
  }
}

void LoadRecovery::on_load_failed(const char* uri, const GError* error) {
  loads_.failed();
  const LoadFailure failure =
      classify_load_failure(error ? g_quark_to_string(error->domain) : "", error ? error->code : 0);
  if (failure.kind == LoadFailureKind::Ignore || uri == nullptr) return;
  long seconds = 0;
  // A site the user merely went to is not tried again and again by itself: its page waits
  // for the user's own try.
  if (failure.kind == LoadFailureKind::Unreachable && is_service_address(look_, uri)) {
    const auto wait = backoff_.next();
    seconds = static_cast<long>((wait.count() + 999) / 1000);
    retry_uri_ = uri;
    show(unreachable_page(look_, uri, failure.reason, seconds), uri);
    schedule_retry(wait);
  } else {
    retry_uri_.clear();
    show(unreachable_page(look_, uri, failure.reason, 0), uri);
  }
}

void LoadRecovery::on_tls_errors(const char* uri, GTlsCertificateFlags flags) {
  loads_.failed();
  if (uri == nullptr) return;
  // Never tried again by itself and never let through: only the user's "Try again" loads it.
  retry_uri_.clear();
  cancel_retry();
  show(certificate_page(look_, uri, describe_certificate_problems(flags)), uri);
}

void LoadRecovery::on_process_ended(WebKitWebProcessTerminationReason reason) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* current = webkit_web_view_get_uri(view_);
  const std::string uri = current ? current : "";
  if (crashes_.on_crash(CrashGuard::Clock::now()) == CrashGuard::Action::Reload || uri.empty()) {
    webkit_web_view_reload(view_);
    return;
  }
  cancel_retry();
  show(crashed_page(look_, uri,
                    describe_process_end(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT)),
       uri);
}

void LoadRecovery::on_network_changed(bool available) {
  // Back online: no reason to sit out the rest of the wait.
  if (available && timer_ != 0) retry_now();
}

void LoadRecovery::show(const std::string& html, const std::string& uri) {
  loads_.expect_built_in_page();
  // Shown for the failed address without a history entry of its own, so Back never lands on
  // it and a successful try takes its place.
  webkit_web_view_load_alternate_html(view_, html.c_str(), uri.c_str(), uri.c_str());
}

void LoadRecovery::schedule_retry(std::chrono::milliseconds wait) {
  cancel_retry();
  timer_ = g_timeout_add(
      static_cast<guint>(wait.count()),
      +[](gpointer self) -> gboolean {
        auto* me = static_cast<LoadRecovery*>(self);
        me->timer_ = 0;
        me->retry_now();
        return G_SOURCE_REMOVE;
      },
      this);
}

void LoadRecovery::cancel_retry() {
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = 0;
}

void LoadRecovery::retry_now() {
  cancel_retry();
  // Only while the error page still stands for that address: the user may have gone elsewhere.
  const char* shown = webkit_web_view_get_uri(view_);
  if (retry_uri_.empty() || shown == nullptr || retry_uri_ != shown) {
    retry_uri_.clear();
    return;
  }
  webkit_web_view_load_uri(view_, retry_uri_.c_str());
}

}  // namespace pane::detail
