#pragma once

// Native objects that pages hold by number: images, menus and their items. A page gets a
// resource id when an object is made and frees it with `resources|close`; everything else
// refers to the object by that id.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pane/facility.hpp"

namespace pane::detail {

using ResourceId = std::uint32_t;

class Resource {
 public:
  virtual ~Resource() = default;
  // How the object is named in messages: "Image", "Menu", "Check", ...
  virtual std::string_view kind() const = 0;
};

// An unknown id, or an id of another kind than the command works on.
class ResourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ResourceTable {
 public:
  // Ids start at 1 and are not reused within a run, so a stale id never reaches a newer
  // object.
  ResourceId add(std::shared_ptr<Resource> resource);
  // The object, or null.
  std::shared_ptr<Resource> find(ResourceId id) const;
  // The object; throws ResourceError when the id is unknown.
  std::shared_ptr<Resource> get(ResourceId id) const;
  // The object as T; throws ResourceError when the id is unknown or of another kind.
  template <class T>
  std::shared_ptr<T> get_as(ResourceId id, std::string_view expected_kind) const {
    std::shared_ptr<Resource> found = get(id);
    auto typed = std::dynamic_pointer_cast<T>(found);
    if (!typed) throw ResourceError(wrong_kind_message(id, found->kind(), expected_kind));
    return typed;
  }
  // Drops the table's reference; throws ResourceError when the id is unknown.
  void close(ResourceId id);
  std::size_t size() const;

  static std::string unknown_message(ResourceId id);
  static std::string wrong_kind_message(ResourceId id, std::string_view kind,
                                        std::string_view expected);

 private:
  mutable std::mutex lock_;
  std::map<ResourceId, std::shared_ptr<Resource>> objects_;
  ResourceId next_ = 1;
};

// The application's table, made on first use.
ResourceTable& resource_table(AppContext& app);

// `resources`: close {rid}.
std::unique_ptr<Facility> make_resources_facility();

}  // namespace pane::detail
