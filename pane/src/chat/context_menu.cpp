/*
 * Trims the web view's context menu and adds an item of the shell's own for links. attach_view
 * connects on_context_menu, which copies the menu's items into plain entries, lets
 * kept_menu_entries choose among them by index, and removes the rest. The link item is added after
 * that, so the rules do not apply to it. Each menu is also reported to the runtime as one trace
 * line of action names in menu order.
 */
#include "chat/context_menu.hpp"

#include <algorithm>
#include <optional>

#include "guards/link_policy.hpp"
#include "guards/navigation_guard.hpp"
#include "runtime/runtime.hpp"

namespace pane {
namespace {

// The condition under which an item stays; the last three are answered from MenuState when the
// menu opens.
enum class When { Always, Never, WithDevtools, CanGoBack, CanGoForward };

// Ties a stock action to its trace name and its condition. An Always row changes nothing in the
// menu and is there for the name.
struct Rule {
  WebKitContextMenuAction action;
  std::string_view name;
  When when;
};

// Stock actions this shell changes, and the names traces use; every other item stays.
constexpr Rule kRules[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, "open-link", When::Never},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, "open-link-in-new-window", When::Never},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, "open-image-in-new-window", When::Never},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, "open-frame-in-new-window", When::Never},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW, "open-video-in-new-window", When::Never},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW, "open-audio-in-new-window", When::Never},
    {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, "no-guesses-found", When::Never},
    {WEBKIT_CONTEXT_MENU_ACTION_STOP, "stop", When::Never},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, "back", When::CanGoBack},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, "forward", When::CanGoForward},
    {WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, "inspect-element", When::WithDevtools},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, "download-link", When::Always},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, "copy-link", When::Always},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "copy", When::Always},
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "cut", When::Always},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "paste", When::Always},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "select-all", When::Always},
    {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, "spelling-guess", When::Always},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, "ignore-spelling", When::Always},
    {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "learn-spelling", When::Always},
    {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, "reload", When::Always},
};

// Null means that the action has no row; otherwise the pointer is into the constant table and
// stays valid.
const Rule* rule_for(WebKitContextMenuAction action) {
  for (const Rule& r : kRules)
    if (r.action == action) return &r;
  return nullptr;
}

bool keeps(const MenuEntry& e, MenuState s) {
  const Rule* r = rule_for(e.action);
  // An action without a row counts as Always, so items unknown to the table are kept.
  switch (r ? r->when : When::Always) {
    case When::Always:
      return true;
    case When::Never:
      return false;
    case When::WithDevtools:
      return s.devtools;
    case When::CanGoBack:
      return s.can_go_back;
    case When::CanGoForward:
      return s.can_go_forward;
  }
  return true;
}

}  // namespace

// Returns indexes into entries in rising order, with no separator first, last or next to another.
// For copy, separator, stop, separator, reload it gives 0, 3, 4: stop goes, and its two separators
// shrink to one.
std::vector<std::size_t> kept_menu_entries(std::span<const MenuEntry> entries, MenuState state) {
  std::vector<std::size_t> kept;
  bool separator_due = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].separator) {
      // Only noted here, as it is not yet known whether anything after it stays. A separator
      // before the first kept item is not noted at all.
      separator_due = !kept.empty();
      continue;
    }
    if (!keeps(entries[i], state)) continue;
    // A separator only between two groups that both kept something.
    if (separator_due) {
      // Walks back to the nearest separator. One must be there, because separator_due is set only
      // on passing one. Testing j before the decrement keeps the unsigned index from wrapping
      // below zero.
      for (std::size_t j = i; j-- > 0;)
        if (entries[j].separator) {
          kept.push_back(j);
          break;
        }
      separator_due = false;
    }
    kept.push_back(i);
  }
  return kept;
}

// An action without a row is named by its number, so traces still tell such items apart.
std::string menu_action_name(WebKitContextMenuAction action) {
  if (const Rule* r = rule_for(action)) return std::string(r->name);
  return std::to_string(static_cast<int>(action));
}

}  // namespace pane

namespace pane::detail {

namespace {

// One is allocated for each attached view. It borrows the runtime, which must outlive the signal
// connection.
struct MenuData {
  Runtime* runtime;
  bool devtools;
};

constexpr const char* kLinkKey = "pane-link";

// The shell's own first item on a web, mail or phone link: the desktop's handler opens it.
GObjectPtr<GSimpleAction> open_link_action(Runtime& runtime, const std::string& uri) {
  auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("open-link-outside", nullptr));
  // The action gets its own copy of the address, freed with it, because the handler runs after the
  // caller's string is gone.
  g_object_set_data_full(G_OBJECT(action.get()), kLinkKey, g_strdup(uri.c_str()), g_free);
  // Owned by the action, which the menu item holds while the menu lives.
  g_signal_connect(
      action.get(), "activate", G_CALLBACK(+[](GSimpleAction* self, GVariant*, gpointer data) {
        const auto* link = static_cast<const char*>(g_object_get_data(G_OBJECT(self), kLinkKey));
        // The event is recorded only when open_outside reports success.
        if (link != nullptr && open_outside(link))
          static_cast<Runtime*>(data)->observe_event("link-opened-outside");
      }),
      &runtime);
  return action;
}

// Tells whether an item was added. Without a hit, a link, an address or a label for that address,
// the menu is left as it was.
bool add_open_link(Runtime& runtime, WebKitContextMenu* menu, WebKitHitTestResult* hit) {
  if (hit == nullptr || !webkit_hit_test_result_context_is_link(hit)) return false;
  const char* link = webkit_hit_test_result_get_link_uri(hit);
  if (link == nullptr) return false;
  const std::optional<std::string_view> label = open_link_label(link);
  if (!label) return false;
  const GObjectPtr<GSimpleAction> action = open_link_action(runtime, link);
  // A string_view need not end in a NUL, which the C call needs, so the label is copied first.
  const std::string text(*label);
  webkit_context_menu_prepend(menu, webkit_context_menu_item_new_from_gaction(
                                        G_ACTION(action.get()), text.c_str(), nullptr));
  return true;
}

gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer data) {
  auto* d = static_cast<MenuData*>(data);
  // Both vectors are filled in step, so index i means the same item in each. They are filled
  // before anything is removed, since removing items while walking the list would change it
  // underfoot.
  std::vector<WebKitContextMenuItem*> all;
  std::vector<MenuEntry> entries;
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    all.push_back(item);
    entries.push_back(MenuEntry{webkit_context_menu_item_get_stock_action(item),
                                webkit_context_menu_item_is_separator(item) != FALSE});
  }
  const MenuState state{d->devtools, webkit_web_view_can_go_back(view) != FALSE,
                        webkit_web_view_can_go_forward(view) != FALSE};
  const std::vector<std::size_t> kept = kept_menu_entries(entries, state);
  std::string trace = "context-menu:";
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Removal goes by the saved pointer, so earlier removals do not shift the indexes.
    if (std::find(kept.begin(), kept.end(), i) == kept.end()) {
      webkit_context_menu_remove(menu, all[i]);
    } else if (!entries[i].separator) {
      trace += menu_action_name(entries[i].action) + ",";
    }
  }
  // The item sits at the top of the menu, so its name goes right after the prefix, as in
  // "context-menu:open-link-outside,copy,". It also keeps the menu alive when the rules removed
  // everything else.
  if (add_open_link(*d->runtime, menu, hit))
    trace.insert(trace.find(':') + 1, "open-link-outside,");
  // Reported before the result is decided, so a menu that ends up empty leaves a trace too.
  d->runtime->observe_event(trace);
  // Nothing left: no menu at all.
  return kept.empty() && webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace

void ContextMenus::attach_view(WebKitWebView* view, bool devtools) {
  // The closure owns the MenuData: GLib calls the deleter when the handler is disconnected or the
  // view goes away.
  const gulong id = g_signal_connect_data(
      view, "context-menu", G_CALLBACK(on_context_menu), new MenuData{&runtime_, devtools},
      +[](gpointer data, GClosure*) { delete static_cast<MenuData*>(data); }, G_CONNECT_DEFAULT);
  signals_.push_back(SignalConnection(view, id));
}

}  // namespace pane::detail
