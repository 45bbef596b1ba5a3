/*
 * Turns the JSON options and references a page sends into a tree of menu nodes, and edits,
 * searches and labels such trees. make_menu_node builds one node and passes nested items to
 * menu_items_from, which comes back to make_menu_node for each options object or looks up an
 * existing node for a reference. Nodes are held by shared pointers, so one node can sit in several
 * menus and a change to it shows in all of them. Insertion through insert_menu_items keeps the
 * trees free of cycles, and the recursive searches depend on that. Bad arguments end in ArgError,
 * refused tree changes in std::invalid_argument.
 */
#include "facilities/menu_model.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "pane/args.hpp"

namespace pane::detail {
namespace {

// Read in both directions, by menu_kind_name and menu_kind_from_name, so a new MenuKind needs a
// row here. Without one, its name reads as "MenuItem" and pages cannot name it.
constexpr std::array<std::pair<MenuKind, std::string_view>, 6> kKindNames = {{
    {MenuKind::Menu, "Menu"},
    {MenuKind::MenuItem, "MenuItem"},
    {MenuKind::Predefined, "Predefined"},
    {MenuKind::Submenu, "Submenu"},
    {MenuKind::Check, "Check"},
    {MenuKind::Icon, "Icon"},
}};

using P = PredefinedItem;
// Lookups compare the item or name field, so row order matters only for the list in error messages
// and for the first row, which predefined_info falls back to. A new PredefinedItem needs a row and
// a larger array size.
constexpr std::array<PredefinedInfo, 18> kPredefined = {{
    {P::Separator, "Separator", "", "", true},
    {P::Copy, "Copy", "Copy", "Ctrl+C", true},
    {P::Cut, "Cut", "Cut", "Ctrl+X", true},
    {P::Paste, "Paste", "Paste", "Ctrl+V", true},
    {P::SelectAll, "SelectAll", "Select All", "Ctrl+A", true},
    {P::Undo, "Undo", "Undo", "Ctrl+Z", true},
    {P::Redo, "Redo", "Redo", "Ctrl+Shift+Z", true},
    {P::Minimize, "Minimize", "Minimize", "", true},
    {P::Maximize, "Maximize", "Maximize", "", true},
    {P::Fullscreen, "Fullscreen", "Fullscreen", "F11", true},
    {P::Hide, "Hide", "Hide", "", false},
    {P::HideOthers, "HideOthers", "Hide Others", "", false},
    {P::ShowAll, "ShowAll", "Show All", "", false},
    {P::CloseWindow, "CloseWindow", "Close Window", "Ctrl+W", true},
    {P::Quit, "Quit", "Quit", "Ctrl+Q", true},
    {P::About, "About", "About", "", true},
    {P::Services, "Services", "Services", "", false},
    {P::BringAllToFront, "BringAllToFront", "Bring All to Front", "", false},
}};

// Marked noreturn so that callers such as accelerator_option may end in a call to it without
// returning a value.
[[noreturn]] void fail(std::string_view command, std::string_view key, const std::string& why) {
  throw ArgError("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                 "`: " + why);
}

// Gives nullopt for anything but an unsigned integer that fits ResourceId. The range test comes
// before the cast, because a larger number would otherwise wrap round to some other resource's id.
std::optional<ResourceId> as_rid(const Json& v) {
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > std::numeric_limits<ResourceId>::max())
    return std::nullopt;
  return static_cast<ResourceId>(v.get<std::uint64_t>());
}

// The parser reports bad text as std::invalid_argument; it is turned into an ArgError here so that
// the page learns which argument and command were at fault.
std::optional<Accelerator> accelerator_option(const MenuFactory& f, const Body& body) {
  std::optional<std::string> text = optional_arg<std::string>(f.command, body, "accelerator");
  if (!text) return std::nullopt;
  try {
    return parse_accelerator(*text);
  } catch (const std::invalid_argument& e) {
    fail(f.command, "accelerator", e.what());
  }
}

// Null when the option is absent. The returned pointer shares ownership, so the image lives at
// least as long as the node that stores it.
std::shared_ptr<const ImageResource> icon_option(const MenuFactory& f, const Body& body,
                                                 std::string_view key) {
  std::optional<std::uint32_t> rid = optional_arg<std::uint32_t>(f.command, body, key);
  if (!rid) return nullptr;
  return f.resources.get_as<ImageResource>(*rid, ImageResource::kKind);
}

// Null gives empty metadata, and anything else must be an object. The text fields are filled from
// a table of pointers to members, so adding one means a new AboutMetadata member, a new row and a
// larger array size.
AboutMetadata about_metadata(const MenuFactory& f, const Json& value) {
  AboutMetadata about;
  if (value.is_null()) return about;
  if (!value.is_object())
    fail(f.command, "item", "invalid type: " + describe_value(value) + ", expected a map");
  const Body body = value;
  struct Field {
    std::string_view key;
    std::optional<std::string> AboutMetadata::*member;
  };
  static constexpr std::array<Field, 9> kFields = {{
      {"name", &AboutMetadata::name},
      {"version", &AboutMetadata::version},
      {"shortVersion", &AboutMetadata::short_version},
      {"comments", &AboutMetadata::comments},
      {"copyright", &AboutMetadata::copyright},
      {"license", &AboutMetadata::license},
      {"website", &AboutMetadata::website},
      {"websiteLabel", &AboutMetadata::website_label},
      {"credits", &AboutMetadata::credits},
  }};
  for (const Field& field : kFields)
    about.*field.member = optional_arg<std::string>(f.command, body, field.key);
  about.authors = optional_arg<std::vector<std::string>>(f.command, body, "authors")
                      .value_or(std::vector<std::string>{});
  about.icon = icon_option(f, body, "icon");
  return about;
}

std::string predefined_names() {
  std::string out;
  for (const PredefinedInfo& info : kPredefined) {
    if (!out.empty()) out += ", ";
    out += info.name;
  }
  return out;
}

// "Copy", or {"About": metadata-or-null}.
void predefined_option(const MenuFactory& f, const Body& body, MenuNode& node) {
  const Json value = arg<Json>(f.command, body, "item");
  std::string name;
  // Stays null for the plain string form, which is how "About" is told from {"About": null}.
  // Otherwise it points into `value`, which must therefore outlive it.
  const Json* about = nullptr;
  if (value.is_string()) {
    name = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1) {
    name = value.begin().key();
    about = &value.begin().value();
  } else {
    fail(f.command, "item",
         "invalid type: " + describe_value(value) + ", expected a predefined item name");
  }
  std::optional<PredefinedItem> item = predefined_from_name(name);
  if (!item)
    fail(f.command, "item",
         "unknown predefined item `" + name + "`, expected one of " + predefined_names());
  // Tests the form, not the content: {"Copy": null} is refused as well, although it carries no
  // metadata.
  if (about != nullptr && *item != PredefinedItem::About)
    fail(f.command, "item", "only About takes metadata");
  node.predefined = *item;
  // Every About node gets an `about` value. The plain string form passes a null Json, for which
  // about_metadata returns empty metadata.
  if (*item == PredefinedItem::About) node.about = about_metadata(f, about ? *about : Json());
  const PredefinedInfo& info = predefined_info(*item);
  // The page may replace the label, but the shortcut below comes from the table alone; an
  // "accelerator" option is not read for predefined items.
  node.text = optional_arg<std::string>(f.command, body, "text").value_or(std::string(info.text));
  if (!info.accelerator.empty()) node.accelerator = parse_accelerator(info.accelerator);
}

// An explicit "kind" wins. Otherwise the presence of a key decides, not its value, and the first
// match counts: {"text": "Bold", "checked": false} is a Check, and an object with both "items" and
// "icon" is a Submenu.
MenuKind inferred_kind(const MenuFactory& f, const Json& options) {
  if (auto it = options.find("kind"); it != options.end()) {
    if (!it->is_string())
      fail(f.command, "kind", "invalid type: " + describe_value(*it) + ", expected a menu kind");
    std::optional<MenuKind> kind = menu_kind_from_name(it->get<std::string>());
    if (!kind) fail(f.command, "kind", "unknown menu kind `" + it->get<std::string>() + "`");
    return *kind;
  }
  if (options.contains("item")) return MenuKind::Predefined;
  if (options.contains("items")) return MenuKind::Submenu;
  if (options.contains("checked")) return MenuKind::Check;
  if (options.contains("icon")) return MenuKind::Icon;
  return MenuKind::MenuItem;
}

void check_can_hold(const MenuNode& menu, const MenuNode& item) {
  if (!menu.has_items())
    throw std::invalid_argument("a " + std::string(menu_kind_name(menu.kind)) + " holds no items");
  if (item.kind == MenuKind::Menu)
    throw std::invalid_argument("a Menu cannot be an item of another menu; use a Submenu");
  // Looks for the menu inside the item, not the reverse. If A holds B, putting A into B finds B
  // below A and throws. Such a cycle would make menu_contains and find_menu_item recurse without
  // end and keep the shared nodes from being freed.
  if (menu_contains(item, menu))
    throw std::invalid_argument("submenu `" + item.id + "` cannot be put inside itself");
}

}  // namespace

std::string_view menu_kind_name(MenuKind kind) {
  for (const auto& [k, name] : kKindNames)
    if (k == kind) return name;
  return "MenuItem";
}

std::optional<MenuKind> menu_kind_from_name(std::string_view name) {
  for (const auto& [k, n] : kKindNames)
    if (n == name) return k;
  return std::nullopt;
}

const PredefinedInfo& predefined_info(PredefinedItem item) {
  for (const PredefinedInfo& info : kPredefined)
    if (info.item == item) return info;
  // Reached only for a value that has no row in the table.
  return kPredefined.front();
}

std::optional<PredefinedItem> predefined_from_name(std::string_view name) {
  for (const PredefinedInfo& info : kPredefined)
    if (info.name == name) return info.item;
  return std::nullopt;
}

MenuNodePtr make_menu_node(MenuKind kind, const Json& options, const MenuFactory& f) {
  if (!options.is_null() && !options.is_object())
    fail(f.command, "options", "invalid type: " + describe_value(options) + ", expected a map");
  const Body body = options.is_null() ? Json::object() : options;
  auto node = std::make_shared<MenuNode>();
  node->kind = kind;
  node->id = optional_arg<std::string>(f.command, body, "id").value_or(std::string());
  // An empty id counts as a missing one, so the node gets a generated id in both cases.
  if (node->id.empty()) node->id = f.next_id();
  // Nested items made from options get the same callback, since they use the same factory. Items
  // given by reference keep the one they were made with.
  node->handler = f.handler;
  node->handler_webview = f.webview;
  node->handler_page = f.page;

  // The cases fall through from the most specific kind to the shared fields. A Check reads
  // "checked", then its shortcut, then text and enabled; a Submenu enters at the last step and so
  // takes no shortcut. Menu and Predefined leave early, so "enabled" is not read for them.
  switch (kind) {
    case MenuKind::Menu:
      break;
    case MenuKind::Predefined:
      predefined_option(f, body, *node);
      break;
    case MenuKind::Check:
      node->checked = optional_arg<bool>(f.command, body, "checked").value_or(false);
      [[fallthrough]];
    case MenuKind::MenuItem:
    case MenuKind::Icon:
      node->accelerator = accelerator_option(f, body);
      if (kind == MenuKind::Icon) node->icon = icon_option(f, body, "icon");
      [[fallthrough]];
    case MenuKind::Submenu:
      node->text = arg<std::string>(f.command, body, "text");
      node->enabled = optional_arg<bool>(f.command, body, "enabled").value_or(true);
      break;
  }
  if (node->has_items()) {
    const Json* items = nullptr;
    // `items` points into `body`, not to the short-lived reference `o`, so it is still valid after
    // this statement.
    if (const Json& o = std::get<Json>(body); o.contains("items")) items = &o.at("items");
    if (items != nullptr) {
      std::vector<MenuNodePtr> children = menu_items_from(*items, f);
      // Going through the checked insert means that a nested object with "kind": "Menu" is refused
      // here too.
      insert_menu_items(*node, 0, children);
    }
  }
  return node;
}

// Returns the existing node itself, not a copy. An array that is not a two-element pair ending in
// a string is tried as a bare id, fails in as_rid and is reported as an invalid type.
MenuNodePtr menu_node_from_ref(const Json& ref, const MenuFactory& f, std::string_view key) {
  std::optional<ResourceId> rid;
  std::optional<std::string> kind_name;
  if (ref.is_array() && ref.size() == 2 && ref[1].is_string()) {
    rid = as_rid(ref[0]);
    kind_name = ref[1].get<std::string>();
  } else {
    rid = as_rid(ref);
  }
  if (!rid)
    fail(f.command, key,
         "invalid type: " + describe_value(ref) + ", expected a resource id or [rid, kind]");
  auto resource = f.resources.get_as<MenuResource>(*rid, "menu item");
  if (kind_name) {
    std::optional<MenuKind> kind = menu_kind_from_name(*kind_name);
    if (!kind) fail(f.command, key, "unknown menu kind `" + *kind_name + "`");
    // A kind named in the reference must match the node: [7, "Submenu"] throws a ResourceError
    // when resource 7 is a Check.
    if (*kind != resource->node->kind)
      throw ResourceError(
          ResourceTable::wrong_kind_message(*rid, resource->kind(), menu_kind_name(*kind)));
  }
  return resource->node;
}

std::vector<MenuNodePtr> menu_items_from(const Json& value, const MenuFactory& f) {
  auto one = [&](const Json& v) -> MenuNodePtr {
    if (v.is_object()) return make_menu_node(inferred_kind(f, v), v, f);
    return menu_node_from_ref(v, f);
  };
  std::vector<MenuNodePtr> out;
  if (value.is_null()) return out;
  // A pair such as [7, "Check"] is one reference, while [7, 8] is a list of two ids. Without this
  // test the pair would be read as a list and fail on its string.
  const bool single_ref =
      value.is_array() && value.size() == 2 && value[0].is_number() && value[1].is_string();
  if (value.is_array() && !single_ref) {
    for (const Json& v : value) out.push_back(one(v));
  } else {
    out.push_back(one(value));
  }
  return out;
}

// A position equal to the current size appends: with two items, 2 is accepted and 3 throws.
void insert_menu_items(MenuNode& menu, std::size_t position, std::span<const MenuNodePtr> items) {
  if (position > menu.items.size())
    throw std::invalid_argument("position " + std::to_string(position) +
                                " is past the end of menu `" + menu.id + "`, which holds " +
                                std::to_string(menu.items.size()) + " items");
  // All items are checked before any is inserted, so a refused item leaves the menu unchanged.
  for (const MenuNodePtr& item : items) check_can_hold(menu, *item);
  menu.items.insert(menu.items.begin() + static_cast<std::ptrdiff_t>(position), items.begin(),
                    items.end());
}

// Matches by address, not by id, so another node with an equal id is left alone.
bool remove_menu_item(MenuNode& menu, const MenuNode& item) {
  auto it = std::find_if(menu.items.begin(), menu.items.end(),
                         [&](const MenuNodePtr& p) { return p.get() == &item; });
  if (it == menu.items.end()) return false;
  menu.items.erase(it);
  return true;
}

MenuNodePtr remove_menu_item_at(MenuNode& menu, std::size_t position) {
  if (position >= menu.items.size()) return nullptr;
  // Takes a share of the node before the erase, which might otherwise destroy the last owner.
  MenuNodePtr item = menu.items[position];
  menu.items.erase(menu.items.begin() + static_cast<std::ptrdiff_t>(position));
  return item;
}

// Tests each item before its children, and finishes its subtree before the next sibling, so with
// duplicate ids the first in that order wins. The menu's own id is not tested.
MenuNodePtr find_menu_item(const MenuNode& menu, std::string_view id) {
  for (const MenuNodePtr& item : menu.items) {
    if (item->id == id) return item;
    if (MenuNodePtr below = find_menu_item(*item, id)) return below;
  }
  return nullptr;
}

bool menu_contains(const MenuNode& tree, const MenuNode& node) {
  if (&tree == &node) return true;
  return std::any_of(tree.items.begin(), tree.items.end(),
                     [&](const MenuNodePtr& item) { return menu_contains(*item, node); });
}

// A lone "&" at the very end has no letter to mark and stays as it is: "Save && Quit_now&" becomes
// "Save & Quit__now&".
std::string mnemonic_label(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      } else {
        out += i + 1 < text.size() ? '_' : '&';
      }
    } else if (c == '_') {
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

// Builds the tree from the same options a page could send, so the nodes get generated ids and the
// factory's callback like any others. Each call to `predefined` makes a new node, so the two
// CloseWindow items are separate, with an id each.
MenuNodePtr make_default_menu(const MenuFactory& f, std::string_view app_name) {
  auto predefined = [&](std::string_view name) {
    return make_menu_node(MenuKind::Predefined, Json{{"item", std::string(name)}}, f);
  };
  auto submenu = [&](std::string_view text, std::vector<MenuNodePtr> items) {
    MenuNodePtr node = make_menu_node(MenuKind::Submenu, Json{{"text", std::string(text)}}, f);
    insert_menu_items(*node, 0, items);
    return node;
  };
  MenuNodePtr about = make_menu_node(
      MenuKind::Predefined,
      Json{{"item", Json{{"About", Json::object()}}}, {"text", "&About " + std::string(app_name)}},
      f);
  MenuNodePtr menu = make_menu_node(MenuKind::Menu, Json(), f);
  // The top entries are Submenus because insert_menu_items refuses a Menu inside another menu.
  std::vector<MenuNodePtr> top = {
      submenu("&File", {predefined("CloseWindow"), predefined("Quit")}),
      submenu("&Edit", {predefined("Undo"), predefined("Redo"), predefined("Separator"),
                        predefined("Cut"), predefined("Copy"), predefined("Paste"),
                        predefined("Separator"), predefined("SelectAll")}),
      submenu("&View", {predefined("Fullscreen")}),
      submenu("&Window", {predefined("Minimize"), predefined("Maximize"), predefined("Separator"),
                          predefined("CloseWindow")}),
      submenu("&Help", {about}),
  };
  insert_menu_items(*menu, 0, top);
  return menu;
}

}  // namespace pane::detail
