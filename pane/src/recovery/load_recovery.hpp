#pragma once

// Keeps a web view from being left on nothing: failed loads get a built-in page (and, for
// network reasons, tries again with growing waits and as soon as the network returns),
// certificate failures a page with no way past, and an ended web content process a reload,
// or a page asking the user when it ends again soon after.

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "pane/error_pages.hpp"
#include "recovery/crash_guard.hpp"
#include "recovery/load_tracker.hpp"
#include "recovery/retry_backoff.hpp"
#include "runtime/gobject_ptr.hpp"

namespace pane::detail {

class LoadRecovery {
 public:
  LoadRecovery(WebKitWebView* view, ErrorPageLook look);
  ~LoadRecovery();
  LoadRecovery(const LoadRecovery&) = delete;
  LoadRecovery& operator=(const LoadRecovery&) = delete;

 private:
  void on_load_changed(WebKitLoadEvent event);
  void on_load_failed(const char* uri, const GError* error);
  void on_tls_errors(const char* uri, GTlsCertificateFlags flags);
  void on_process_ended(WebKitWebProcessTerminationReason reason);
  void on_network_changed(bool available);
  void show(const std::string& html, const std::string& uri);
  void schedule_retry(std::chrono::milliseconds wait);
  void cancel_retry();
  void retry_now();

  WebKitWebView* view_;
  ErrorPageLook look_;
  RetryBackoff backoff_;
  CrashGuard crashes_;
  std::string retry_uri_;  // the address the next automatic try loads; empty when none is due
  guint timer_ = 0;
  LoadTracker loads_;
  std::vector<SignalConnection> signals_;
};

}  // namespace pane::detail
