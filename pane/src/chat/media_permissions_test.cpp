/*
 * Checks the wording of questions, the memory of answers and the matching of questions to
 * announcements. The last two depend on state, so the steps in those tests build on each other and
 * cannot be reordered freely.
 */
#include "chat/media_permissions.hpp"

#include <gtest/gtest.h>

namespace pane {
namespace {

// The kinds as plain bits, so that a test can combine them with | into one request.
constexpr std::uint8_t kMic = static_cast<std::uint8_t>(MediaKind::Microphone);
constexpr std::uint8_t kCam = static_cast<std::uint8_t>(MediaKind::Camera);
constexpr std::uint8_t kScreen = static_cast<std::uint8_t>(MediaKind::Screen);

TEST(MediaQuestion, NamesWhoAndWhat) {
  // 0 asks for nothing and 8 is a bit outside the three kinds, so neither yields a question.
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

  // One answer to a combined request is stored for both kinds, so the camera and the screen can
  // each be looked up alone afterwards.
  d.remember(chat, {kCam | kScreen}, false);
  // The microphone is still allowed, but one refused kind refuses the whole request.
  EXPECT_EQ(d.decided(chat, {kMic | kCam}), false);
  EXPECT_EQ(d.decided(chat, {kScreen}), false);
  EXPECT_EQ(d.state(chat, MediaKind::Camera), "denied");
  EXPECT_EQ(d.decided(chat, {kMic}), true);
  // An empty request has no refused kind, yet it must not count as allowed.
  EXPECT_EQ(d.decided(chat, {0}), std::nullopt);
}

TEST(MediaAskers, EachQuestionTakesTheOldestMatchingAnnouncement) {
  const std::string chat = "https://vorix.tolvane.com", media = "https://media.tolvane.com";
  struct Step {
    std::uint8_t question;
    std::optional<std::string> asker;
  };
  MediaAskers askers;
  askers.announce(chat, {kMic});
  askers.announce(media, {kCam});
  askers.announce(media, {kMic});
  askers.announce(chat, {kScreen});
  askers.announce(chat, {0});  // asks for nothing: no announcement
  // A matched announcement is removed, so the order of the steps matters. The first microphone
  // question gets the chat, which announced before the media origin; the second gets the media
  // origin, and the third finds nothing.
  const Step steps[] = {
      {kCam, media},
      {kMic, chat},
      {kMic | kCam, std::nullopt},  // nobody announced both
      {kScreen | kMic, chat},       // the screen may bring sound
      {kScreen, std::nullopt},
      {kMic, media},
      {kMic, std::nullopt},  // each announcement answers one question
  };
  for (const Step& s : steps) EXPECT_EQ(askers.take({s.question}), s.asker) << int(s.question);
}

TEST(MediaAskers, KeepsOnlyTheNewest) {
  MediaAskers askers;
  // The <= makes 17 announcements, one over the limit, so a0 is dropped and a1 is the oldest left.
  for (std::size_t i = 0; i <= MediaAskers::kLimit; ++i)
    askers.announce("https://a" + std::to_string(i) + ".example", {kMic});
  EXPECT_EQ(askers.take({kMic}), "https://a1.example");
  askers.clear();
  EXPECT_EQ(askers.take({kMic}), std::nullopt);
}

}  // namespace
}  // namespace pane
