#pragma once

// Camera, microphone and screen: what a page asks for, the question put to the user, and the
// answers remembered for the rest of the run, per origin and kind.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pane {

enum class MediaKind : std::uint8_t { Microphone = 1, Camera = 2, Screen = 4 };

// A set of kinds, as bits of MediaKind.
struct MediaRequest {
  std::uint8_t kinds = 0;
  bool has(MediaKind k) const { return (kinds & static_cast<std::uint8_t>(k)) != 0; }
  bool empty() const { return kinds == 0; }
};

// "Allow vorix.tolvane.com to use your microphone?"; nothing for an empty request.
std::optional<std::string> media_question(std::string_view who, MediaRequest request);

class MediaDecisions {
 public:
  // Allowed when every kind asked for was allowed, refused when any was refused, nothing
  // when the user still has to be asked.
  std::optional<bool> decided(const std::string& origin, MediaRequest request) const;
  // The state the page's permission query sees for one kind: "granted", "denied", "prompt".
  std::string_view state(const std::string& origin, MediaKind kind) const;
  void remember(const std::string& origin, MediaRequest request, bool allowed);

 private:
  std::map<std::pair<std::string, MediaKind>, bool> answers_;
};

// The frames that said they are about to ask, oldest first: the engine's question does not
// name the frame it comes from, so each question takes the announcement that matches it.
class MediaAskers {
 public:
  static constexpr std::size_t kLimit = 16;

  // The oldest announcements go once more than kLimit wait.
  void announce(std::string origin, MediaRequest request);
  // The origin of the oldest announcement of the same kinds (a screen question takes any one
  // of the screen, which may bring sound); nothing when no frame announced it.
  std::optional<std::string> take(MediaRequest request);
  void clear() { waiting_.clear(); }

 private:
  std::deque<std::pair<std::string, MediaRequest>> waiting_;
};

}  // namespace pane
