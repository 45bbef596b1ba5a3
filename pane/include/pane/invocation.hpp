#pragma once

// One page call as native code sees it, and the one-shot channel that answers it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "pane/access.hpp"
#include "pane/json.hpp"

namespace pane {

using Bytes = std::vector<std::uint8_t>;

// A call's arguments: a JSON value (normally an object) or a raw byte payload.
using Body = std::variant<Json, Bytes>;

// A reply value: JSON, or raw bytes the page receives as an ArrayBuffer.
using ReplyValue = std::variant<Json, Bytes>;

// Answers a page call exactly once. Later answers are ignored; a reply that is dropped
// unanswered rejects the call, so a page never waits forever.
class Reply {
 public:
  using Sink = std::function<void(bool ok, ReplyValue value)>;

  Reply() = default;
  explicit Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&&) noexcept = default;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() = default;

  void resolve(ReplyValue value) const { send(true, std::move(value)); }
  void reject(std::string message) const { send(false, Json(std::move(message))); }
  bool answered() const { return !state_ || !state_->sink; }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    ~State() {
      if (sink) sink(false, Json("the command returned without an answer"));
    }
    Sink sink;
  };
  void send(bool ok, ReplyValue value) const {
    if (!state_ || !state_->sink) return;
    Sink sink = std::move(state_->sink);
    state_->sink = nullptr;
    sink(ok, std::move(value));
  }
  std::shared_ptr<State> state_;
};

// The document a call came from: its frame in the calling web view and which of that frame's
// documents it was. Scripts sent back to it reach that document and no other.
struct FrameRef {
  std::uint64_t frame = 0;
  std::uint32_t document = 0;
  bool operator==(const FrameRef&) const = default;
};

struct Invocation {
  std::string key;      // the command key exactly as the page sent it
  std::string command;  // the command name: the key itself, or the part after '|'
  Body body = Json::object();
  std::string window;               // label of the calling window
  std::string webview;              // label of the calling web view
  FrameRef frame;                   // the calling document
  std::vector<GrantRecord> grants;  // the records that admitted the call
  Reply reply;
};

// The program's handler for bare command names: takes the call over and answers it (true), or
// leaves it untouched (false).
using CommandHandler = std::function<bool(Invocation&)>;

}  // namespace pane
