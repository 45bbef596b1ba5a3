/*
 * Hands a page the data queued under a channel number, through a facility whose single command is
 * `fetch`.
 */
#include <string>

#include "facilities/command_table.hpp"
#include "runtime/core_facilities.hpp"

namespace pane::detail {
namespace {

void fetch(AppContext& app, Invocation& call) {
  const Json* body = std::get_if<Json>(&call.body);
  // The order matters: a raw byte body or a non-object is turned away before the key is read, and
  // the range check keeps the cast below from dropping bits.
  if (body == nullptr || !body->is_object() || !body->contains("channel") ||
      !(*body)["channel"].is_number_unsigned() ||
      (*body)["channel"].get<std::uint64_t>() > UINT32_MAX) {
    call.reply.reject(
        "invalid args `channel` for command `fetch`: expected a channel number (u32)");
    return;
  }
  auto channel = static_cast<std::uint32_t>((*body)["channel"].get<std::uint64_t>());
  auto queue = app.state().get<ChannelQueue>();
  // A missing queue and an empty channel both give nullopt, so the page gets the same rejection.
  auto data = queue ? queue->take(channel) : std::nullopt;
  if (!data) {
    call.reply.reject("no data queued on channel " + std::to_string(channel));
    return;
  }
  call.reply.resolve(std::move(*data));
}

constexpr Command kCommands[] = {{"fetch", fetch}};

}  // namespace

std::unique_ptr<Facility> make_channel_facility() {
  return std::make_unique<TableFacility>(kChannelFacility, kCommands);
}

}  // namespace pane::detail
