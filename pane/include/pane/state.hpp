#pragma once

// Shared state registered at start-up, one object per kind, looked up by kind.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "pane/invocation.hpp"

namespace pane {

// What the process was started with, recorded once; later uses read this, not the live
// environment.
struct EnvironmentRecord {
  std::vector<std::string> args;          // program name first
  std::optional<std::string> appimage;    // raw bytes of APPIMAGE
  std::optional<std::string> appdir;      // raw bytes of APPDIR
  std::optional<std::string> executable;  // resolved path of the running program

  // Reads the process's arguments, executable and bundle variables once.
  static EnvironmentRecord capture();
};

// Scopes granted at run time; this framework grants none, so it stays empty.
struct ScopeSet {
  std::vector<std::string> allowed_paths;
};

// Reply bodies waiting to be fetched by a page, keyed by channel number.
class ChannelQueue {
 public:
  void put(std::uint32_t channel, Bytes body);
  std::optional<Bytes> take(std::uint32_t channel);
  std::size_t size() const;

 private:
  mutable std::mutex lock_;
  std::map<std::uint32_t, Bytes> bodies_;
};

class StateStore {
 public:
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard guard(lock_);
    objects_.emplace(std::type_index(typeid(T)), std::move(value));
  }
  // The registered object of this kind, or null.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard guard(lock_);
    auto it = objects_.find(std::type_index(typeid(T)));
    return it == objects_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }
  // The registered object of this kind, made and registered first when there is none.
  template <class T>
  std::shared_ptr<T> get_or_make() {
    std::lock_guard guard(lock_);
    std::shared_ptr<void>& slot = objects_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return std::static_pointer_cast<T>(slot);
  }

 private:
  mutable std::mutex lock_;
  std::map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace pane
