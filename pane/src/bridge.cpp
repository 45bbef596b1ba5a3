// The command bridge: page calls arrive as POST requests on the call scheme. The engine sets
// the `Origin` header of each request to the calling frame's origin, which pages cannot
// forge, and tells which web view sent it; nothing the page writes decides either.

#include "bridge.hpp"

#include <libsoup/soup.h>

#include <cstdio>
#include <string>

#include "call_check.hpp"
#include "call_key.hpp"
#include "call_parse.hpp"
#include "origin.hpp"
#include "runtime.hpp"

namespace pane::detail {
namespace {

// The preflight answer in finish spells this name out again in its list of allowed headers; the
// two must change together, or browsers will refuse to send the key.
constexpr const char* kKeyHeader = "Pane-Call-Key";

// What is sent back for one request. An empty content type means that no type is set, as for the
// preflight answer.
struct Answer {
  int status = 200;
  std::string content_type;
  std::string body;
};

// Turns a command's result into a response: bytes go out raw, anything else as JSON text. The page
// tells success from rejection by the status, 200 or 400, as both kinds of value can occur with
// either.
Answer encode(bool ok, ReplyValue value) {
  Answer a;
  a.status = ok ? 200 : 400;
  if (auto* bytes = std::get_if<Bytes>(&value)) {
    a.content_type = "application/octet-stream";
    a.body.assign(bytes->begin(), bytes->end());
  } else {
    a.content_type = "application/json";
    // Invalid UTF-8 from native text must not throw here; it is replaced instead.
    a.body = std::get<Json>(value).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  return a;
}

void finish(WebKitURISchemeRequest* request, const std::string& allow_origin, const Answer& a,
            bool preflight = false) {
  // The body is copied here, so the answer may be destroyed while the engine still reads the
  // stream. The stream holds its own reference to the bytes, which is why ours can go at once.
  GBytes* bytes = g_bytes_new(a.body.data(), a.body.size());
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(a.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), a.status, nullptr);
  if (!a.content_type.empty())
    webkit_uri_scheme_response_set_content_type(response.get(), a.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Headers given to the response replace its content type, so it goes in them too.
  if (!a.content_type.empty())
    soup_message_headers_set_content_type(headers, a.content_type.c_str(), nullptr);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin.c_str());
  // Only the preflight answer lists what the real call may use. The engine may reuse it for up to
  // 600 seconds, ten minutes, before asking again.
  if (preflight) {
    soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
    soup_message_headers_append(headers, "Access-Control-Allow-Headers",
                                "Content-Type, Pane-Call-Key");
    soup_message_headers_append(headers, "Access-Control-Max-Age", "600");
  }
  // Each call must reach the native side, so a reply may not be served again from a cache.
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Ends the request as a failed load, without status, body or reason for the page. Used where a
// call cannot be tied to this run or to a window; refusals the page may read go through finish.
void drop(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "dropped");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Reads the body up to the limit; nothing when it is larger.
std::optional<std::string> read_body(WebKitURISchemeRequest* request) {
  auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  std::string body;
  // A request without a body is an empty body, not an oversized one.
  if (!stream) return body;
  char chunk[65536];
  while (true) {
    gssize n = g_input_stream_read(stream.get(), chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    // Stop reading at the limit rather than hold the whole of an oversized body.
    if (body.size() + static_cast<std::size_t>(n) > kMaxCallBodyBytes) return std::nullopt;
    // A body of exactly kMaxCallBodyBytes still passes the check above.
    body.append(chunk, static_cast<std::size_t>(n));
  }
  return body;
}

// Takes a call through its gates in order: key, window, access check, then body. Each gate that
// fails finishes the request and returns, so later steps can rely on the earlier ones. The body
// comes last, so a call that is refused never has it read.
void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& runtime = *static_cast<Runtime*>(data);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  // Replies go back only to the frame that asked.
  const std::string allow_origin = origin_header ? origin_header : "null";
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  std::string_view verb = method ? method : "";

  const char* sent_key = headers ? soup_message_headers_get_one(headers, kKeyHeader) : nullptr;
  switch (classify_request(verb,
                           sent_key ? std::optional<std::string_view>(sent_key) : std::nullopt,
                           runtime.call_key())) {
    case RequestKind::Preflight:
      // A preflight only asks whether a call would be allowed, so it is answered before any window
      // or command is looked up. Status 204 means there is no content.
      finish(request, allow_origin, Answer{204, "", ""}, true);
      return;
    case RequestKind::Drop:
      std::fputs("pane: dropped a page call that did not carry this run's call key\n", stderr);
      drop(request);
      return;
    case RequestKind::Call:
      break;
  }

  // The window is found from the view that sent the request, not from anything in the request's
  // text. A view that belongs to no window gets no answer.
  WindowHandle* window = runtime.window_for_view(webkit_uri_scheme_request_get_web_view(request));
  if (window == nullptr) {
    drop(request);
    return;
  }

  Invocation call;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  call.key = command_from_uri(uri ? uri : "");
  // A window and its view share one label, so both fields hold the same value for the access
  // check.
  call.window = window->label;
  call.webview = window->label;

  // The header itself is passed on, not allow_origin, so that a missing header stays distinct from
  // one that says "null".
  CallOrigin origin = classify_origin(origin_header ? std::optional<std::string_view>(origin_header)
                                                    : std::nullopt);
  CallCheck decision =
      check_call(runtime.definition().access_control, call.key, call.window, call.webview, origin);
  if (!decision.admitted) {
    // The refusal text goes back as JSON with status 400, so the page sees it as a rejected call.
    finish(request, allow_origin, encode(false, Json(decision.refusal)));
    return;
  }
  // The check also resolves the key to its target; from here on the command is the resolved one,
  // while call.key keeps what the page asked for.
  call.command = decision.target.command;
  call.grants = std::move(decision.grants);

  // The reply may be given after this function has returned, so the callback holds its own
  // reference to the request.
  auto retained = GObjectPtr<WebKitURISchemeRequest>::retain(request);
  call.reply = Reply([retained, allow_origin](bool ok, ReplyValue value) {
    finish(retained.get(), allow_origin, encode(ok, std::move(value)));
  });

  // The reply is set up before this point so that body errors reach the page the same way as a
  // command's own rejection.
  std::optional<std::string> body = read_body(request);
  if (!body) {
    call.reply.reject(body_too_large_message());
    return;
  }
  // Gives the type without its parameters: "text/plain; charset=utf-8" arrives as "text/plain".
  const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
  auto parsed = parse_call_body(type ? std::optional<std::string_view>(type) : std::nullopt, *body);
  // The parser returns either an error text or the parsed body.
  if (auto* error = std::get_if<std::string>(&parsed)) {
    call.reply.reject(*error);
    return;
  }
  call.body = std::move(std::get<Body>(parsed));
  runtime.dispatch(std::move(call), decision.target.kind == CommandKind::Facility,
                   decision.target.facility);
}

}  // namespace

void register_ipc_scheme(WebKitWebContext* context, Runtime& runtime) {
  // The runtime is passed as a bare pointer with no destroy function, so it must outlive this
  // registration.
  webkit_web_context_register_uri_scheme(context, kIpcScheme, on_request, &runtime, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Being registered as secure lets pages from secure origins call the scheme without it counting
  // as mixed content; being CORS-enabled lets them reach it from another origin.
  webkit_security_manager_register_uri_scheme_as_secure(security, kIpcScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kIpcScheme);
}

// Sends an admitted call either to the application's handler or to a named facility. Both return
// false for a command they do not know, which becomes a rejection here.
void Runtime::dispatch(Invocation call, bool facility_command, std::string_view facility_name) {
  try {
    if (!facility_command) {
      if (!parts_.handler(call)) call.reply.reject(command_not_found_message(call.key));
      return;
    }
    // The name is looked up at each call, and a facility that is not there rejects the call
    // instead of ending it without a reply.
    Facility* target = facility(facility_name);
    if (target == nullptr) {
      call.reply.reject(facility_not_found_message(facility_name));
      return;
    }
    if (!target->handle(*this, call)) call.reply.reject(command_not_found_message(call.command));
  } catch (const std::exception& e) {
    // The caller is a callback run by the engine's C code, which an exception must not unwind
    // through. Its text becomes the rejection the page receives.
    call.reply.reject(e.what());
  }
}

}  // namespace pane::detail
