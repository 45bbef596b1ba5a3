#pragma once

// Menus as pages build them: a tree of nodes, each a resource of its own. Nothing here knows
// the toolkit; menu.cpp shows the trees as menu bars and pop-up menus.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/accelerator.hpp"
#include "facilities/image.hpp"
#include "facilities/resources.hpp"
#include "pane/json.hpp"

namespace pane::detail {

enum class MenuKind { Menu, MenuItem, Predefined, Submenu, Check, Icon };

std::string_view menu_kind_name(MenuKind kind);
std::optional<MenuKind> menu_kind_from_name(std::string_view name);

// Items whose job the system defines. Some exist for other systems only; they are kept in the
// tree but not shown here.
enum class PredefinedItem {
  Separator,
  Copy,
  Cut,
  Paste,
  SelectAll,
  Undo,
  Redo,
  Minimize,
  Maximize,
  Fullscreen,
  Hide,
  HideOthers,
  ShowAll,
  CloseWindow,
  Quit,
  About,
  Services,
  BringAllToFront,
};

struct PredefinedInfo {
  PredefinedItem item;
  std::string_view name;         // as pages write it
  std::string_view text;         // default label
  std::string_view accelerator;  // default shortcut, may be empty
  bool shown = true;             // false: other systems only
};

const PredefinedInfo& predefined_info(PredefinedItem item);
std::optional<PredefinedItem> predefined_from_name(std::string_view name);

struct AboutMetadata {
  std::optional<std::string> name, version, short_version, comments, copyright, license, website,
      website_label, credits;
  std::vector<std::string> authors;
  std::shared_ptr<const ImageResource> icon;
};

struct MenuNode {
  MenuKind kind = MenuKind::MenuItem;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::shared_ptr<const ImageResource> icon;
  PredefinedItem predefined = PredefinedItem::Separator;
  std::optional<AboutMetadata> about;
  std::vector<std::shared_ptr<MenuNode>> items;  // Menu and Submenu only
  // Where an activation is delivered: a callback of the page that made the item.
  std::optional<std::uint32_t> handler;
  std::string handler_webview;
  std::uint64_t handler_page = 0;  // the page the callback belongs to (page_of)

  bool has_items() const { return kind == MenuKind::Menu || kind == MenuKind::Submenu; }
};

using MenuNodePtr = std::shared_ptr<MenuNode>;

// One node as a resource. Several resources may refer to one node.
struct MenuResource : Resource {
  explicit MenuResource(MenuNodePtr n) : node(std::move(n)) {}
  MenuNodePtr node;
  std::string_view kind() const override { return menu_kind_name(node->kind); }
};

// What making nodes from a page's options needs.
struct MenuFactory {
  std::string_view command;  // for argument errors
  ResourceTable& resources;
  std::function<std::string()> next_id;  // ids for nodes the page leaves unnamed
  std::optional<std::uint32_t> handler;
  std::string webview;
  std::uint64_t page = 0;
};

// A node of `kind` from its options (null: all defaults). Nested items given as options are
// made with the same factory. Throws ArgError, ResourceError or std::invalid_argument.
MenuNodePtr make_menu_node(MenuKind kind, const Json& options, const MenuFactory& factory);

// Items to add: one reference or options object, or a list of them. A reference is a
// resource id or [rid, kind].
std::vector<MenuNodePtr> menu_items_from(const Json& value, const MenuFactory& factory);

// The node of a reference; throws when it is not a menu node or its kind is not the one named.
// `key` names the argument in errors.
MenuNodePtr menu_node_from_ref(const Json& ref, const MenuFactory& factory,
                               std::string_view key = "items");

// Tree changes. Throw std::invalid_argument when the change would break the tree: items in a
// node that holds none, a Menu inside another menu, a submenu inside itself, a position past
// the end.
void insert_menu_items(MenuNode& menu, std::size_t position, std::span<const MenuNodePtr> items);
// Removes the first occurrence; false when the item is not a direct item of the menu.
bool remove_menu_item(MenuNode& menu, const MenuNode& item);
// The removed item, or null when the position is past the end.
MenuNodePtr remove_menu_item_at(MenuNode& menu, std::size_t position);
// Depth-first search below `menu` for an item with this id.
MenuNodePtr find_menu_item(const MenuNode& menu, std::string_view id);
// Whether `node` is `tree` or lies anywhere below it.
bool menu_contains(const MenuNode& tree, const MenuNode& node);

// The toolkit's mnemonic form of a label: "&File" -> "_File", "&&" -> "&", "_" -> "__".
std::string mnemonic_label(std::string_view text);

// The menu a page gets when it asks for the default one: File, Edit, View, Window.
MenuNodePtr make_default_menu(const MenuFactory& factory, std::string_view app_name);

}  // namespace pane::detail
