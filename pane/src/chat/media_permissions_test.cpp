#include "chat/media_permissions.hpp"

#include <gtest/gtest.h>

namespace pane {
namespace {

constexpr std::uint8_t kMic = static_cast<std::uint8_t>(MediaKind::Microphone);
constexpr std::uint8_t kCam = static_cast<std::uint8_t>(MediaKind::Camera);
constexpr std::uint8_t kScreen = static_cast<std::uint8_t>(MediaKind::Screen);

TEST(MediaQuestion, NamesWhoAndWhat) {
  const std::pair<std::uint8_t, std::optional<std::string>> cases[] = {
      {kMic, "Allow vorix.tolvane.com to use your microphone?"},
      {kCam, "Allow vorix.tolvane.com to use your camera?"},
      {kMic | kCam, "Allow vorix.tolvane.com to use your camera and microphone?"},
      {kScreen, "Allow vorix.tolvane.com to share your screen?"},
      {kScreen | kMic, "Allow vorix.tolvane.com to share your screen and use your microphone?"},
      {0, std::nullopt},
      {8, std::nullopt},
  };
  for (const auto& [kinds, want] : cases)
    EXPECT_EQ(media_question("vorix.tolvane.com", MediaRequest{kinds}), want) << int(kinds);
}

TEST(MediaDecisions, RememberedPerOriginAndKind) {
  MediaDecisions d;
  const std::string chat = "https://vorix.tolvane.com";
  EXPECT_EQ(d.decided(chat, {kMic}), std::nullopt);
  EXPECT_EQ(d.state(chat, MediaKind::Microphone), "prompt");

  d.remember(chat, {kMic}, true);
  EXPECT_EQ(d.decided(chat, {kMic}), true);
  EXPECT_EQ(d.state(chat, MediaKind::Microphone), "granted");
  // The camera was never asked about, so camera and microphone together still need a question.
  EXPECT_EQ(d.decided(chat, {kMic | kCam}), std::nullopt);
  // Another origin has its own answers.
  EXPECT_EQ(d.decided("https://other.example", {kMic}), std::nullopt);

  d.remember(chat, {kCam | kScreen}, false);
  EXPECT_EQ(d.decided(chat, {kMic | kCam}), false);
  EXPECT_EQ(d.decided(chat, {kScreen}), false);
  EXPECT_EQ(d.state(chat, MediaKind::Camera), "denied");
  EXPECT_EQ(d.decided(chat, {kMic}), true);
  EXPECT_EQ(d.decided(chat, {0}), std::nullopt);
}

}  // namespace
}  // namespace pane
