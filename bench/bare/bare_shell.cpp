// The baseline for the benchmarks: a plain engine program with no framework, doing each job
// the shell does in the most direct way the engine offers.
//
//   bare_shell url <address>            load an address directly
//   bare_shell assets <folder> <page>   serve the folder's files uncompressed from memory on
//                                       bare://localhost/ and load <page> there
//   bare_shell calls <folder> <page>    the same, and answer POSTs on bare-ipc://localhost/
//                                       with their own body (an echo transport)
//   bare_shell messages <folder> <page> the same, and answer the engine's script messages to
//                                       the handler `bench` with reply, with the message's
//                                       `args` member (the engine's own message transport)
//
// <page> may carry a query, e.g. "calls.html?port=47821". Options, before the mode:
//   --no-compositing   the view paints without compositing, as the shell's views do on a machine
//                      without a GPU render node: the fair peer wherever the shell turns it off
//   --sandbox          web content runs in the engine's sandbox, as the shell's does
//   --prefetch-dns <host>  after the view is asked to load its page, the engine looks the host up
//   --preconnect <address> after that, a view sharing the window's web process is asked to load
//                      the address and dropped at once: the engine's preconnect for a view's
//                      http(s) load, without the load
// The window is 1200 x 820, like the shell's; the program ends when the window is closed. With
// BENCH_TRACE set, the start-up steps and the view's load events are printed with the monotonic
// clock's time, "BENCH-STEP <ms> <step>".
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr const char* kAssetScheme = "bare";
constexpr const char* kCallScheme = "bare-ipc";
constexpr std::string_view kAssetOrigin = "bare://localhost";

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using Owned = std::unique_ptr<T, GObjectUnref>;

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Path -> bytes; filled once before the loop starts and never changed, so responses can point
// into it without copying.
std::map<std::string, std::string, std::less<>> g_files;

bool load_folder(const std::filesystem::path& root) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    g_files["/" + it->path().lexically_relative(root).generic_string()] = std::move(bytes);
  }
  return !ec && !g_files.empty();
}

const char* media_type(std::string_view path) {
  static const std::map<std::string_view, const char*, std::less<>> by_extension = {
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"css", "text/css"},
      {"svg", "image/svg+xml"},
      {"json", "application/json"}};
  auto dot = path.rfind('.');
  auto it = by_extension.find(dot == std::string_view::npos ? path : path.substr(dot + 1));
  return it == by_extension.end() ? "application/octet-stream" : it->second;
}

void fail(WebKitURISchemeRequest* request, const char* message) {
  ErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void finish(WebKitURISchemeRequest* request, GBytes* bytes, guint status, const char* type,
            const char* allow_origin, bool preflight) {
  gsize size = g_bytes_get_size(bytes);
  Owned<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  Owned<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  if (type) webkit_uri_scheme_response_set_content_type(response.get(), type);
  if (allow_origin) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin);
    if (preflight) {
      soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
      soup_message_headers_append(headers, "Access-Control-Allow-Headers", "Content-Type");
      soup_message_headers_append(headers, "Access-Control-Max-Age", "600");
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes them
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_asset(WebKitURISchemeRequest* request, gpointer) {
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  uri = uri.substr(0, uri.find_first_of("?#"));
  if (uri.substr(0, kAssetOrigin.size()) != kAssetOrigin) return fail(request, "wrong host");
  std::string_view path = uri.substr(kAssetOrigin.size());
  auto it = g_files.find(path);
  if (it == g_files.end()) return fail(request, "not found");
  GBytes* bytes = g_bytes_new_static(it->second.data(), it->second.size());
  finish(request, bytes, 200, media_type(path), nullptr, false);
  g_bytes_unref(bytes);
}

void on_call(WebKitURISchemeRequest* request, gpointer) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const char* allow = origin ? origin : "null";
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::strcmp(method, "OPTIONS") == 0) {
    GBytes* empty = g_bytes_new_static("", 0);
    finish(request, empty, 204, nullptr, allow, true);
    g_bytes_unref(empty);
    return;
  }
  std::string body;
  if (Owned<GInputStream> in{webkit_uri_scheme_request_get_http_body(request)}) {
    char chunk[65536];
    gssize n;
    while ((n = g_input_stream_read(in.get(), chunk, sizeof chunk, nullptr, nullptr)) > 0)
      body.append(chunk, static_cast<std::size_t>(n));
  }
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  finish(request, bytes, 200, "application/json", allow, false);
  g_bytes_unref(bytes);
}

void register_scheme(WebKitWebContext* context, const char* scheme,
                     WebKitURISchemeRequestCallback callback) {
  webkit_web_context_register_uri_scheme(context, scheme, callback, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

// The page posts {command, args}; the reply is `args`, as the engine copies it.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer) {
  Owned<JSCValue> args(jsc_value_object_get_property(message, "args"));
  webkit_script_message_reply_return_value(reply, args.get());
  return TRUE;
}

bool g_trace = false;

void trace_step(const char* step) {
  if (!g_trace) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::printf("BENCH-STEP %.3f %s\n", now.tv_sec * 1e3 + now.tv_nsec / 1e6, step);
  std::fflush(stdout);
}

void trace_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  static const char* const names[] = {"load-started", "load-redirected", "load-committed",
                                      "load-finished"};
  if (event >= 0 && event < 4) trace_step(names[event]);
}

gboolean trace_failure(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer) {
  if (g_trace) std::printf("load failed: %s: %s\n", uri, error->message);
  return FALSE;
}

int usage() {
  std::fputs(
      "usage: bare_shell [options] url <address>\n"
      "       bare_shell [options] assets|calls|messages <folder> <page>\n"
      "options: --no-compositing --sandbox --prefetch-dns <host> --preconnect <address>\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  g_trace = std::getenv("BENCH_TRACE") != nullptr;
  trace_step("main");
  bool compositing = true;
  bool sandbox = false;
  const char* prefetch_host = nullptr;
  const char* preconnect = nullptr;
  while (argc > 1 && std::strncmp(argv[1], "--", 2) == 0) {
    if (std::strcmp(argv[1], "--no-compositing") == 0) {
      compositing = false;
    } else if (std::strcmp(argv[1], "--sandbox") == 0) {
      sandbox = true;
    } else if (std::strcmp(argv[1], "--prefetch-dns") == 0 && argc > 2) {
      prefetch_host = argv[2];
      --argc;
      ++argv;
    } else if (std::strcmp(argv[1], "--preconnect") == 0 && argc > 2) {
      preconnect = argv[2];
      --argc;
      ++argv;
    } else {
      return usage();
    }
    --argc;
    ++argv;
  }
  if (argc < 3) return usage();
  const std::string_view mode = argv[1];
  std::string address;
  bool calls = false;
  bool messages = false;
  if (mode == "url" && argc == 3) {
    address = argv[2];
  } else if ((mode == "assets" || mode == "calls" || mode == "messages") && argc == 4) {
    if (!load_folder(argv[2])) {
      std::fprintf(stderr, "bare_shell: cannot read any file from %s\n", argv[2]);
      return 1;
    }
    address = std::string(kAssetOrigin) + "/" + argv[3];
    calls = mode == "calls";
    messages = mode == "messages";
  } else {
    return usage();
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("bare_shell: cannot open the display\n", stderr);
    return 1;
  }
  trace_step("toolkit");

  WebKitWebContext* context = webkit_web_context_get_default();
  if (sandbox) webkit_web_context_set_sandbox_enabled(context, TRUE);
  if (!g_files.empty()) register_scheme(context, kAssetScheme, on_asset);
  if (calls) register_scheme(context, kCallScheme, on_call);
  trace_step("context");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 820);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  Owned<WebKitUserContentManager> manager(webkit_user_content_manager_new());
  if (messages) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(), "bench",
                                                                           nullptr);
    g_signal_connect(manager.get(), "script-message-with-reply-received::bench",
                     G_CALLBACK(on_script_message), nullptr);
  }
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", manager.get(), nullptr));
  trace_step("view");
  if (!compositing)
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (g_trace) {
    g_signal_connect(view, "load-changed", G_CALLBACK(trace_load), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(trace_failure), nullptr);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
  trace_step("load-uri");
  if (prefetch_host) webkit_web_context_prefetch_dns(context, prefetch_host);
  if (preconnect) {
    auto* warm = WEBKIT_WEB_VIEW(
        g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, nullptr)));
    webkit_web_view_load_uri(warm, preconnect);
    gtk_widget_destroy(GTK_WIDGET(warm));
    g_object_unref(warm);
    trace_step("preconnect");
  }
  gtk_widget_show_all(window);
  trace_step("window");
  gtk_main();
  return 0;
}
