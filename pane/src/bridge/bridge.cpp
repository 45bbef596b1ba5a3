// The command bridge, UI side: page calls arrive as messages from the bridge's web-process
// module, which tags each with the calling frame's origin and URL as the engine knows them.
// The view a message arrives on tells the window; nothing the page writes decides either.
//
// Only checks and small bodies are handled where the message arrives; large JSON bodies are
// read on a worker, so no page can hold the window's thread with what it sends.

#include "bridge/bridge.hpp"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "access/call_check.hpp"
#include "access/origin.hpp"
#include "assets/asset_request.hpp"
#include "bridge/call_drops.hpp"
#include "bridge/call_key.hpp"
#include "bridge/call_parse.hpp"
#include "bridge/call_wire.hpp"
#include "platform/resource_dir.hpp"
#include "runtime/runtime.hpp"

namespace pane::detail {
namespace {

constexpr const char* kModuleFile = "pane_web_extension.so";

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

GVariant* byte_array(std::string bytes) {
  // The text's terminating NUL goes along: the web process reads JSON in place.
  auto* owned = new std::string(std::move(bytes));
  GBytes* data = g_bytes_new_with_free_func(
      owned->c_str(), owned->size() + 1, [](gpointer p) { delete static_cast<std::string*>(p); },
      owned);
  GVariant* v = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, data, TRUE);
  g_bytes_unref(data);
  return v;
}

void send_reply(WebKitUserMessage* message, const char* name, ReplyValue value) {
  std::uint8_t kind = wire::kJson;
  GVariant* body = nullptr;
  if (auto* bytes = std::get_if<Bytes>(&value)) {
    kind = wire::kBytes;
    body = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes->data(), bytes->size(), 1);
  } else {
    // Invalid UTF-8 from native text must not throw here; it is replaced instead.
    body = byte_array(std::get<Json>(value).dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  webkit_user_message_send_reply(
      message, webkit_user_message_new(name, g_variant_new("(y@ay)", kind, body)));
}

void send_reply(WebKitUserMessage* message, bool ok, ReplyValue value) {
  send_reply(message, ok ? wire::kReplyOk : wire::kReplyError, std::move(value));
}

// The dropped-call notice, with a timer for the count line when calls keep coming.
DropNotice g_drops;
guint g_drop_timer = 0;

void write_line(const std::optional<std::string>& line) {
  if (line) std::fputs(line->c_str(), stderr);
}

void note_dropped_call() {
  write_line(g_drops.dropped(DropNotice::Clock::now()));
  auto due = g_drops.due();
  if (!due || g_drop_timer != 0) return;
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - DropNotice::Clock::now());
  g_drop_timer = g_timeout_add(
      static_cast<guint>(std::max<std::int64_t>(wait.count(), 0)),
      +[](gpointer) -> gboolean {
        g_drop_timer = 0;
        write_line(g_drops.flush(DropNotice::Clock::now()));
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

// Large JSON bodies are read here, one worker at a time; what they may hold waiting is
// bounded, so a page that sends faster than they are read is told so rather than queued.
constexpr std::size_t kWaitingBodyBudget = 48 * 1024 * 1024;
std::size_t g_waiting_bytes = 0;  // main thread only

struct ParseJob {
  Runtime* runtime;
  Invocation call;
  bool facility_command;
  std::string facility;
  VariantPtr body;
  std::variant<Body, std::string> parsed = std::string();
};

void parse_on_worker(gpointer data, gpointer) {
  auto* job = static_cast<ParseJob*>(data);
  gsize size = 0;
  const auto* bytes =
      static_cast<const char*>(g_variant_get_fixed_array(job->body.get(), &size, 1));
  try {
    job->parsed = parse_call_body(BodyKind::Json, std::string_view(bytes, size));
  } catch (const std::exception& e) {
    job->parsed = std::string(e.what());
  }
  // The call and its reply go back to the main thread, where engine objects live.
  g_main_context_invoke(
      nullptr,
      +[](gpointer p) -> gboolean {
        std::unique_ptr<ParseJob> done(static_cast<ParseJob*>(p));
        gsize n = g_variant_get_size(done->body.get());
        g_waiting_bytes -= n;
        done->body.reset();
        if (auto* error = std::get_if<std::string>(&done->parsed)) {
          done->call.reply.reject(*error);
          return G_SOURCE_REMOVE;
        }
        done->call.body = std::move(std::get<Body>(done->parsed));
        done->runtime->dispatch(std::move(done->call), done->facility_command, done->facility);
        return G_SOURCE_REMOVE;
      },
      job);
}

GThreadPool* parse_pool() {
  static GThreadPool* pool = g_thread_pool_new(parse_on_worker, nullptr, 1, FALSE, nullptr);
  return pool;
}

std::string busy_message() {
  return "the shell is still reading the arguments of earlier calls; try again";
}

gboolean on_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  auto& runtime = *static_cast<Runtime*>(data);
  if (g_strcmp0(webkit_user_message_get_name(message), wire::kCallMessage) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE(wire::kCallType)))
    return FALSE;
  // The page's side never sends such a call; whatever did gets no answer.
  if (!call_names_within_bound(params)) return FALSE;
  const char* key = nullptr;
  const char* command = nullptr;
  const char* origin = nullptr;
  const char* url = nullptr;
  gboolean foreign_ancestor = FALSE;
  guint64 frame = 0;
  guint32 document = 0;
  guint8 kind = 0;
  GVariant* raw_body = nullptr;
  g_variant_get(params, "(&s&s&s&sbtuy@ay)", &key, &command, &origin, &url, &foreign_ancestor,
                &frame, &document, &kind, &raw_body);
  VariantPtr body(raw_body);

  // Unhandled, a message gets an error reply, which the page's side takes as no answer.
  if (!keys_equal(key, runtime.call_key())) {
    note_dropped_call();
    return FALSE;
  }
  WindowHandle* window = runtime.window_for_view(view);
  if (window == nullptr) return FALSE;

  Invocation call;
  call.key = command;
  call.window = window->label;
  call.webview = window->label;
  call.frame = FrameRef{frame, document};
  auto retained = GObjectPtr<WebKitUserMessage>::retain(message);

  CallOrigin caller = classify_caller(origin, url);
  // A shell page inside another origin's page is not the shell's own page there: the engine
  // refuses to show it, and should it ever run, its calls count as remote.
  if (caller.local && foreign_ancestor) caller = CallOrigin{.local = false, .url = "null"};
  CallCheck decision =
      check_call(runtime.definition().access_control, call.key, call.window, call.webview, caller);
  if (!decision.admitted) {
    send_reply(message, wire::kReplyRefused, Json(decision.refusal));
    return TRUE;
  }
  call.command = decision.target.command;
  call.grants = std::move(decision.grants);
  call.reply = Reply(
      [retained](bool ok, ReplyValue value) { send_reply(retained.get(), ok, std::move(value)); });
  const bool facility_command = decision.target.kind == CommandKind::Facility;

  gsize size = g_variant_get_size(body.get());
  const std::size_t limit = argument_limit(call.key);
  if (kind == wire::kOversized || size > limit) {
    call.reply.reject(body_too_large_message(kind == wire::kOversized ? kMaxCallBodyBytes : limit));
    return TRUE;
  }
  if (kind != wire::kJson || size <= kInlineParseBytes) {
    const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(body.get(), &size, 1));
    auto parsed = parse_call_body(kind == wire::kBytes ? BodyKind::Bytes : BodyKind::Json,
                                  std::string_view(bytes, size));
    if (auto* error = std::get_if<std::string>(&parsed)) {
      call.reply.reject(*error);
      return TRUE;
    }
    call.body = std::move(std::get<Body>(parsed));
    runtime.dispatch(std::move(call), facility_command, decision.target.facility);
    return TRUE;
  }
  if (g_waiting_bytes + size > kWaitingBodyBudget) {
    call.reply.reject(busy_message());
    return TRUE;
  }
  g_waiting_bytes += size;
  auto* job = new ParseJob{&runtime, std::move(call), facility_command, decision.target.facility,
                           std::move(body)};
  g_thread_pool_push(parse_pool(), job, nullptr);
  return TRUE;
}

}  // namespace

std::optional<std::string> extension_dir_for(const std::string& executable) {
  if (executable.empty() || executable.front() != '/') return std::nullopt;
  GChars folder(g_path_get_dirname(executable.c_str()));
  std::string base = folder.get();
  for (int up = 1; up <= 2; ++up) {
    GChars parent(g_path_get_dirname(base.c_str()));
    base = parent.get();
    std::string dir = (base == "/" ? "" : base) + "/lib/pane/web-extensions";
    if (g_file_test((dir + "/" + kModuleFile).c_str(), G_FILE_TEST_IS_REGULAR)) return dir;
  }
  return std::nullopt;
}

void prepare_bridge(WebKitWebContext* context, const std::set<std::string>& trusted_origins) {
  auto executable = current_executable_path();
  auto dir = executable ? extension_dir_for(*executable) : std::nullopt;
  if (!dir)
    throw std::runtime_error(std::string("the bridge's web-process module ") + kModuleFile +
                             " is missing from lib/pane/web-extensions beside the executable");
  webkit_web_context_set_web_extensions_directory(context, dir->c_str());
  GVariantBuilder origins;
  g_variant_builder_init(&origins, G_VARIANT_TYPE_STRING_ARRAY);
  for (const std::string& origin : trusted_origins)
    g_variant_builder_add(&origins, "s", origin.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new(wire::kSettingsType, std::string(kAssetScheme).c_str(), &origins));
  // The engine's sandbox shows the web process the system folders only; a bundle's own folder
  // has to be named.
  if (!dir->starts_with("/usr/"))
    webkit_web_context_add_path_to_sandbox(context, dir->c_str(), TRUE);
}

SignalConnection connect_bridge(WebKitWebView* view, Runtime& runtime) {
  return connect_signal(view, "user-message-received", on_message, &runtime);
}

}  // namespace pane::detail
