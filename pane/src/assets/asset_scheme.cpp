#include "assets/asset_scheme.hpp"

#include <gio/gio.h>

#include <exception>
#include <memory>
#include <utility>

#include "assets/asset_request.hpp"
#include "runtime/gobject_ptr.hpp"

namespace pane::detail {
namespace {

// What the scheme handler keeps for the life of the context's registration.
struct SchemeHandler {
  const AppDefinition* definition;
  std::string window_origin;
};

// What a worker needs: plain data only, since the task may be released on the worker's thread
// and engine objects must be released on the window's thread.
struct Job {
  const AppDefinition* definition;
  std::string window_origin;
  std::string uri;
};

void delete_job(gpointer p) { delete static_cast<Job*>(p); }
void delete_response(gpointer p) { delete static_cast<AssetResponse*>(p); }
void delete_bytes(gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }

void answer_on_worker(GTask* task, gpointer, gpointer task_data, GCancellable*) {
  const auto& job = *static_cast<const Job*>(task_data);
  const AppDefinition& d = *job.definition;
  // Nothing may unwind into the thread pool; a failure becomes an error for the engine.
  try {
    auto response = std::make_unique<AssetResponse>(
        answer_asset_request(d.assets, job.uri, kAssetSchemeOrigin, job.window_origin,
                             d.settings.app.security.response_headers));
    g_task_return_pointer(task, response.release(), delete_response);
  } catch (const std::exception& e) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "asset request failed: %s",
                            e.what());
  }
}

GObjectPtr<WebKitURISchemeResponse> to_engine_response(AssetResponse& answer) {
  // The bytes move into the stream; the stream frees them when the engine is done reading.
  auto* body = new std::vector<std::uint8_t>(std::move(answer.body));
  gsize length = body->size();
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), length, delete_bytes, body);
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);

  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  if (auto type = answer.header("Content-Type")) {
    std::string content_type(*type);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  return response;
}

// Runs on the main context: the request is finished where it was received.
void finish_on_main(GObject*, GAsyncResult* result, gpointer user_data) {
  auto request =
      GObjectPtr<WebKitURISchemeRequest>::adopt(static_cast<WebKitURISchemeRequest*>(user_data));
  GErrorPtr error;
  std::unique_ptr<AssetResponse> answer(
      static_cast<AssetResponse*>(g_task_propagate_pointer(G_TASK(result), error.out())));
  if (!answer) {
    if (!error) error = GErrorPtr(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "no answer"));
    webkit_uri_scheme_request_finish_error(request.get(), error.get());
    return;
  }
  GObjectPtr<WebKitURISchemeResponse> response = to_engine_response(*answer);
  webkit_uri_scheme_request_finish_with_response(request.get(), response.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto& handler = *static_cast<const SchemeHandler*>(user_data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto job = std::make_unique<Job>(Job{handler.definition, handler.window_origin, uri ? uri : ""});

  // The completion callback owns this reference and drops it on the main context.
  auto request_ref = GObjectPtr<WebKitURISchemeRequest>::retain(request);
  auto task =
      GObjectPtr<GTask>::adopt(g_task_new(nullptr, nullptr, finish_on_main, request_ref.release()));
  g_task_set_task_data(task.get(), job.release(), delete_job);
  g_task_run_in_thread(task.get(), answer_on_worker);
}

void delete_handler(gpointer p) { delete static_cast<SchemeHandler*>(p); }

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AppDefinition& definition,
                           std::string window_origin) {
  const std::string scheme(kAssetScheme);
  auto* handler = new SchemeHandler{&definition, std::move(window_origin)};
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, handler,
                                         delete_handler);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace pane::detail
