/*
 * Serves the menu commands of pages and shows menu trees as GTK menu bars, submenus and pop-ups. A
 * command finds its node by resource id, changes it, and then node_changed or items_changed brings
 * the widgets showing that node in line. The other direction starts in on_activate, which updates
 * check marks, runs predefined actions, or calls the page's handler and emits a "menu" event. One
 * MenuState per application links the two through lists of bindings, each tying a widget to its
 * node. GTK owns the widgets and the widgets own their bindings, so code that loops over bindings
 * works on a copy of the list and checks that an entry is still listed before using it.
 */
#include "facilities/menu.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "facilities/app.hpp"
#include "facilities/command_table.hpp"
#include "facilities/menu_model.hpp"
#include "facilities/page_callbacks.hpp"
#include "facilities/resources.hpp"
#include "pane/args.hpp"
#include "runtime/gobject_ptr.hpp"
#include "runtime/runtime.hpp"

namespace pane::detail {
namespace {

// Where one shown copy of a menu lives: its window and the accelerator group its shortcuts
// are installed in.
struct Host {
  std::string window;
  // Each binding keeps a copy of its Host, so apply can take a shortcut out of the same group it
  // was put into.
  GObjectPtr<GtkAccelGroup> accel;
};

class MenuState;

// Ties one toolkit widget to the node it shows. The widget owns it (object data) and it
// leaves the state's list when the widget is destroyed, so every listed binding has a live
// widget.
struct ItemBinding {
  // Not owned; the destroy handlers use it to find the list they must leave.
  MenuState* state = nullptr;
  MenuNodePtr node;
  Host host;
  GtkWidget* widget = nullptr;
  GtkLabel* label = nullptr;  // icon items build their own label and image
  GtkImage* image = nullptr;
  // 0 means none. Key and modifiers must stay as they were installed, because GTK removes an
  // accelerator by that exact pair.
  guint key = 0;  // the accelerator installed now
  GdkModifierType mods = GdkModifierType(0);
};

// A menu shell (menu bar, pop-up or submenu) that shows the items of one node.
struct ContainerBinding {
  MenuState* state = nullptr;
  MenuNodePtr node;
  Host host;
  GtkWidget* widget = nullptr;
};

// The menu bar of one window. set_window_menu removes the old entry before adding a new one, so a
// label has at most one entry.
struct WindowMenu {
  std::string label;
  GtkWindow* window = nullptr;  // identity only; the entry goes when the window does
  MenuNodePtr node;
  GObjectPtr<GtkAccelGroup> accel;
  // Holds its own reference, so the bar can still be passed to GTK when the entry is taken apart.
  GObjectPtr<GtkWidget> bar;
  SignalConnection destroyed;
};

// Names under which data is attached to GTK objects. The first two hold a binding that is deleted
// with its widget; the third merely marks the box that content_box made.
constexpr const char* kItemKey = "pane-menu-item";
constexpr const char* kContainerKey = "pane-menu-container";
constexpr const char* kBoxKey = "pane-menu-box";

// What the menus of one application share: the bindings of shown widgets, the window menu bars,
// and the resource id given to each node. The binding lists do not own their entries.
class MenuState {
 public:
  // Counts up before use, so the first id is "menu-item-1" and none repeats within this state.
  std::string next_id() { return "menu-item-" + std::to_string(++ids_); }

  // The resource id pages know this node by; a node whose id was closed gets a new one.
  ResourceId rid_for(ResourceTable& table, const MenuNodePtr& node) {
    auto it = rids_.find(node.get());
    if (it != rids_.end()) {
      // The map is keyed by address and does not keep nodes alive, so an entry may be left over
      // from a freed node whose address a new one now has. Comparing the node held by the resource
      // catches that, and also an id that is closed or names something else.
      auto held = std::dynamic_pointer_cast<MenuResource>(table.find(it->second));
      if (held && held->node == node) return it->second;
    }
    ResourceId rid = table.add(std::make_shared<MenuResource>(node));
    rids_[node.get()] = rid;
    return rid;
  }
  // Records the id under which a new node was just registered. Without it rid_for would add a
  // second resource for the same node.
  void remember(const MenuNodePtr& node, ResourceId rid) { rids_[node.get()] = rid; }

  std::vector<ItemBinding*> items;
  std::vector<ContainerBinding*> containers;
  // Held by pointer, so what window_menu returns stays put when the vector grows.
  std::vector<std::unique_ptr<WindowMenu>> window_menus;
  // The node last passed to set_as_app_menu, kept so the next call can answer what it replaced.
  MenuNodePtr app_menu;
  AppContext* app = nullptr;  // the application the menus run callbacks in
  // Set while the shell itself changes widget state, so that no activation is reported.
  bool syncing = false;

 private:
  std::map<const MenuNode*, ResourceId> rids_;
  std::uint64_t ids_ = 0;
};

// Creates the state on first use and hands back the same one later. Commands reach the state
// through here, so `app` is set before any widget can be activated.
MenuState& menu_state(AppContext& app) {
  MenuState& state = *app.state().get_or_make<MenuState>();
  state.app = &app;
  return state;
}

// Looks up a window that must exist; a label without a window, or one whose GTK window is gone,
// throws.
WindowHandle& window_named(AppContext& app, std::string_view label) {
  WindowHandle* w = app.window(label);
  if (w == nullptr || w->window == nullptr)
    throw std::invalid_argument("window `" + std::string(label) + "` not found");
  return *w;
}

// The bindings of `node` with their widgets referenced, so that a widget destroyed while the
// list is worked on stays valid memory; `alive` tells whether it still is in the list.
template <class Binding>
std::vector<std::pair<Binding*, GObjectPtr<GtkWidget>>> bindings_of(
    const std::vector<Binding*>& all, const MenuNode* node) {
  // A copy, because callers may destroy widgets, and that erases entries from `all` in the middle
  // of the loop.
  std::vector<std::pair<Binding*, GObjectPtr<GtkWidget>>> out;
  for (Binding* b : all)
    if (b->node.get() == node) out.emplace_back(b, GObjectPtr<GtkWidget>::retain(b->widget));
  return out;
}

// Compares addresses without reading through `b`, so it can be asked about a binding that is
// already gone.
template <class Binding>
bool listed(const std::vector<Binding*>& all, const Binding* b) {
  return std::find(all.begin(), all.end(), b) != all.end();
}

// ---- showing nodes as widgets ----------------------------------------------------------

GObjectPtr<GdkPixbuf> menu_icon(const ImageResource& image) {
  // g_bytes_new copies the pixels, so the icon does not depend on the image staying alive. The
  // pixbuf takes its own reference to the bytes, which is why ours can be dropped right after.
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  auto full = GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width * 4)));
  g_bytes_unref(bytes);
  // Used as it stands if the lookup finds no size. An image that already has the menu size is
  // returned without scaling.
  int size = 16;
  gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &size, nullptr);
  if (image.width == static_cast<std::uint32_t>(size) &&
      image.height == static_cast<std::uint32_t>(size))
    return full;
  return GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_scale_simple(full.get(), size, size, GDK_INTERP_BILINEAR));
}

// Combines the flags into GDK's bit mask; Alt is GDK_MOD1_MASK there. Control with Shift gives 4 |
// 1 = 5.
GdkModifierType modifiers_of(const Accelerator& a) {
  int mods = 0;
  if (a.control) mods |= GDK_CONTROL_MASK;
  if (a.shift) mods |= GDK_SHIFT_MASK;
  if (a.alt) mods |= GDK_MOD1_MASK;
  if (a.super) mods |= GDK_SUPER_MASK;
  return GdkModifierType(mods);
}

// Brings one widget in line with its node.
void apply(ItemBinding& b) {
  const MenuNode& node = *b.node;
  GtkWidget* widget = b.widget;
  const std::string label = mnemonic_label(node.text);
  // Icon items hold a box in place of GTK's own label, so their text is set on the label kept in
  // the binding.
  if (b.label != nullptr) {
    gtk_label_set_text_with_mnemonic(b.label, label.c_str());
  } else {
    gtk_menu_item_set_use_underline(GTK_MENU_ITEM(widget), TRUE);
    gtk_menu_item_set_label(GTK_MENU_ITEM(widget), label.c_str());
  }
  gtk_widget_set_sensitive(widget, node.enabled);
  if (node.kind == MenuKind::Check) {
    // Setting a different check state makes GTK emit "activate". The flag tells on_activate that
    // this is no choice by the user; without it a page's set_checked would come back as a menu
    // event.
    b.state->syncing = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), node.checked);
    b.state->syncing = false;
  }
  if (b.image != nullptr) {
    if (node.icon)
      gtk_image_set_from_pixbuf(b.image, menu_icon(*node.icon).get());
    else
      gtk_image_clear(b.image);
  }
  // The old shortcut goes first, even if it is unchanged. Otherwise an item moved from one key to
  // another would answer to both, and an item whose shortcut was cleared would keep it.
  if (b.key != 0) {
    gtk_widget_remove_accelerator(widget, b.host.accel.get(), b.key, b.mods);
    b.key = 0;
  }
  if (node.accelerator) {
    const guint key = gdk_keyval_from_name(node.accelerator->key.c_str());
    // GDK answers VoidSymbol for a name it does not know. Such an item is still shown, but has no
    // shortcut.
    if (key != 0 && key != GDK_KEY_VoidSymbol) {
      b.key = key;
      b.mods = modifiers_of(*node.accelerator);
      gtk_widget_add_accelerator(widget, "activate", b.host.accel.get(), b.key, b.mods,
                                 GTK_ACCEL_VISIBLE);
    }
  }
  // The label of an icon item was built by hand, so it is told to read the shortcut again, after
  // the new one is in place.
  if (b.label != nullptr) gtk_accel_label_refetch(GTK_ACCEL_LABEL(b.label));
}

// Every shown copy of the node follows a change of its text, state, icon or shortcut.
void node_changed(MenuState& state, const MenuNode* node) {
  // `keep` is not used by name, but it holds the widget, and with it the binding, until the loop
  // is done.
  for (auto& [b, keep] : bindings_of(state.items, node))
    if (listed(state.items, b)) apply(*b);
}

// Declared early because make_item and fill depend on each other: a submenu item fills a menu,
// which makes more items.
void fill(MenuState& state, GtkMenuShell* shell, const MenuNodePtr& node, const Host& host);

// Every shown copy of the node's items is built again after items were added or removed.
void items_changed(MenuState& state, const MenuNode* node);

void run_predefined(AppContext& app, const MenuNode& node, const std::string& window);

// Takes the binding off the list but does not delete it. The memory belongs to the widget's object
// data and is freed when the widget itself is, so a loop holding a reference to the widget can
// still read the binding.
void on_item_destroyed(GtkWidget*, gpointer data) {
  auto* b = static_cast<ItemBinding*>(data);
  std::erase(b->state->items, b);
}

void on_container_destroyed(GtkWidget*, gpointer data) {
  auto* b = static_cast<ContainerBinding*>(data);
  std::erase(b->state->containers, b);
}

// Runs when an item is chosen, by click, key or shortcut, and also when code changes a check mark.
// Submenus and predefined items return early, so they send no event to pages.
void on_activate(GtkMenuItem* item, gpointer data) {
  auto* b = static_cast<ItemBinding*>(data);
  MenuState& state = *b->state;
  // Leaves out changes made by the shell itself and items that are already destroyed.
  if (state.syncing || !listed(state.items, b)) return;
  MenuNodePtr node = b->node;  // what the page does next may change the tree
  switch (node->kind) {
    case MenuKind::Menu:
    case MenuKind::Submenu:
      return;  // opening a submenu is no choice
    case MenuKind::Predefined:
      run_predefined(*state.app, *node, b->host.window);
      return;
    case MenuKind::Check:
      // The toolkit toggled this copy; the other copies follow.
      node->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
      // Each copy set here may emit "activate" and enter this function again; the flag makes those
      // calls return at once. The copy that was clicked is in the list too, but already has the
      // value, so setting it changes nothing.
      state.syncing = true;
      for (auto& [other, keep] : bindings_of(state.items, node.get()))
        if (listed(state.items, other))
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(other->widget), node->checked);
      state.syncing = false;
      break;
    case MenuKind::MenuItem:
    case MenuKind::Icon:
      break;
  }
  AppContext& app = *state.app;
  const Json id(node->id);
  // The page that made the item may have gone; its callback id means nothing to the next one.
  if (node->handler && page_of(app, node->handler_webview) == node->handler_page)
    app.evaluate_script(node->handler_webview, callback_script(*node->handler, id));
  // Sent whether or not the item has a handler, and also when the handler's page has gone.
  emit_app_event(app, "menu", id);
}

// Builds the widget for one node, with its whole submenu if it has one. It answers null for a
// predefined item that is not shown. A separator gets no binding, so later changes never reach it
// and choosing it does nothing.
GtkWidget* make_item(MenuState& state, const MenuNodePtr& node, const Host& host) {
  if (node->kind == MenuKind::Predefined) {
    if (!predefined_info(node->predefined).shown) return nullptr;
    if (node->predefined == PredefinedItem::Separator) return gtk_separator_menu_item_new();
  }

  GtkWidget* widget = nullptr;
  GtkWidget* label = nullptr;
  GtkWidget* image = nullptr;
  if (node->kind == MenuKind::Check) {
    widget = gtk_check_menu_item_new();
  } else if (node->kind == MenuKind::Icon) {
    widget = gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    image = gtk_image_new();
    label = gtk_accel_label_new("");
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    // Ties the label to the menu item, so it displays the shortcut installed on that item and not
    // one of its own.
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), widget);
    gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(widget), box);
  } else {
    widget = gtk_menu_item_new();
  }
  // From here the widget owns the binding. The signal handlers get the same pointer, which stays
  // good because the object data lives as long as the widget.
  auto* b = new ItemBinding{&state, node, host, widget};
  b->label = label ? GTK_LABEL(label) : nullptr;
  b->image = image ? GTK_IMAGE(image) : nullptr;
  g_object_set_data_full(
      G_OBJECT(widget), kItemKey, b, +[](gpointer p) { delete static_cast<ItemBinding*>(p); });
  g_signal_connect(widget, "destroy", G_CALLBACK(on_item_destroyed), b);
  g_signal_connect(widget, "activate", G_CALLBACK(on_activate), b);
  state.items.push_back(b);
  // Comes after the label and image pointers are set, since apply chooses by them how to show text
  // and icon. A checked item emits "activate" here with the handler already connected, which
  // `syncing` filters out.
  apply(*b);

  if (node->kind == MenuKind::Submenu) {
    GtkWidget* submenu = gtk_menu_new();
    // A submenu uses the group of its host, so shortcuts deep in the tree work from the same
    // window as those at the top.
    gtk_menu_set_accel_group(GTK_MENU(submenu), host.accel.get());
    fill(state, GTK_MENU_SHELL(submenu), node, host);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
  }
  return widget;
}

// Adds widgets without making a container binding. That lets items_changed refill a shell that
// already has one.
void fill_items(MenuState& state, GtkMenuShell* shell, const MenuNode& node, const Host& host) {
  for (const MenuNodePtr& item : node.items) {
    GtkWidget* widget = make_item(state, item, host);
    if (widget == nullptr) continue;
    gtk_menu_shell_append(shell, widget);
    gtk_widget_show_all(widget);
  }
}

// Makes `shell` show the items of `node`, now and whenever they change.
void fill(MenuState& state, GtkMenuShell* shell, const MenuNodePtr& node, const Host& host) {
  // One binding per shell: a menu shown in two windows has two, and items_changed finds both by
  // the node.
  auto* b = new ContainerBinding{&state, node, host, GTK_WIDGET(shell)};
  g_object_set_data_full(
      G_OBJECT(shell), kContainerKey, b,
      +[](gpointer p) { delete static_cast<ContainerBinding*>(p); });
  g_signal_connect(shell, "destroy", G_CALLBACK(on_container_destroyed), b);
  state.containers.push_back(b);
  fill_items(state, shell, *node, host);
}

void items_changed(MenuState& state, const MenuNode* node) {
  for (auto& [b, keep] : bindings_of(state.containers, node)) {
    if (!listed(state.containers, b)) continue;  // went with an earlier rebuild
    // GTK hands out a fresh list, so destroying the children does not disturb the loop. The list
    // is freed afterwards, not what it points to.
    GList* children = gtk_container_get_children(GTK_CONTAINER(b->widget));
    for (GList* c = children; c != nullptr; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
    g_list_free(children);
    // Builds from the node as it is now, with the binding's own host, so each copy keeps its
    // window and shortcut group.
    fill_items(state, GTK_MENU_SHELL(b->widget), *b->node, b->host);
  }
}

// ---- predefined items ------------------------------------------------------------------

void editing(const AppContext& app, const std::string& window, const char* command) {
  // Does nothing when the window or its web view has gone, since the item may outlast them.
  if (WindowHandle* w = app.window(window); w && w->webview)
    webkit_web_view_execute_editing_command(w->webview, command);
}

// Null when the window has gone, which callers take as nothing to act on.
GtkWindow* toplevel(const AppContext& app, const std::string& window) {
  WindowHandle* w = app.window(window);
  return w ? w->window : nullptr;
}

bool window_state(GtkWindow* window, GdkWindowState flag) {
  // There is no GDK window until the GTK window is realized; until then no state flag counts as
  // set.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk != nullptr && (gdk_window_get_state(gdk) & flag) != 0;
}

void show_about(const AppContext& app, const MenuNode& node, const std::string& window) {
  const AppDefinition& def = app.definition();
  // An item without metadata is treated as one with nothing filled in: name and version then come
  // from the application, and the other fields are left out.
  const AboutMetadata about = node.about.value_or(AboutMetadata{});
  GtkWidget* dialog = gtk_about_dialog_new();
  auto* d = GTK_ABOUT_DIALOG(dialog);
  const std::string name = about.name.value_or(def.identity.name);
  gtk_about_dialog_set_program_name(d, name.c_str());
  const std::string version = about.version.value_or(def.identity.version.to_string());
  gtk_about_dialog_set_version(d, version.c_str());
  if (about.comments) gtk_about_dialog_set_comments(d, about.comments->c_str());
  if (about.copyright) gtk_about_dialog_set_copyright(d, about.copyright->c_str());
  if (about.license) gtk_about_dialog_set_license(d, about.license->c_str());
  if (about.website) gtk_about_dialog_set_website(d, about.website->c_str());
  if (about.website_label) gtk_about_dialog_set_website_label(d, about.website_label->c_str());
  if (!about.authors.empty()) {
    std::vector<const char*> authors;
    for (const std::string& a : about.authors) authors.push_back(a.c_str());
    // GTK finds the end of the list by this null.
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(d, authors.data());
  }
  if (about.icon) gtk_about_dialog_set_logo(d, menu_icon(*about.icon).get());
  if (GtkWindow* parent = toplevel(app, window))
    gtk_window_set_transient_for(GTK_WINDOW(d), parent);
  // Any response closes the dialog, including its close button. Showing it does not block, so the
  // menu handler returns straight away.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

// Closing every window ends the loop the usual way, with status 0.
void quit(const AppContext& app) {
  // Windows are gathered and referenced before the first one is closed, as closing can change the
  // set of labels and free a window later in the list.
  std::vector<GObjectPtr<GtkWindow>> windows;
  for (const std::string& label : app.window_labels())
    if (GtkWindow* w = toplevel(app, label)) windows.push_back(GObjectPtr<GtkWindow>::retain(w));
  for (const auto& w : windows) gtk_window_close(w.get());
}

void run_predefined(AppContext& app, const MenuNode& node, const std::string& window) {
  // May be null if the window has gone; the window actions below then do nothing.
  GtkWindow* top = toplevel(app, window);
  switch (node.predefined) {
    case PredefinedItem::Copy:
      editing(app, window, WEBKIT_EDITING_COMMAND_COPY);
      break;
    case PredefinedItem::Cut:
      editing(app, window, WEBKIT_EDITING_COMMAND_CUT);
      break;
    case PredefinedItem::Paste:
      editing(app, window, WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case PredefinedItem::SelectAll:
      editing(app, window, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case PredefinedItem::Undo:
      editing(app, window, WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case PredefinedItem::Redo:
      editing(app, window, WEBKIT_EDITING_COMMAND_REDO);
      break;
    case PredefinedItem::Minimize:
      if (top) gtk_window_iconify(top);
      break;
    case PredefinedItem::Maximize:
      // One item works both ways: it restores a maximized window and maximizes any other.
      // Fullscreen below toggles likewise, but GTK 3 has no such query for it, so window_state
      // asks GDK.
      if (top && gtk_window_is_maximized(top))
        gtk_window_unmaximize(top);
      else if (top)
        gtk_window_maximize(top);
      break;
    case PredefinedItem::Fullscreen:
      if (top && window_state(top, GDK_WINDOW_STATE_FULLSCREEN))
        gtk_window_unfullscreen(top);
      else if (top)
        gtk_window_fullscreen(top);
      break;
    case PredefinedItem::CloseWindow:
      if (top) gtk_window_close(top);
      break;
    case PredefinedItem::Quit:
      quit(app);
      break;
    case PredefinedItem::About:
      show_about(app, node, window);
      break;
    // Nothing happens for these. A separator does not get this far, because make_item connects no
    // handler to it.
    case PredefinedItem::Separator:
    case PredefinedItem::Hide:
    case PredefinedItem::HideOthers:
    case PredefinedItem::ShowAll:
    case PredefinedItem::Services:
    case PredefinedItem::BringAllToFront:
      break;
  }
}

// ---- window menu bars ------------------------------------------------------------------

// The window's content as a vertical box: menu bar on top, web view below. The web view is
// moved into the box the first time a menu bar is set.
GtkBox* content_box(WindowHandle& w) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(w.window));
  // The mark shows that the box was made by an earlier call, so setting a second menu bar reuses
  // it and does not nest another.
  if (child != nullptr && g_object_get_data(G_OBJECT(child), kBoxKey) != nullptr)
    return GTK_BOX(child);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g_object_set_data(G_OBJECT(box), kBoxKey, GINT_TO_POINTER(1));
  if (child != nullptr) {
    // Removing the child drops the window's reference, which could be the last one. This one keeps
    // the web view alive until the box holds it. The removal has to come before the box is added,
    // because a GtkBin takes one child.
    auto keep = GObjectPtr<GtkWidget>::retain(child);
    gtk_container_remove(GTK_CONTAINER(w.window), child);
    gtk_box_pack_end(GTK_BOX(box), child, TRUE, TRUE, 0);
  }
  gtk_container_add(GTK_CONTAINER(w.window), box);
  // Shows the box alone, so a child that was hidden stays hidden.
  gtk_widget_show(box);
  return GTK_BOX(box);
}

// Compares the window pointer without using it. The bar is inside the window and goes with it, so
// dropping the entry is enough and remove_window_menu is not called.
void on_window_destroyed(GtkWidget* window, gpointer data) {
  auto* state = static_cast<MenuState*>(data);
  std::erase_if(state->window_menus, [&](const std::unique_ptr<WindowMenu>& m) {
    return GTK_WIDGET(m->window) == window;
  });
}

WindowMenu* window_menu(MenuState& state, std::string_view label) {
  for (auto& m : state.window_menus)
    if (m->label == label) return m.get();
  return nullptr;
}

// Takes the bar and its shortcuts away from a window that stays open. A window without a menu is
// left alone.
void remove_window_menu(MenuState& state, std::string_view label) {
  auto it = std::find_if(state.window_menus.begin(), state.window_menus.end(),
                         [&](const std::unique_ptr<WindowMenu>& m) { return m->label == label; });
  if (it == state.window_menus.end()) return;
  // The entry leaves the list before its widgets are destroyed, so nothing that runs during the
  // destruction finds a half-removed menu. Destroying the bar also takes its bindings off the
  // lists, through their destroy handlers.
  std::unique_ptr<WindowMenu> entry = std::move(*it);
  state.window_menus.erase(it);
  gtk_window_remove_accel_group(entry->window, entry->accel.get());
  gtk_widget_destroy(entry->bar.get());
}

// Shows the menu as the window's menu bar; answers the menu it replaces, if any.
MenuNodePtr set_window_menu(MenuState& state, const MenuNodePtr& node, WindowHandle& w) {
  // Read before the removal below, which frees the entry. The node itself lives on through this
  // pointer.
  MenuNodePtr previous;
  if (WindowMenu* old = window_menu(state, w.label)) previous = old->node;
  remove_window_menu(state, w.label);

  auto entry = std::make_unique<WindowMenu>();
  entry->label = w.label;
  entry->window = w.window;
  entry->node = node;
  // Every bar gets a new group, so the shortcuts of the replaced menu disappear together with the
  // old one.
  entry->accel = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
  gtk_window_add_accel_group(w.window, entry->accel.get());
  GtkWidget* bar = gtk_menu_bar_new();
  entry->bar = GObjectPtr<GtkWidget>::retain(bar);
  fill(state, GTK_MENU_SHELL(bar), node, Host{w.label, entry->accel});
  GtkBox* box = content_box(w);
  gtk_box_pack_start(box, bar, FALSE, FALSE, 0);
  // Position 0 keeps the bar in front of anything else packed at the start of the box.
  gtk_box_reorder_child(box, bar, 0);
  gtk_widget_show_all(bar);
  entry->destroyed = connect_signal(w.window, "destroy", on_window_destroyed, &state);
  state.window_menus.push_back(std::move(entry));
  return previous;
}

// ---- commands --------------------------------------------------------------------------

constexpr unsigned bit(MenuKind k) { return 1U << static_cast<unsigned>(k); }
// Sets of kinds, one bit for each, that the command table gives to on_node. kHolders, for example,
// lets through Menu and Submenu and refuses the rest.
constexpr unsigned kMenuOnly = bit(MenuKind::Menu);
constexpr unsigned kSubmenuOnly = bit(MenuKind::Submenu);
constexpr unsigned kHolders = bit(MenuKind::Menu) | bit(MenuKind::Submenu);
// Everything but Menu itself has a text. The next set leaves out Predefined as well, and
// kShortcuts also Submenu, so these can be renamed but not disabled or given a key.
constexpr unsigned kTexts = bit(MenuKind::MenuItem) | bit(MenuKind::Check) | bit(MenuKind::Icon) |
                            bit(MenuKind::Submenu) | bit(MenuKind::Predefined);
constexpr unsigned kSwitchable =
    bit(MenuKind::MenuItem) | bit(MenuKind::Check) | bit(MenuKind::Icon) | bit(MenuKind::Submenu);
constexpr unsigned kCheckOnly = bit(MenuKind::Check);
constexpr unsigned kShortcuts =
    bit(MenuKind::MenuItem) | bit(MenuKind::Check) | bit(MenuKind::Icon);
constexpr unsigned kIconOnly = bit(MenuKind::Icon);

// Words a set for error messages, in the fixed order of the loop. Two names are joined as "A or
// B", three as "A, B or C".
std::string kind_list(unsigned kinds) {
  std::vector<std::string_view> names;
  for (MenuKind k : {MenuKind::Menu, MenuKind::MenuItem, MenuKind::Predefined, MenuKind::Submenu,
                     MenuKind::Check, MenuKind::Icon})
    if ((kinds & bit(k)) != 0) names.push_back(menu_kind_name(k));
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += names[i];
  }
  return out;
}

MenuFactory factory(AppContext& app, MenuState& state, const Invocation& call,
                    std::optional<std::uint32_t> handler = std::nullopt) {
  // Records the calling web view and the page it shows now. on_activate compares that page with
  // the current one, so a handler is not run in a page loaded later. The id maker refers to the
  // state, so the factory must not outlive it.
  return MenuFactory{call.command, resource_table(app), [&state] { return state.next_id(); },
                     handler,      call.webview,        page_of(app, call.webview)};
}

// [rid, id, kind] of a node, as pages refer to items.
Json item_ref(AppContext& app, MenuState& state, const MenuNodePtr& node) {
  // A missing node becomes null, which is how a page learns that no menu was replaced or no item
  // removed.
  if (!node) return Json();
  return Json::array({state.rid_for(resource_table(app), node), node->id,
                      std::string(menu_kind_name(node->kind))});
}

using NodeCommand = void (*)(AppContext& app, Invocation& call, MenuState& state,
                             const MenuNodePtr& node);

// Looks up the node of `rid`, checks the `kind` the page names (when it names one) and that
// the command works on that kind, then runs the command.
template <NodeCommand Run, unsigned Kinds>
void on_node(AppContext& app, Invocation& call) {
  const auto rid = arg<std::uint32_t>(call, "rid");
  auto resource = resource_table(app).get_as<MenuResource>(rid, "menu item");
  // A reference into the resource, so `resource` has to stay in scope until the command has run.
  const MenuNodePtr& node = resource->node;
  // A page may name the kind it believes the id has. A mismatch is refused here, even if the
  // command would work on the real kind.
  if (std::optional<std::string> kind = optional_arg<std::string>(call, "kind")) {
    std::optional<MenuKind> named = menu_kind_from_name(*kind);
    if (!named) throw std::invalid_argument("unknown menu kind `" + *kind + "`");
    if (*named != node->kind)
      throw ResourceError(ResourceTable::wrong_kind_message(rid, resource->kind(), *kind));
  }
  // For instance, set_checked on a submenu stops here with a message naming the one kind it
  // accepts. So the commands below can rely on the kind and do not test it.
  if ((Kinds & bit(node->kind)) == 0)
    throw std::invalid_argument("command " + call.command + " applies to " + kind_list(Kinds) +
                                ", not to " + std::string(resource->kind()));
  Run(app, call, menu_state(app), node);
}

void new_node(AppContext& app, Invocation& call) {
  const std::string kind_name = arg<std::string>(call, "kind");
  std::optional<MenuKind> kind = menu_kind_from_name(kind_name);
  if (!kind)
    throw ArgError("invalid args `kind` for command `new`: unknown menu kind `" + kind_name +
                   "`, expected one of " + kind_list(~0U));
  // Left out options turn into a JSON null, so make_menu_node takes both cases the same way.
  const Json options = optional_arg<Json>(call, "options").value_or(Json());
  const std::optional<std::uint32_t> handler = optional_arg<std::uint32_t>(call, "handler");
  MenuState& state = menu_state(app);
  MenuNodePtr node = make_menu_node(*kind, options, factory(app, state, call, handler));
  // Registered once the node is complete, so a call that throws earlier leaves no resource for it.
  // remember then makes later answers use this same id.
  const ResourceId rid = resource_table(app).add(std::make_shared<MenuResource>(node));
  state.remember(node, rid);
  call.reply.resolve(Json::array({rid, node->id}));
}

void create_default(AppContext& app, Invocation& call) {
  MenuState& state = menu_state(app);
  // No handler is passed along, unlike in new_node.
  MenuNodePtr node = make_default_menu(factory(app, state, call), app.definition().identity.name);
  const ResourceId rid = resource_table(app).add(std::make_shared<MenuResource>(node));
  state.remember(node, rid);
  call.reply.resolve(Json::array({rid, node->id}));
}

// The common part of append, prepend and insert. Without a position items go to the end: in a menu
// of 3 that is position 3. All items are read before the menu is touched, so a bad one leaves it
// as it was.
void insert_at(AppContext& app, Invocation& call, MenuState& state, const MenuNodePtr& node,
               std::optional<std::size_t> position) {
  std::vector<MenuNodePtr> items =
      menu_items_from(arg<Json>(call, "items"), factory(app, state, call));
  insert_menu_items(*node, position.value_or(node->items.size()), items);
  items_changed(state, node.get());
  call.reply.resolve(Json());
}

void append(AppContext& app, Invocation& call, MenuState& state, const MenuNodePtr& node) {
  insert_at(app, call, state, node, std::nullopt);
}

void prepend(AppContext& app, Invocation& call, MenuState& state, const MenuNodePtr& node) {
  insert_at(app, call, state, node, 0);
}

void insert_items(AppContext& app, Invocation& call, MenuState& state, const MenuNodePtr& node) {
  const auto position = arg<std::uint64_t>(call, "position");
  insert_at(app, call, state, node, static_cast<std::size_t>(position));
}

// The item is named by reference, not by position. One that is not in this menu is an error, and
// the shown copies are then not rebuilt.
void remove_item(AppContext& app, Invocation& call, MenuState& state, const MenuNodePtr& node) {
  MenuNodePtr item = menu_node_from_ref(arg<Json>(call, "item"), factory(app, state, call), "item");
  if (!remove_menu_item(*node, *item))
    throw std::invalid_argument("item `" + item->id + "` is not in menu `" + node->id + "`");
  items_changed(state, node.get());
  call.reply.resolve(Json());
}

void remove_at(AppContext& app, Invocation& call, MenuState& state, const MenuNodePtr& node) {
  const auto position = arg<std::uint64_t>(call, "position");
  // A position past the end is no error: with 3 items, position 3 removes nothing and answers
  // null. The comparison is made on the 64-bit value, before it is narrowed for the call.
  MenuNodePtr removed = position < node->items.size()
                            ? remove_menu_item_at(*node, static_cast<std::size_t>(position))
                            : nullptr;
  if (removed) items_changed(state, node.get());
  call.reply.resolve(item_ref(app, state, removed));
}

void list_items(AppContext& app, Invocation& call, MenuState& state, const MenuNodePtr& node) {
  // Answering a reference gives a node a resource id if it has none, so listing a menu can add
  // entries to the resource table.
  Json out = Json::array();
  for (const MenuNodePtr& item : node->items) out.push_back(item_ref(app, state, item));
  call.reply.resolve(std::move(out));
}

void get_item(AppContext& app, Invocation& call, MenuState& state, const MenuNodePtr& node) {
  call.reply.resolve(item_ref(app, state, find_menu_item(*node, arg<std::string>(call, "id"))));
}

void get_text(AppContext&, Invocation& call, MenuState&, const MenuNodePtr& node) {
  call.reply.resolve(Json(node->text));
}

void set_text(AppContext&, Invocation& call, MenuState& state, const MenuNodePtr& node) {
  // The setters share this order. Reading the argument may throw, and then the node is unchanged;
  // the new value is stored next, the widgets follow, and the page is answered last.
  node->text = arg<std::string>(call, "text");
  node_changed(state, node.get());
  call.reply.resolve(Json());
}

void is_enabled(AppContext&, Invocation& call, MenuState&, const MenuNodePtr& node) {
  call.reply.resolve(Json(node->enabled));
}

void set_enabled(AppContext&, Invocation& call, MenuState& state, const MenuNodePtr& node) {
  node->enabled = arg<bool>(call, "enabled");
  node_changed(state, node.get());
  call.reply.resolve(Json());
}

void is_checked(AppContext&, Invocation& call, MenuState&, const MenuNodePtr& node) {
  call.reply.resolve(Json(node->checked));
}

void set_checked(AppContext&, Invocation& call, MenuState& state, const MenuNodePtr& node) {
  // apply sets the widgets with `syncing` on, so a change made by a page is not reported back as a
  // choice.
  node->checked = arg<bool>(call, "checked");
  node_changed(state, node.get());
  call.reply.resolve(Json());
}

// A null accelerator removes the shortcut.
void set_accelerator(AppContext&, Invocation& call, MenuState& state, const MenuNodePtr& node) {
  std::optional<std::string> text = optional_arg<std::string>(call, "accelerator");
  // Parsed in full before the node is changed, so a bad text keeps the old shortcut. The parser's
  // error is thrown again as an argument error that names the command.
  std::optional<Accelerator> accel;
  if (text) {
    try {
      accel = parse_accelerator(*text);
    } catch (const std::invalid_argument& e) {
      throw ArgError("invalid args `accelerator` for command `set_accelerator`: " +
                     std::string(e.what()));
    }
  }
  node->accelerator = std::move(accel);
  node_changed(state, node.get());
  call.reply.resolve(Json());
}

// `icon` is an image resource id; null removes the icon. The item keeps its own copy.
void set_icon(AppContext& app, Invocation& call, MenuState& state, const MenuNodePtr& node) {
  std::optional<std::uint32_t> rid = optional_arg<std::uint32_t>(call, "icon");
  node->icon = rid ? image_resource(app, *rid) : nullptr;
  node_changed(state, node.get());
  call.reply.resolve(Json());
}

WindowHandle& target_window(AppContext& app, const Invocation& call) {
  // Without a `window` argument the window that made the call is meant.
  return window_named(app, optional_arg<std::string>(call, "window").value_or(call.window));
}

void set_as_window_menu(AppContext& app, Invocation& call, MenuState& state,
                        const MenuNodePtr& node) {
  // An unknown window throws here, before any menu bar is replaced.
  WindowHandle& w = target_window(app, call);
  call.reply.resolve(item_ref(app, state, set_window_menu(state, node, w)));
}

// The application menu is the menu bar of every open window.
void set_as_app_menu(AppContext& app, Invocation& call, MenuState& state, const MenuNodePtr& node) {
  // The answer is the previous application menu. The bars replaced in the loop may have been set
  // for single windows, and what set_window_menu returns for them is dropped.
  MenuNodePtr previous = std::exchange(state.app_menu, node);
  for (const std::string& label : app.window_labels())
    if (WindowHandle* w = app.window(label); w && w->window) set_window_menu(state, node, *w);
  call.reply.resolve(item_ref(app, state, previous));
}

// These place a submenu in another system's global menu; there is none here.
void no_op(AppContext&, Invocation& call, MenuState&, const MenuNodePtr&) {
  call.reply.resolve(Json());
}

// Destroys the widget from the main loop instead of inside the signal now running. The callback's
// data is a reference on the heap, so the pointer stays valid even if the widget is destroyed
// earlier by other means; it is deleted when the idle source is removed.
void destroy_when_idle(GtkWidget* widget) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer data) -> gboolean {
        gtk_widget_destroy(static_cast<GObjectPtr<GtkWidget>*>(data)->get());
        return G_SOURCE_REMOVE;
      },
      new GObjectPtr<GtkWidget>(GObjectPtr<GtkWidget>::retain(widget)),
      +[](gpointer data) { delete static_cast<GObjectPtr<GtkWidget>*>(data); });
}

// Pops the menu up in a window: at `at` ({x, y}, logical pixels from the web view's top left
// corner), or at the pointer.
void popup_menu(AppContext& app, Invocation& call, MenuState& state, const MenuNodePtr& node) {
  WindowHandle& w = target_window(app, call);
  std::optional<Json> at = optional_arg<Json>(call, "at");
  std::optional<std::pair<double, double>> point;
  // `at` must be an object that has both x and y. This and the test for a shown window come before
  // any widget is made, so a refused call leaves nothing behind.
  if (at) {
    const Body at_body = *at;
    if (!at->is_object())
      throw ArgError("invalid args `at` for command `popup`: invalid type: " + describe_value(*at) +
                     ", expected a map with x and y");
    point = std::make_pair(arg<double>(call.command, at_body, "x"),
                           arg<double>(call.command, at_body, "y"));
  }
  if (!gtk_widget_get_mapped(GTK_WIDGET(w.window)))
    throw std::invalid_argument("window `" + w.label + "` is not shown");

  GtkWidget* menu = gtk_menu_new();
  // A group of its own, which is not added to the window as set_window_menu does with the group of
  // a bar.
  Host host{w.label, GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new())};
  gtk_menu_set_accel_group(GTK_MENU(menu), host.accel.get());
  fill(state, GTK_MENU_SHELL(menu), node, host);
  // Attached menus go with their window.
  gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(w.window), nullptr);
  // A closed pop-up is destroyed once the chosen item's activation, which follows the close,
  // has run.
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     destroy_when_idle(GTK_WIDGET(shell));
                   }),
                   nullptr);
  // The toolkit grabs the pointer and keyboard for a pop-up on behalf of the event that asked
  // for it; a page call is no input event, so a button press stands in for it.
  GtkWidget* anchor = w.webview ? GTK_WIDGET(w.webview) : GTK_WIDGET(w.window);
  GOwned<GdkEvent, gdk_event_free> trigger(gdk_event_new(GDK_BUTTON_PRESS));
  if (GdkWindow* surface = gtk_widget_get_window(anchor)) {
    // Freeing the event also drops a reference to its window, so the event needs one of its own.
    // Without it the surface would lose a reference that others rely on.
    trigger->button.window = GDK_WINDOW(g_object_ref(surface));
    trigger->button.time = gtk_get_current_event_time();
    trigger->button.button = 3;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(anchor));
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
      gdk_event_set_device(trigger.get(), pointer);
  }
  if (point) {
    // Moves the menu from the anchor's top left corner by whole pixels. The casts cut off
    // fractions, so x = 10.7 becomes 10.
    g_object_set(menu, "rect-anchor-dx", static_cast<int>(point->first), "rect-anchor-dy",
                 static_cast<int>(point->second), nullptr);
    gtk_menu_popup_at_widget(GTK_MENU(menu), anchor, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                             trigger.get());
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(menu), trigger.get());
  }
  // Answers once the menu has been asked to open, without waiting for a choice. The choice arrives
  // later through on_activate.
  call.reply.resolve(Json());
}

// Maps command names to functions. Those wrapped in on_node look up a node and pass only for the
// kinds given; "new" and "create_default" stand alone because they have no node yet.
constexpr Command kCommands[] = {
    {"append", on_node<append, kHolders>},
    {"create_default", create_default},
    {"get", on_node<get_item, kHolders>},
    {"insert", on_node<insert_items, kHolders>},
    {"is_checked", on_node<is_checked, kCheckOnly>},
    {"is_enabled", on_node<is_enabled, kSwitchable>},
    {"items", on_node<list_items, kHolders>},
    {"new", new_node},
    {"popup", on_node<popup_menu, kHolders>},
    {"prepend", on_node<prepend, kHolders>},
    {"remove", on_node<remove_item, kHolders>},
    {"remove_at", on_node<remove_at, kHolders>},
    {"set_accelerator", on_node<set_accelerator, kShortcuts>},
    {"set_as_app_menu", on_node<set_as_app_menu, kMenuOnly>},
    {"set_as_help_menu_for_nsapp", on_node<no_op, kSubmenuOnly>},
    {"set_as_window_menu", on_node<set_as_window_menu, kMenuOnly>},
    {"set_as_windows_menu_for_nsapp", on_node<no_op, kSubmenuOnly>},
    {"set_checked", on_node<set_checked, kCheckOnly>},
    {"set_enabled", on_node<set_enabled, kSwitchable>},
    {"set_icon", on_node<set_icon, kIconOnly>},
    {"set_text", on_node<set_text, kTexts>},
    {"text", on_node<get_text, kTexts>},
};

}  // namespace

std::unique_ptr<Facility> make_menu_facility() {
  // The facility is given just its name and table. The menu state belongs to the application and
  // is made by the first command that asks for it.
  return std::make_unique<TableFacility>("menu", kCommands);
}

}  // namespace pane::detail
