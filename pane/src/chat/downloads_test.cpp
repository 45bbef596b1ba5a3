/*
 * The text and arithmetic helpers are checked with plain values, while place_download runs on real
 * files in a temporary folder, because its result depends on which names are already taken. The
 * queue is driven through one sequence of push, next and done, where each expectation depends on
 * the calls before it.
 */
#include "chat/downloads.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <tuple>

namespace pane {
namespace {

namespace fs = std::filesystem;

TEST(Progress, LineAndTenths) {
  // Sizes as the desktop writes them, with a no-break space before a unit prefix.
  EXPECT_EQ(progress_text("a.bin", 1000000, 4200000), "a.bin \u2014 1.0\u00a0MB of 4.2\u00a0MB");
  // A length of -1 and one of 0 both count as unknown, so the line ends after the received size.
  EXPECT_EQ(progress_text("a.bin", 512, -1), "a.bin \u2014 512 bytes");
  EXPECT_EQ(progress_text("a.bin", 0, 0), "a.bin \u2014 0 bytes");
  // Tenths round down, so 99 of 100 gives 9 and 10 appears only once everything has arrived. In
  // the last row ten times the received count would not fit in 64 bits. Both numbers are shifted
  // right by four bits first, and the result is still 9.
  const std::tuple<std::uint64_t, std::int64_t, std::optional<int>> cases[] = {
      {0, 100, 0},
      {9, 100, 0},
      {10, 100, 1},
      {99, 100, 9},
      {100, 100, 10},
      {250, 100, 10},
      {5, -1, std::nullopt},
      {5, 0, std::nullopt},
      {std::uint64_t{1} << 40, std::int64_t{1} << 41, 5},
      {(std::uint64_t{1} << 62) - 1, std::int64_t{1} << 62, 9},
  };
  for (const auto& [received, announced, want] : cases)
    EXPECT_EQ(progress_tenths(received, announced), want) << received << "/" << announced;
}

TEST(CleanFileName, OneSafeName) {
  // The folder part goes first, then control characters, then dots and spaces at both ends.
  // "../../.bashrc" is cut to ".bashrc" and then to "bashrc", while ".." loses everything and gets
  // the fallback name.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"C:\\Users\\x\\evil.exe", "evil.exe"},
      {"line\nbreak\t.txt", "linebreak.txt"},
      {"  .hidden  ", "hidden"},
      {"name. . ", "name"},
      {"..", "download"},
      {"", "download"},
      {"\x01\x02", "download"},
      {"Grüße.txt", "Grüße.txt"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(clean_file_name(in), want) << in;
}

TEST(CleanFileName, LongNamesKeepTheirExtension) {
  // The input has 304 bytes. The four of ".pdf" are kept and the stem is cut to 251, which makes
  // 255.
  const std::string name = clean_file_name(std::string(300, 'a') + ".pdf");
  EXPECT_EQ(name.size(), 255u);
  EXPECT_TRUE(name.ends_with("a.pdf"));
  // A multi-byte character is never cut in half.
  std::string wide;
  // Each "ü" takes two bytes, so the limit of 255 falls inside a character and the cut moves back
  // to 254. An odd size would mean half a character was left.
  for (int i = 0; i < 200; ++i) wide += "ü";
  const std::string cut = clean_file_name(wide);
  EXPECT_LE(cut.size(), 255u);
  EXPECT_EQ(cut.size() % 2, 0u);
}

// The number goes before the last dot, or before ".tar" when that precedes it. A dot in first
// place starts no extension, so ".profile" counts as all stem.
TEST(NumberedName, BeforeTheExtension) {
  EXPECT_EQ(numbered_name("report.pdf", 2), "report (2).pdf");
  EXPECT_EQ(numbered_name("archive.tar.gz", 3), "archive (3).tar.gz");
  EXPECT_EQ(numbered_name("README", 2), "README (2)");
  EXPECT_EQ(numbered_name(".profile", 2), ".profile (2)");
}

TEST(PartialTemplate, HiddenBesideTheFile) {
  EXPECT_EQ(partial_template("report.pdf"), ".report.pdf.XXXXXX.part");
  // The leading dot and ".XXXXXX.part" take 13 bytes, so a name of 255 bytes is cut to 242 to stay
  // within the limit.
  EXPECT_LE(partial_template(std::string(255, 'a')).size(), 255u);
}

TEST(ReceivedAll, ChecksAnnouncedLengths) {
  struct Case {
    std::int64_t announced;
    std::uint64_t received;
    bool encoded;
    bool all;
  };
  const Case cases[] = {
      {1000, 1000, false, true}, {1000, 100, false, false}, {1000, 0, false, false},
      {-1, 5, false, true},      {0, 0, false, true},       {1000, 100, true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(received_all(c.announced, c.received, c.encoded), c.all)
        << c.announced << " " << c.received;
}

// Gives each test a new folder and deletes it afterwards, so a file from one test cannot occupy a
// name in another.
class PlaceDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name into its argument, so this must be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/pane-place-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the path is returned.
    std::ofstream(dir_ / name) << text;
    return (dir_ / name).string();
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

TEST_F(PlaceDownload, TakesTheName) {
  const std::string partial = write(".a.txt.123456.part", "new");
  EXPECT_EQ(place_download(partial, (dir_ / "a.txt").string(), false), (dir_ / "a.txt").string());
  EXPECT_EQ(read(dir_ / "a.txt"), "new");
  EXPECT_FALSE(fs::exists(partial));
}

TEST_F(PlaceDownload, ReplacesOnlyWhenConfirmed) {
  write("a.txt", "old");
  write("a (2).txt", "older");
  std::string partial = write(".p1.part", "new");
  // "a.txt" and "a (2).txt" both exist, so the third candidate is the first free one.
  EXPECT_EQ(place_download(partial, (dir_ / "a.txt").string(), false),
            (dir_ / "a (3).txt").string());
  EXPECT_EQ(read(dir_ / "a.txt"), "old");
  EXPECT_EQ(read(dir_ / "a (2).txt"), "older");
  EXPECT_EQ(read(dir_ / "a (3).txt"), "new");

  partial = write(".p2.part", "newer");
  EXPECT_EQ(place_download(partial, (dir_ / "a.txt").string(), true), (dir_ / "a.txt").string());
  EXPECT_EQ(read(dir_ / "a.txt"), "newer");
  EXPECT_FALSE(fs::exists(partial));
}

TEST_F(PlaceDownload, FailureLeavesThePartialForTheCaller) {
  const std::string partial = write(".p.part", "data");
  // The missing folder is an error other than a taken name, so no numbered names are tried.
  EXPECT_EQ(place_download(partial, (dir_ / "missing" / "a.txt").string(), false), std::nullopt);
  EXPECT_TRUE(fs::exists(partial));
}

TEST(DownloadQueue, OneDialogAtATimeAndABound) {
  DownloadQueue<int> queue(2);
  EXPECT_EQ(queue.next(), std::nullopt);
  EXPECT_TRUE(queue.push(1));
  EXPECT_TRUE(queue.push(2));
  EXPECT_FALSE(queue.push(3));  // full: refused
  EXPECT_EQ(queue.next(), 1);
  EXPECT_TRUE(queue.busy());
  EXPECT_EQ(queue.next(), std::nullopt);  // the first is still being asked about
  // The limit counts waiting items only. Item 1 has left the queue for the dialog, so there is
  // room for 3 although 1 is not done.
  EXPECT_TRUE(queue.push(3));
  queue.done();
  EXPECT_EQ(queue.next(), 2);
  queue.done();
  EXPECT_EQ(queue.next(), 3);
  queue.done();
  // Asking an empty queue does not mark it busy; otherwise later downloads would wait for a done()
  // that never comes.
  EXPECT_EQ(queue.next(), std::nullopt);
  EXPECT_FALSE(queue.busy());
}

}  // namespace
}  // namespace pane
