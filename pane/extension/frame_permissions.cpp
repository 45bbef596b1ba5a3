/*
 * Puts a native yes-or-no answer behind a document's media functions. guard_media evaluates the
 * installer script, which should yield a function, and calls that with a native `ask` carrying a
 * Guard. Each call of `ask` reads the frame's origin afresh, gets FALSE if it is not in the
 * trusted set, and otherwise messages the view before getting TRUE.
 */
#include "frame_permissions.hpp"

#include <cstdint>
#include <string_view>

#include "bridge/call_wire.hpp"

namespace pane::scripts {
std::string_view frame_permissions_js();
}

namespace pane::extension {
namespace {

// Owned by the `ask` function and freed with it. `settings` is a plain pointer, so the caller's
// FramePermissions must outlive every such function; page and frame are weak and may be gone by
// the time of a call.
struct Guard {
  const FramePermissions* settings = nullptr;
  GWeakRef page;
  GWeakRef frame;
};

void free_guard(gpointer data) {
  auto* guard = static_cast<Guard*>(data);
  g_weak_ref_clear(&guard->page);
  g_weak_ref_clear(&guard->frame);
  delete guard;
}

// The origin of the frame's current document, read where no page script can change the
// answer; "null" when unknown.
std::string origin_of_frame(WebKitFrame* frame, WebKitScriptWorld* world) {
  // Stays "null" on every failure below, which is refused unless the trusted set itself lists
  // "null".
  std::string origin = "null";
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (context == nullptr) return origin;
  JSCValue* value = jsc_context_evaluate(context, "self.origin", -1);
  if (value != nullptr && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    if (text != nullptr && g_utf8_validate(text, -1, nullptr)) origin = text;
    g_free(text);
  }
  g_clear_object(&value);
  jsc_context_clear_exception(context);
  g_object_unref(context);
  return origin;
}

gboolean on_ask(guint kinds, gpointer data) {
  auto* guard = static_cast<Guard*>(data);
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&guard->frame));
  // g_weak_ref_get gives a strong reference or null, so a live frame must be unreferenced after
  // use and a dead one is refused.
  if (frame == nullptr) return FALSE;
  const std::string origin = origin_of_frame(frame, guard->settings->probe_world);
  g_object_unref(frame);
  if (!guard->settings->trusted.contains(origin)) return FALSE;
  // The message carries kinds as one byte: 0x100 would be cut to 0, so such values pass without a
  // message.
  if (kinds == 0 || kinds > 0xFF) return TRUE;
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&guard->page));
  if (page == nullptr) return FALSE;
  // Sent before the engine's own question, over the same connection, so it arrives first.
  GVariant* params = g_variant_new(wire::kMediaType, origin.c_str(), static_cast<guint8>(kinds));
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(wire::kMediaMessage, params),
                                       nullptr, nullptr, nullptr);
  g_object_unref(page);
  return TRUE;
}

}  // namespace

void guard_media(const FramePermissions& settings, WebKitWebPage* page, WebKitFrame* frame,
                 JSCContext* context) {
  const std::string_view source = scripts::frame_permissions_js();
  JSCValue* install =
      jsc_context_evaluate(context, source.data(), static_cast<gssize>(source.size()));
  auto* guard = new Guard{&settings, {}, {}};
  g_weak_ref_init(&guard->page, page);
  g_weak_ref_init(&guard->frame, frame);
  // From here the function owns the guard, and free_guard runs when it is destroyed, even if the
  // installer never took it.
  JSCValue* ask = jsc_value_new_function(context, "ask", G_CALLBACK(on_ask), guard, free_guard,
                                         G_TYPE_BOOLEAN, 1, G_TYPE_UINT);
  if (install != nullptr && jsc_value_is_function(install)) {
    JSCValue* done = jsc_value_function_call(install, JSC_TYPE_VALUE, ask, G_TYPE_NONE);
    g_clear_object(&done);
  }
  g_clear_object(&ask);
  g_clear_object(&install);
  jsc_context_clear_exception(context);
}

}  // namespace pane::extension
