/*
 * Records how the process was started, from /proc/self and the environment, and keeps bodies by
 * channel number until they are taken, under one lock that the queue methods hold while they touch
 * the map.
 */
#include "pane/state.hpp"

#include <glib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "runtime/gobject_ptr.hpp"

namespace pane {

EnvironmentRecord EnvironmentRecord::capture() {
  EnvironmentRecord record;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  // Arguments end in NUL: "app\0--x\0" gives "app" (0 to 3) and "--x" (4 to 7), then start is 8,
  // the size, and the loop ends. Empty arguments are kept.
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    record.args.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (const char* v = std::getenv("APPIMAGE")) record.appimage = v;
  if (const char* v = std::getenv("APPDIR")) record.appdir = v;
  detail::GChars exe(g_file_read_link("/proc/self/exe", nullptr));
  if (exe) record.executable = exe.get();
  return record;
}

void ChannelQueue::put(std::uint32_t channel, Bytes body) {
  std::lock_guard guard(lock_);
  // A second put for the same channel replaces a body not yet taken.
  bodies_[channel] = std::move(body);
}

std::optional<Bytes> ChannelQueue::take(std::uint32_t channel) {
  std::lock_guard guard(lock_);
  auto it = bodies_.find(channel);
  if (it == bodies_.end()) return std::nullopt;
  Bytes body = std::move(it->second);
  bodies_.erase(it);
  return body;
}

std::size_t ChannelQueue::size() const {
  std::lock_guard guard(lock_);
  return bodies_.size();
}

}  // namespace pane
