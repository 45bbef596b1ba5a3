// The bridge's side in the web process. Every document of every frame gets a native entry in
// its main world; a call through it goes to the UI process as a page-to-view message, tagged
// with the frame's origin and address as the engine knows them. Nothing the page wrote about
// itself travels with a call, and no page policy (content policy, service worker, redirect)
// applies to these messages.

#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "bridge/call_budget.hpp"
#include "bridge/call_wire.hpp"
#include "drop_capabilities.hpp"
#include "frame_permissions.hpp"

namespace {

using namespace pane::wire;
using pane::detail::CallBudget;

// Calls whose answer this side cannot know yet reach the window's thread at this rate at most,
// per page; the rest wait here. Answers teach it which commands the access check refuses the
// document, so a flood of refused calls is answered here after its first.
constexpr double kUnknownCallsPerSecond = 500;
constexpr double kUnknownCallsBurst = 250;
// The most commands a document's answers are remembered for, of each kind.
constexpr std::size_t kKnownCommands = 512;
// Calls waiting for the budget, per page; more are refused.
constexpr std::size_t kMaxWaitingCalls = 200000;

constexpr const char* kNameTooLong = "the call's command name exceeds the limit of 256 bytes";
constexpr const char* kTooManyWaiting =
    "too many of the page's calls are waiting for the shell; try again";

// What the shell's answers said about one document's calls. They hold for the call key and the
// document's address they were given for.
struct Known {
  std::string key;
  std::string url;
  std::unordered_map<std::string, std::string> refused;  // command -> refusal text
  std::unordered_set<std::string> admitted;
};

// The main-world entry: (key, command, body, resolve, reject), the body JSON text or a
// Uint8Array. Non-enumerable, non-writable and non-configurable, so a page can neither replace
// nor hide it.
constexpr const char* kEntryName = "__PANE_NATIVE__";

// What the extension knows of one frame. A frame keeps its object across navigations; the
// document number tells documents apart, so an entry kept from an earlier document (by
// another frame that took a reference) can never speak for a later one. Numbers are unique
// in the process, as a frame's id may pass to a new frame object.
struct FrameState {
  WebKitFrame* frame = nullptr;  // weak: the entry goes when the frame object does
  std::uint32_t document = 0;
  std::string origin;  // of the current document, read on its first call
  bool foreign_ancestor = false;
  Known known;
};

// One call, checked for its names, on its way to the shell.
struct Call {
  std::uint64_t page = 0;
  std::uint64_t frame = 0;
  std::uint32_t document = 0;
  std::string key;
  std::string command;
  JSCValue* body = nullptr;
  JSCValue* resolve = nullptr;
  JSCValue* reject = nullptr;
  Call() = default;
  Call(Call&& o) noexcept
      : page(o.page),
        frame(o.frame),
        document(o.document),
        key(std::move(o.key)),
        command(std::move(o.command)),
        body(std::exchange(o.body, nullptr)),
        resolve(std::exchange(o.resolve, nullptr)),
        reject(std::exchange(o.reject, nullptr)) {}
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  Call& operator=(Call&&) = delete;
  ~Call() {
    g_clear_object(&body);
    g_clear_object(&resolve);
    g_clear_object(&reject);
  }
};

// A page's calls that wait for the budget.
struct PageCalls {
  CallBudget budget{kUnknownCallsPerSecond, kUnknownCallsBurst, CallBudget::Clock::now()};
  std::deque<Call> waiting;
  guint timer = 0;
};

struct Extension {
  WebKitWebExtension* extension = nullptr;
  std::string own_scheme;                    // the shell's own pages' scheme, from the UI process
  WebKitScriptWorld* probe_world = nullptr;  // isolated: page scripts cannot reach into it
  pane::extension::FramePermissions permissions;
  std::unordered_map<std::uint64_t, FrameState> frames;
  std::unordered_map<std::uint64_t, PageCalls> pages;
};

Extension g_ext;
std::uint32_t g_documents = 0;

// What a native entry is bound to.
struct Entry {
  std::uint64_t page = 0;
  std::uint64_t frame = 0;
  std::uint32_t document = 0;
};

struct Pending {
  JSCValue* resolve = nullptr;
  JSCValue* reject = nullptr;
  std::uint64_t page = 0;
  std::uint64_t frame = 0;
  std::uint32_t document = 0;
  std::string key;
  std::string url;
  std::string command;
  ~Pending() {
    g_clear_object(&resolve);
    g_clear_object(&reject);
  }
};

void drain(std::uint64_t page_id);

void forget_frame(gpointer id_ptr, GObject* gone) {
  auto id = *static_cast<std::uint64_t*>(id_ptr);
  delete static_cast<std::uint64_t*>(id_ptr);
  // The id may already belong to the frame object that took this one's place.
  auto it = g_ext.frames.find(id);
  if (it != g_ext.frames.end() && G_OBJECT(it->second.frame) == gone) g_ext.frames.erase(it);
}

FrameState& track(WebKitFrame* frame) {
  std::uint64_t id = webkit_frame_get_id(frame);
  FrameState& state = g_ext.frames[id];
  if (state.frame != frame) {
    state = FrameState{};
    state.frame = frame;
    g_object_weak_ref(G_OBJECT(frame), forget_frame, new std::uint64_t(id));
  }
  return state;
}

// The origin of the frame's current document as the engine serialises it ("null" when
// opaque), and whether any frame around it has another origin. Read where no page script can
// have changed what the answers look like.
constexpr const char* kProbeScript =
    "(() => { const o = self.origin, a = location.ancestorOrigins;"
    " for (let i = 0; i < a.length; i++) if (a[i] !== o) return '1' + o;"
    " return '0' + o; })()";

// The shell's own pages run with the shell's grants, so only pages of their own origin may
// show them in a frame. Inside any other page the document is stopped before its first
// script and gets no native entry. (The engine does not apply framing policies to responses
// of registered schemes, so the shell cannot ask it to.)
bool refuse_framed_own_page(WebKitFrame* frame) {
  if (webkit_frame_is_main_frame(frame) || g_ext.own_scheme.empty()) return false;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, g_ext.probe_world);
  if (context == nullptr) return false;
  const std::string script =
      "(() => { if (location.protocol !== '" + g_ext.own_scheme +
      ":') return false;"
      " const o = self.origin, a = location.ancestorOrigins;"
      " for (let i = 0; i < a.length; i++) if (a[i] !== o) { window.stop(); return true; }"
      " return false; })()";
  JSCValue* value = jsc_context_evaluate(context, script.c_str(), -1);
  const bool refused =
      value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  g_clear_object(&value);
  jsc_context_clear_exception(context);
  g_object_unref(context);
  return refused;
}

void read_origin(WebKitFrame* frame, FrameState& state) {
  state.origin = "null";
  state.foreign_ancestor = true;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, g_ext.probe_world);
  if (context == nullptr) return;
  JSCValue* value = jsc_context_evaluate(context, kProbeScript, -1);
  if (value != nullptr && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    if (text != nullptr && text[0] != '\0') {
      state.foreign_ancestor = text[0] == '1';
      state.origin = text + 1;
    }
    g_free(text);
  }
  g_clear_object(&value);
  jsc_context_clear_exception(context);
  g_object_unref(context);
}

// GVariant text must be valid UTF-8; a page's string may hold lone surrogates.
std::string valid_text(const char* text) {
  if (text == nullptr) return {};
  if (g_utf8_validate(text, -1, nullptr)) return text;
  char* fixed = g_utf8_make_valid(text, -1);
  std::string out = fixed;
  g_free(fixed);
  return out;
}

std::string string_of(JSCValue* value) {
  char* text = jsc_value_to_string(value);
  std::string out = valid_text(text);
  g_free(text);
  return out;
}

// The body as bytes the message owns: JSON text or raw bytes, or nothing when it is over the
// limit (the UI side then answers with the access check's verdict or the size refusal).
GBytes* take_body(JSCValue* body, std::uint8_t& kind) {
  if (jsc_value_is_typed_array(body)) {
    gsize length = 0;
    auto* data = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(body, &length));
    if (length > kMaxBodyBytes) {
      kind = kOversized;
      return g_bytes_new(nullptr, 0);
    }
    kind = kBytes;
    return g_bytes_new(data, length);
  }
  char* text = jsc_value_is_string(body) ? jsc_value_to_string(body) : g_strdup("");
  std::size_t length = std::strlen(text);
  if (length > kMaxBodyBytes) {
    g_free(text);
    kind = kOversized;
    return g_bytes_new(nullptr, 0);
  }
  kind = kJson;
  return g_bytes_new_take(text, length);
}

JSCValue* decode_reply(JSCContext* context, std::uint8_t kind, GVariant* data) {
  gsize size = 0;
  const void* bytes = g_variant_get_fixed_array(data, &size, 1);
  if (kind == kBytes) {
    // Made by the engine and filled here: buffers over outside memory are not allowed in
    // the web process.
    JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
    gsize length = 0;
    void* target = jsc_value_typed_array_get_data(array, &length);
    if (target != nullptr && length == size && size != 0) std::memcpy(target, bytes, size);
    JSCValue* buffer = jsc_value_typed_array_get_buffer(array);
    g_object_unref(array);
    return buffer;
  }
  // JSON replies carry their terminating NUL.
  if (size == 0 || static_cast<const char*>(bytes)[size - 1] != '\0')
    return jsc_value_new_undefined(context);
  return jsc_value_new_from_json(context, static_cast<const char*>(bytes));
}

// The frame's state while it still shows the document a call came from.
FrameState* current(std::uint64_t frame, std::uint32_t document) {
  auto it = g_ext.frames.find(frame);
  if (it == g_ext.frames.end() || it->second.document != document || it->second.frame == nullptr)
    return nullptr;
  return &it->second;
}

void call_function(JSCValue* function, JSCValue* value) {
  JSCValue* args[] = {value};
  JSCValue* ignored = jsc_value_function_callv(function, 1, args);
  g_clear_object(&ignored);
  jsc_context_clear_exception(jsc_value_get_context(function));
}

void reject_with(JSCValue* reject, const char* text) {
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(reject), text);
  call_function(reject, value);
  g_object_unref(value);
}

// What an answer teaches about the calling document's later calls.
void learn(const Pending& pending, bool refused, JSCValue* value) {
  FrameState* state = current(pending.frame, pending.document);
  if (state == nullptr) return;
  Known& known = state->known;
  if (known.key != pending.key || known.url != pending.url) {
    known = Known{};
    known.key = pending.key;
    known.url = pending.url;
  }
  if (!refused) {
    if (known.admitted.size() < kKnownCommands) known.admitted.insert(pending.command);
  } else if (known.refused.size() < kKnownCommands && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    known.refused.emplace(pending.command, text);
    g_free(text);
  }
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  if (reply == nullptr) {
    // A dropped call is never answered.
    g_clear_error(&error);
    return;
  }
  GVariant* params = webkit_user_message_get_parameters(reply);
  const char* name = webkit_user_message_get_name(reply);
  const bool ok = g_strcmp0(name, kReplyOk) == 0;
  const bool refused = g_strcmp0(name, kReplyRefused) == 0;
  if (params != nullptr && g_variant_is_of_type(params, G_VARIANT_TYPE(kReplyType))) {
    std::uint8_t kind = 0;
    GVariant* bytes = nullptr;
    g_variant_get(params, "(y@ay)", &kind, &bytes);
    JSCContext* context = jsc_value_get_context(pending->resolve);
    JSCValue* value = decode_reply(context, kind, bytes);
    g_variant_unref(bytes);
    learn(*pending, refused, value);
    call_function(ok ? pending->resolve : pending->reject, value);
    g_clear_object(&value);
  }
  g_object_unref(reply);
  drain(pending->page);
}

void send(WebKitWebPage* page, FrameState& state, Call call) {
  const std::string uri = valid_text(webkit_frame_get_uri(state.frame));
  std::uint8_t kind = kJson;
  GBytes* body = call.body ? take_body(call.body, kind) : g_bytes_new(nullptr, 0);
  GVariant* params =
      g_variant_new("(ssssbtuy@ay)", call.key.c_str(), call.command.c_str(), state.origin.c_str(),
                    uri.c_str(), static_cast<gboolean>(state.foreign_ancestor),
                    static_cast<guint64>(call.frame), static_cast<guint32>(call.document), kind,
                    g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, body, TRUE));
  g_bytes_unref(body);
  auto* pending = new Pending{std::exchange(call.resolve, nullptr),
                              std::exchange(call.reject, nullptr),
                              call.page,
                              call.frame,
                              call.document,
                              std::move(call.key),
                              uri,
                              std::move(call.command)};
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kCallMessage, params), nullptr,
                                       on_reply, pending);
}

enum class Fate { Refused, Admitted, Unknown };

Fate fate_of(const FrameState& state, const Call& call) {
  const Known& known = state.known;
  if (known.key != call.key || known.url != valid_text(webkit_frame_get_uri(state.frame)))
    return Fate::Unknown;
  if (known.refused.contains(call.command)) return Fate::Refused;
  return known.admitted.contains(call.command) ? Fate::Admitted : Fate::Unknown;
}

// Settles or sends the call now if its fate is known or the budget allows; false when it has
// to wait.
bool try_call(PageCalls& calls, Call& call) {
  FrameState* state = current(call.frame, call.document);
  WebKitWebPage* page = webkit_web_extension_get_page(g_ext.extension, call.page);
  // Its document is gone; nothing could take the answer.
  if (state == nullptr || page == nullptr) return true;
  switch (fate_of(*state, call)) {
    case Fate::Refused:
      reject_with(call.reject, state->known.refused[call.command].c_str());
      return true;
    case Fate::Admitted:
      send(page, *state, std::move(call));
      return true;
    case Fate::Unknown:
      if (!calls.budget.take(CallBudget::Clock::now())) return false;
      send(page, *state, std::move(call));
      return true;
  }
  return true;
}

void drain(std::uint64_t page_id) {
  auto it = g_ext.pages.find(page_id);
  if (it == g_ext.pages.end()) return;
  PageCalls& calls = it->second;
  while (!calls.waiting.empty()) {
    if (!try_call(calls, calls.waiting.front())) break;
    calls.waiting.pop_front();
  }
  if (calls.waiting.empty() || calls.timer != 0) return;
  const auto wait =
      std::chrono::ceil<std::chrono::milliseconds>(calls.budget.wait(CallBudget::Clock::now()));
  calls.timer = g_timeout_add(
      static_cast<guint>(std::max<std::int64_t>(wait.count(), 1)),
      +[](gpointer id) -> gboolean {
        const auto page = static_cast<std::uint64_t>(GPOINTER_TO_SIZE(id));
        auto found = g_ext.pages.find(page);
        if (found != g_ext.pages.end()) {
          found->second.timer = 0;
          drain(page);
        }
        return G_SOURCE_REMOVE;
      },
      GSIZE_TO_POINTER(static_cast<gsize>(page_id)));
}

// A name is measured before it is read: a string over the bound in UTF-16 units is over it in
// bytes too, and one within it is at most three times as long in UTF-8.
bool name_within_bound(JSCValue* value, std::string& out) {
  if (!jsc_value_is_string(value)) return false;
  JSCValue* length = jsc_value_object_get_property(value, "length");
  const bool short_enough = length != nullptr && jsc_value_is_number(length) &&
                            jsc_value_to_double(length) <= static_cast<double>(kMaxNameBytes);
  g_clear_object(&length);
  if (!short_enough) return false;
  out = string_of(value);
  return out.size() <= kMaxNameBytes;
}

void on_native_call(GPtrArray* args, gpointer data) {
  const auto& entry = *static_cast<const Entry*>(data);
  if (args->len < 5) return;
  auto arg = [&](guint i) { return static_cast<JSCValue*>(g_ptr_array_index(args, i)); };
  if (!jsc_value_is_function(arg(3)) || !jsc_value_is_function(arg(4))) return;

  FrameState* state = current(entry.frame, entry.document);
  WebKitWebPage* page = webkit_web_extension_get_page(g_ext.extension, entry.page);
  if (page == nullptr || state == nullptr) return;
  if (state->origin.empty()) {
    read_origin(state->frame, *state);
    state->origin = valid_text(state->origin.c_str());
  }

  Call call;
  call.page = entry.page;
  call.frame = entry.frame;
  call.document = entry.document;
  // A key that long is no call key: the shell drops the call and says so, without the key.
  const bool good_key = !jsc_value_is_string(arg(0)) || name_within_bound(arg(0), call.key);
  if (!good_key) call.key.clear();
  if (good_key && !name_within_bound(arg(1), call.command)) {
    reject_with(arg(4), kNameTooLong);
    return;
  }
  if (good_key) call.body = JSC_VALUE(g_object_ref(arg(2)));
  call.resolve = JSC_VALUE(g_object_ref(arg(3)));
  call.reject = JSC_VALUE(g_object_ref(arg(4)));

  PageCalls& calls = g_ext.pages[entry.page];
  if (calls.waiting.empty() && try_call(calls, call)) return;
  if (calls.waiting.size() >= kMaxWaitingCalls) {
    reject_with(call.reject, kTooManyWaiting);
    return;
  }
  calls.waiting.push_back(std::move(call));
  drain(entry.page);
}

void delete_entry(gpointer data) { delete static_cast<Entry*>(data); }

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (world != webkit_script_world_get_default()) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (context == nullptr) return;
  FrameState& state = track(frame);
  JSCValue* global = jsc_context_get_global_object(context);
  // The engine may clear the same document's window more than once; its entry stays. Only
  // this module puts the name on a fresh window, before any page script runs.
  if (jsc_value_object_has_property(global, kEntryName)) {
    g_object_unref(global);
    g_object_unref(context);
    return;
  }
  state.document = ++g_documents;
  state.origin.clear();
  state.known = Known{};
  if (refuse_framed_own_page(frame)) {
    g_object_unref(global);
    g_object_unref(context);
    return;
  }
  auto* entry = new Entry{webkit_web_page_get_id(page), webkit_frame_get_id(frame), state.document};
  JSCValue* function = jsc_value_new_function_variadic(
      context, kEntryName, G_CALLBACK(on_native_call), entry, delete_entry, G_TYPE_NONE);
  jsc_value_object_define_property_data(global, kEntryName, static_cast<JSCValuePropertyFlags>(0),
                                        function);
  pane::extension::guard_media(g_ext.permissions, page, frame, context);
  g_object_unref(global);
  g_object_unref(function);
  g_object_unref(context);
}

// Scripts the UI process runs in one frame's document (event deliveries to the frame that
// listened). A document that has gone since does not get them.
gboolean on_page_message(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kRunMessage) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE(kRunType))) return TRUE;
  guint64 frame_id = 0;
  guint32 document = 0;
  const char* script = nullptr;
  g_variant_get(params, kRunType, &frame_id, &document, &script);
  auto it = g_ext.frames.find(frame_id);
  if (it != g_ext.frames.end() && it->second.document == document && it->second.frame) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(
        it->second.frame, webkit_script_world_get_default());
    if (context != nullptr) {
      JSCValue* result = jsc_context_evaluate(context, script, -1);
      g_clear_object(&result);
      jsc_context_clear_exception(context);
      g_object_unref(context);
    }
  }
  g_free(const_cast<char*>(script));
  return TRUE;
}

void forget_page(gpointer id, GObject*) {
  auto it = g_ext.pages.find(static_cast<std::uint64_t>(GPOINTER_TO_SIZE(id)));
  if (it == g_ext.pages.end()) return;
  if (it->second.timer != 0) g_source_remove(it->second.timer);
  g_ext.pages.erase(it);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
  g_object_weak_ref(G_OBJECT(page), forget_page,
                    GSIZE_TO_POINTER(static_cast<gsize>(webkit_web_page_get_id(page))));
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* data) {
  if (std::optional<std::string> why = pane::extension::drop_capabilities())
    std::fprintf(stderr, "pane: web content runs with root's capabilities: %s\n", why->c_str());
  g_ext.extension = extension;
  auto* settings = const_cast<GVariant*>(data);
  if (settings != nullptr && g_variant_is_of_type(settings, G_VARIANT_TYPE(kSettingsType))) {
    const char* scheme = nullptr;
    GVariantIter* trusted = nullptr;
    g_variant_get(settings, kSettingsType, &scheme, &trusted);
    const char* origin = nullptr;
    while (g_variant_iter_next(trusted, "s", &origin)) {
      g_ext.permissions.trusted.insert(origin);
      g_free(const_cast<char*>(origin));
    }
    g_variant_iter_free(trusted);
    // Only a plain scheme name goes into the probe script.
    std::string name = scheme ? scheme : "";
    g_free(const_cast<char*>(scheme));
    bool plain = !name.empty();
    for (char c : name) plain = plain && (g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.');
    if (plain) g_ext.own_scheme = name;
  }
  g_ext.probe_world = webkit_script_world_new();
  g_ext.permissions.probe_world = g_ext.probe_world;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
