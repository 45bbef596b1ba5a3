#include "chat/download_starter.hpp"

#include <gtest/gtest.h>

namespace pane {
namespace {

TEST(StartedByTrusted, OnlyTheTrustedPagesOwnDocumentsStartDownloads) {
  WebFeatures features;
  features.trusted_origins = {"https://chat.example"};
  features.trust_own_pages = false;
  const PageTrust trust(features, "");
  struct Case {
    DownloadRequest request;
    bool allowed;
    const char* what;
  };
  // The two full referrers: a page of the chat and a document in a foreign frame. Rows that leave
  // the referrer empty must be judged by the remaining parts.
  const std::string_view chat = "https://chat.example/room", frame = "https://ads.example/f";
  // Rows without fetch headers cover links with `download`, data URLs and blobs. A blob names its
  // origin in its URL, so the ads blob is refused even with the chat as referrer. A data URL names
  // none, so there the referrer decides.
  const Case cases[] = {
      {{"https://chat.example/file", chat, "document", "same-origin"}, true, "top navigation"},
      {{"https://cdn.example/file", "https://chat.example/", "document", "cross-site"},
       true,
       "top navigation to another host"},
      {{"https://chat.example/file", "", "document", "same-origin"}, true, "no referrer"},
      {{"https://chat.example/file", "", "document", "none"}, true, "the shell's own load"},
      {{"https://chat.example/file", chat, "iframe", "same-origin"},
       true,
       "hidden frame the chat points at its file"},
      {{"https://chat.example/file", "", "", ""}, true, "the shell's link download"},
      {{"https://chat.example/file", chat, "", ""}, true, "chat link with download"},
      {{"data:text/plain,x", chat, "", ""}, true, "chat data link"},
      {{"blob:https://chat.example/6f1c", "", "", ""}, true, "chat blob"},
      {{"https://ads.example/attach", frame, "iframe", "same-origin"},
       false,
       "foreign frame navigates itself"},
      {{"https://ads.example/attach", "", "iframe", "same-origin"},
       false,
       "foreign frame without referrer"},
      {{"https://chat.example/file", frame, "iframe", "cross-site"},
       false,
       "foreign frame to a chat file"},
      {{"https://chat.example/file", "", "iframe", "same-site"},
       false,
       "same-site foreign frame to a chat file"},
      {{"https://cdn.example/file", chat, "iframe", "cross-site"},
       false,
       "chat frame to another host"},
      {{"https://ads.example/attach", frame, "document", "same-origin"},
       false,
       "foreign frame navigates the top"},
      {{"https://ads.example/attach", "", "document", "same-origin"},
       false,
       "foreign frame navigates the top without referrer"},
      {{"https://chat.example/file", "", "document", "cross-site"},
       false,
       "cross-site top navigation without referrer"},
      {{"https://ads.example/attach", frame, "", ""}, false, "foreign link with download"},
      {{"https://ads.example/attach", "", "", ""}, false, "foreign link without referrer"},
      {{"data:text/plain,x", "", "", ""}, false, "data link without referrer"},
      {{"blob:https://ads.example/6f1c", chat, "", ""}, false, "foreign blob"},
      {{"blob:null/6f1c", "", "", ""}, false, "opaque blob"},
  };
  // All rows share this assertion, so c.what is what tells a failing row from the others.
  for (const Case& c : cases) EXPECT_EQ(started_by_trusted(c.request, trust), c.allowed) << c.what;
}

}  // namespace
}  // namespace pane
