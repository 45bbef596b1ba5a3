/*
 * Checks the asset table against files compressed by the fixture: expansion at sizes around the
 * buffer limits, exact path matching, rejection of damaged streams, the order of content hashes,
 * and use from several threads. Content comes from two generators, one giving highly repetitive
 * text and one giving noise, so that the compressed side and the expanded side of the decoder loop
 * are each made to cross its buffers.
 */
#include "pane/assets.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "assets/asset_fixture.hpp"

namespace {

using pane::fixture::brotli;
using pane::fixture::FixtureTable;

std::string as_string(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Cuts the last repetition to reach the exact size, possibly inside the multi-byte ellipsis, so
// the result counts as bytes rather than valid text.
std::string repeated(std::size_t size) {
  std::string s;
  while (s.size() < size) s += "<p class=\"load\">Loading…</p>\n";
  s.resize(size);
  return s;
}

// The fixed seed gives the same bytes on each run, so a failure can be repeated.
std::string noise(std::size_t size) {
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(byte(gen));
  return s;
}

// One expansion: the original size in bytes, whether the content repeats or is noise, and the
// Brotli quality to compress it with.
struct ExpandCase {
  std::size_t size;
  bool compressible;
  int quality;
};

class AssetExpansion : public ::testing::TestWithParam<ExpandCase> {};

// Sizes around the 4096-byte buffers and well past them, in streams of both kinds.
TEST_P(AssetExpansion, GivesBackTheOriginalBytes) {
  const ExpandCase c = GetParam();
  const std::string content = c.compressible ? repeated(c.size) : noise(c.size);
  FixtureTable fixture;
  fixture.raw("/file", brotli(content, c.quality));
  auto got = fixture.table().get("/file");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->size(), content.size());
  // Compared outside EXPECT_EQ so that a mismatch does not print up to 200001 bytes; the size
  // check above gives the useful detail.
  EXPECT_TRUE(as_string(*got) == content);
}

// Repetitive content shrinks to little input that fills the output buffer many times: 3 * 4096 + 1
// bytes need at least four rounds. Noise hardly shrinks, so 65536 bytes of it also force repeated
// input refills.
INSTANTIATE_TEST_SUITE_P(
    Sizes, AssetExpansion,
    ::testing::Values(ExpandCase{0, true, 11}, ExpandCase{1, true, 11}, ExpandCase{4095, true, 11},
                      ExpandCase{4096, true, 11}, ExpandCase{4097, true, 11},
                      ExpandCase{3 * 4096 + 1, true, 5}, ExpandCase{200000, true, 11},
                      ExpandCase{4095, false, 11}, ExpandCase{4097, false, 1},
                      ExpandCase{65536, false, 11}, ExpandCase{200001, false, 0}));

// No normalising takes place: case, doubled or trailing slashes, dot segments and a missing
// leading slash each make a different path. Both contains and get must agree on it.
TEST(AssetTable, PathsCompareByteForByte) {
  FixtureTable fixture{{"/index.html", "start"}, {"/assets/a.svg", "<svg/>"}};
  const pane::AssetTable t = fixture.table();
  struct Case {
    const char* path;
    bool present;
  };
  const Case cases[] = {
      {"/index.html", true},
      {"/assets/a.svg", true},
      {"index.html", false},
      {"/INDEX.HTML", false},
      {"/index.html/", false},
      {"//index.html", false},
      {"/assets//a.svg", false},
      {"/assets/./a.svg", false},
      {"/x/../index.html", false},
      {"", false},
      {"/", false},
      {"/index.htm", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(t.contains(c.path), c.present);
    EXPECT_EQ(t.get(c.path).has_value(), c.present);
  }
  EXPECT_EQ(as_string(*t.get("/assets/a.svg")), "<svg/>");
}

// Damaged entries are still listed, so contains stays true while get gives nothing, and an intact
// neighbour is unaffected.
TEST(AssetTable, CorruptContentCountsAsMissing) {
  std::vector<std::uint8_t> valid = brotli(repeated(10000));
  std::vector<std::uint8_t> truncated(
      valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(valid.size() / 2));
  std::vector<std::uint8_t> trailing = valid;
  // A single extra byte after a complete stream is enough to have the whole asset refused.
  trailing.push_back(0x00);
  std::vector<std::uint8_t> garbage;
  for (char c : noise(300)) garbage.push_back(static_cast<std::uint8_t>(c));
  garbage[0] = 0xFF;  // not a valid window-size header

  FixtureTable fixture{{"/fine.txt", "still fine"}};
  fixture.raw("/truncated", truncated).raw("/trailing", trailing).raw("/garbage", garbage);
  // Zero compressed bytes are not an empty file: even empty content has a stream of its own, as
  // the size 0 case above shows. Here the decoder asks for input that does not exist.
  fixture.raw("/empty", {});
  const pane::AssetTable t = fixture.table();
  for (const char* path : {"/truncated", "/trailing", "/garbage", "/empty"}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(t.contains(path));
    EXPECT_FALSE(t.get(path).has_value());
  }
  EXPECT_EQ(as_string(*t.get("/fine.txt")), "still fine");
}

TEST(AssetTable, CspHashesListScriptsThenThePagesOwn) {
  const std::string_view scripts[] = {"'sha256-a'", "'sha256-b'"};
  const std::string_view index_inline[] = {"'sha256-i'"};
  const std::string_view other_inline[] = {"'sha256-o1'", "'sha256-o2'"};
  const pane::InlineHashes inline_hashes[] = {{"/index.html", index_inline},
                                              {"/other.html", other_inline}};
  pane::AssetTable with_inline({}, scripts, inline_hashes);
  // A default-constructed table must answer with an empty list.
  pane::AssetTable without_any;

  struct Case {
    const pane::AssetTable* table;
    const char* page;
    std::vector<std::string> expected;
  };
  // An unknown page still gets the shared script hashes, only without inline ones.
  const Case cases[] = {
      {&with_inline, "/index.html", {"'sha256-a'", "'sha256-b'", "'sha256-i'"}},
      {&with_inline, "/other.html", {"'sha256-a'", "'sha256-b'", "'sha256-o1'", "'sha256-o2'"}},
      {&with_inline, "/none.html", {"'sha256-a'", "'sha256-b'"}},
      {&without_any, "/index.html", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(c.table->csp_hashes(c.page), c.expected);
  }
}

// Nothing is shared between expansions: threads reading one asset all see it whole.
TEST(AssetTable, ConcurrentExpansionsUseTheirOwnBuffers) {
  const std::string big = repeated(50000);
  FixtureTable fixture{{"/big.txt", big}, {"/small.txt", "small"}};
  // One counter for each thread, so that no two threads write the same element and no lock is
  // needed.
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < mismatches.size(); ++i) {
    threads.emplace_back([&, i] {
      for (std::size_t round = 0; round < 20; ++round) {
        // Adding the thread's index makes neighbours read different files in the same round: in
        // round 0 thread 0 takes the small file and thread 1 the big one, then they swap.
        const char* path = (round + i) % 2 ? "/big.txt" : "/small.txt";
        auto got = fixture.table().get(path);
        const std::string& want = (round + i) % 2 ? big : std::string("small");
        if (!got || as_string(*got) != want) ++mismatches[i];
      }
    });
  }
  // The counters may be read only after all threads have ended.
  for (auto& t : threads) t.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
