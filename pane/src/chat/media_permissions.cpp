/*
 * Turns a set of media kinds into a question, keeps the user's answers by origin and kind, and
 * matches a question to the frame that announced it. A request is a bit set: the question uses it
 * as a table index, while the answers are stored and looked up one bit at a time.
 */
#include "chat/media_permissions.hpp"

#include <array>

namespace pane {
namespace {

constexpr std::array<MediaKind, 3> kKinds = {MediaKind::Microphone, MediaKind::Camera,
                                             MediaKind::Screen};

// What each combination of kinds asks for, indexed by the request's bits.
constexpr std::array<std::string_view, 8> kPhrases = {
    "",
    "use your microphone",
    "use your camera",
    "use your camera and microphone",
    "share your screen",
    "share your screen and use your microphone",
    "share your screen and use your camera",
    "share your screen and use your camera and microphone",
};

}  // namespace

std::optional<std::string> media_question(std::string_view who, MediaRequest request) {
  // Three kinds give the values 0 to 7; a higher bit would index past the table.
  if (request.empty() || request.kinds >= kPhrases.size()) return std::nullopt;
  return "Allow " + std::string(who) + " to " + std::string(kPhrases[request.kinds]) + "?";
}

// A refusal wins over a missing answer, so the loop goes on after an unanswered kind. With the
// microphone unanswered and the camera refused, the result is false, not a new question.
std::optional<bool> MediaDecisions::decided(const std::string& origin, MediaRequest request) const {
  bool all_allowed = !request.empty();
  for (MediaKind kind : kKinds) {
    if (!request.has(kind)) continue;
    auto it = answers_.find({origin, kind});
    if (it == answers_.end()) {
      all_allowed = false;
    } else if (!it->second) {
      return false;
    }
  }
  if (all_allowed) return true;
  return std::nullopt;
}

std::string_view MediaDecisions::state(const std::string& origin, MediaKind kind) const {
  auto it = answers_.find({origin, kind});
  if (it == answers_.end()) return "prompt";
  return it->second ? "granted" : "denied";
}

void MediaDecisions::remember(const std::string& origin, MediaRequest request, bool allowed) {
  // A later answer overwrites the earlier one for the same origin and kind.
  for (MediaKind kind : kKinds)
    if (request.has(kind)) answers_[{origin, kind}] = allowed;
}

void MediaAskers::announce(std::string origin, MediaRequest request) {
  if (request.empty()) return;
  waiting_.emplace_back(std::move(origin), request);
  if (waiting_.size() > kLimit) waiting_.pop_front();
}

std::optional<std::string> MediaAskers::take(MediaRequest request) {
  const bool screen = request.has(MediaKind::Screen);
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    const MediaRequest announced = it->second;
    // Without the screen the bits must be equal: a microphone question does not take an
    // announcement of camera and microphone.
    if (screen ? announced.has(MediaKind::Screen) : announced.kinds == request.kinds) {
      std::string origin = std::move(it->first);
      waiting_.erase(it);
      return origin;
    }
  }
  return std::nullopt;
}

}  // namespace pane
