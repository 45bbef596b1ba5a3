/*
 * Keeps native objects under numeric ids and lets pages release them with the close command.
 * Ownership is shared: find and get hand out a shared_ptr, so an object in use survives close
 * until its last holder lets go. One lock guards both the map and the id counter. The table itself
 * lives in the application's state, where resource_table finds or makes it.
 */
#include "facilities/resources.hpp"

#include "facilities/command_table.hpp"
#include "pane/args.hpp"

namespace pane::detail {

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard guard(lock_);
  // The counter is 0 only after id 4294967295 has been given out and the increment has wrapped.
  // From then on add throws, as going on would repeat old ids.
  if (next_ == 0) throw ResourceError("no resource ids are left in this run");
  ResourceId id = next_++;
  objects_.emplace(id, std::move(resource));
  return id;
}

std::shared_ptr<Resource> ResourceTable::find(ResourceId id) const {
  std::lock_guard guard(lock_);
  auto it = objects_.find(id);
  return it == objects_.end() ? nullptr : it->second;
}

std::shared_ptr<Resource> ResourceTable::get(ResourceId id) const {
  // The lock is not recursive and find takes it, so it must not be held here.
  std::shared_ptr<Resource> found = find(id);
  if (!found) throw ResourceError(unknown_message(id));
  return found;
}

void ResourceTable::close(ResourceId id) {
  // Declared outside the block so that it outlives the guard. A resource whose destructor uses
  // this table would otherwise block on the lock.
  std::shared_ptr<Resource> dropped;  // released outside the lock
  {
    std::lock_guard guard(lock_);
    auto it = objects_.find(id);
    if (it == objects_.end()) throw ResourceError(unknown_message(id));
    dropped = std::move(it->second);
    objects_.erase(it);
  }
}

std::size_t ResourceTable::size() const {
  std::lock_guard guard(lock_);
  return objects_.size();
}

std::string ResourceTable::unknown_message(ResourceId id) {
  return "no resource with id " + std::to_string(id);
}

namespace {

std::string with_article(std::string_view noun) {
  // Goes by the first letter alone: Image becomes an Image, Menu becomes a Menu. An empty noun
  // gets a.
  const bool vowel =
      !noun.empty() && std::string_view("AEIOUaeiou").find(noun[0]) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(noun);
}

}  // namespace

std::string ResourceTable::wrong_kind_message(ResourceId id, std::string_view kind,
                                              std::string_view expected) {
  return "resource " + std::to_string(id) + " is " + with_article(kind) + ", not " +
         with_article(expected);
}

ResourceTable& resource_table(AppContext& app) { return *app.state().get_or_make<ResourceTable>(); }

namespace {

void close(AppContext& app, Invocation& call) {
  // An unknown id throws here, before the reply is resolved.
  resource_table(app).close(arg<std::uint32_t>(call, "rid"));
  call.reply.resolve(Json());
}

constexpr Command kCommands[] = {{"close", close}};

}  // namespace

std::unique_ptr<Facility> make_resources_facility() {
  class Resources : public TableFacility {
   public:
    Resources() : TableFacility("resources", kCommands) {}
    void setup(AppContext& app, const Json&) override { resource_table(app); }
  };
  return std::make_unique<Resources>();
}

}  // namespace pane::detail
