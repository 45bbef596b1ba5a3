/*
 * Runs the path functions over tables of inputs and expected texts. The first table puts each path
 * through the five single-path functions together, so their differing treatment of the same
 * slashes and dots is visible side by side. The others cover extension stripping, join and
 * resolve. Nothing is read from disk, and resolve gets its working directory as an argument, so
 * the paths need not exist.
 */
#include "platform/path_ops.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace pane::path {
namespace {

// Expected results are those of the JavaScript path helpers' slash-only variant, which is
// what pages calling the path facility are used to.

TEST(PathOps, SinglePathOperations) {
  // One path with what each function must return for it; basename is called without an extension
  // here.
  struct Case {
    const char* path;
    const char* basename;
    const char* dirname;
    const char* extname;
    const char* normalize;
    bool absolute;
  };
  // Only normalize collapses slashes. For "/a//b" dirname cuts at index 3, the slash next to "b",
  // and keeps "/a/", while normalize gives "/a/b". In "./a/../../b" the first ".." cancels "a" and
  // the second has nothing left to cancel, so it stays and gives "../b"; in "/../a" it vanishes at
  // the root. For "..a" the last dot is at index 1, so the extension is ".a". The accented names
  // show that multi-byte UTF-8 characters pass through whole.
  const Case cases[] = {
      {"", "", ".", "", ".", false},
      {"/", "", "/", "", "/", true},
      {"//", "", "/", "", "/", true},
      {"///", "", "/", "", "/", true},
      {"a", "a", ".", "", "a", false},
      {"a/", "a", ".", "", "a/", false},
      {"/a", "a", "/", "", "/a", true},
      {"/a/", "a", "/", "", "/a/", true},
      {"/a/b", "b", "/a", "", "/a/b", true},
      {"/a/b/", "b", "/a", "", "/a/b/", true},
      {"/a//b", "b", "/a/", "", "/a/b", true},
      {"//a", "a", "//", "", "/a", true},
      {"//a/b", "b", "//a", "", "/a/b", true},
      {"a/b", "b", "a", "", "a/b", false},
      {"a/b/c", "c", "a/b", "", "a/b/c", false},
      {"./a", "a", ".", "", "a", false},
      {"../a", "a", "..", "", "../a", false},
      {"a/.", ".", "a", "", "a", false},
      {"/a/b/..", "..", "/a/b", "", "/a", true},
      {"..", "..", ".", "", "..", false},
      {".", ".", ".", "", ".", false},
      {"...", "...", ".", ".", "...", false},
      {"a.", "a.", ".", ".", "a.", false},
      {".a", ".a", ".", "", ".a", false},
      {"..a", "..a", ".", ".a", "..a", false},
      {"a.b.c", "a.b.c", ".", ".c", "a.b.c", false},
      {".a.b", ".a.b", ".", ".b", ".a.b", false},
      {"a/b.c/", "b.c", "a", ".c", "a/b.c/", false},
      {"a/.profile", ".profile", "a", "", "a/.profile", false},
      {"a/..", "..", "a", "", ".", false},
      {"a/...", "...", "a", ".", "a/...", false},
      {"a.b/c", "c", "a.b", "", "a.b/c", false},
      {"/x/y.tar.gz", "y.tar.gz", "/x", ".gz", "/x/y.tar.gz", true},
      {"a/b.", "b.", "a", ".", "a/b.", false},
      {"x//", "x", ".", "", "x/", false},
      {"a/b/../", "..", "a/b", "", "a/", false},
      {"./", ".", ".", "", "./", false},
      {"../", "..", ".", "", "../", false},
      {"/..", "..", "/", "", "/", true},
      {"/../a", "a", "/..", "", "/a", true},
      {"a/./b", "b", "a/.", "", "a/b", false},
      {"a//b//", "b", "a/", "", "a/b/", false},
      {"./a/../../b", "b", "./a/../..", "", "../b", false},
      {"../a/../..", "..", "../a/..", "", "../..", false},
      {"/a/./b/../../..", "..", "/a/./b/../..", "", "/", true},
      {"a/b/../../../c", "c", "a/b/../../..", "", "../c", false},
      {"a/.../b", "b", "a/...", "", "a/.../b", false},
      {"/./", ".", "/", "", "/", true},
      {"..//..", "..", "../", "", "../..", false},
      {" a/b c.d ", "b c.d ", " a", ".d ", " a/b c.d ", false},
      {"é/ü.tä", "ü.tä", "é", ".tä", "é/ü.tä", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("path \"") + c.path + "\"");
    EXPECT_EQ(basename(c.path), c.basename);
    EXPECT_EQ(dirname(c.path), c.dirname);
    EXPECT_EQ(extname(c.path), c.extname);
    EXPECT_EQ(normalize(c.path), c.normalize);
    EXPECT_EQ(is_absolute(c.path), c.absolute);
  }
}

TEST(PathOps, BasenameStripsAMatchingExtension) {
  struct Case {
    const char* path;
    // No extension and an empty one both leave the segment uncut.
    std::optional<std::string_view> ext;
    const char* result;
  };
  // The extension is plain text, so "js" without its dot leaves "b.". An extension equal to the
  // whole path gives "", as with "b.js", but one equal only to the last segment is not cut, so
  // "a/b.js" keeps "b.js". For "/aaa/b" the extension "a/b" is longer than the segment "b" and
  // cannot match, although the path ends with it. Backslashes are ordinary characters.
  const Case cases[] = {
      {"", std::nullopt, ""},
      {"/", std::nullopt, ""},
      {"//", std::nullopt, ""},
      {"a", std::nullopt, "a"},
      {"/a", std::nullopt, "a"},
      {"/a/b", std::nullopt, "b"},
      {"/a/b/", std::nullopt, "b"},
      {"/a/b//", std::nullopt, "b"},
      {"a/b.js", ".js", "b"},
      {"a/b.js", "js", "b."},
      {"a/b.js", "b.js", "b.js"},
      {"b.js", "b.js", ""},
      {".js", ".js", ""},
      {"a/.js", ".js", ".js"},
      {"/a/b.js/", ".js", "b"},
      {"a/b.js", "x", "b.js"},
      {"a/b.js", "", "b.js"},
      {"a/b", "a/b", ""},
      {"/a/bc", "a/bc", "bc"},
      {"/aaa/b", "a/b", "b"},
      {"file.tar.gz", ".gz", "file.tar"},
      {"file.tar.gz", ".tar.gz", "file"},
      {"dir/", std::nullopt, "dir"},
      {"été.txt", ".txt", "été"},
      {"a\\b", std::nullopt, "a\\b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " ext " + std::string(c.ext.value_or("(none)")));
    EXPECT_EQ(basename(c.path, c.ext), c.result);
  }
}

TEST(PathOps, JoinSkipsEmptyPartsAndNormalizes) {
  struct Case {
    std::vector<std::string> parts;
    const char* result;
  };
  // A later part with a leading slash does not start over, unlike in resolve: "a" and "/b" become
  // "a//b" and then "a/b". Empty parts add no slash, so a list of nothing but empty parts gives
  // "." and not "/". A trailing slash survives from the last non-empty part: "a/" and "/b/" become
  // "a///b/" and then "a/b/".
  const Case cases[] = {
      {{}, "."},
      {{""}, "."},
      {{"", ""}, "."},
      {{"a"}, "a"},
      {{"a", "b"}, "a/b"},
      {{"/a", "b"}, "/a/b"},
      {{"a", "/b"}, "a/b"},
      {{"a/", "/b/"}, "a/b/"},
      {{"", "a", "", "b"}, "a/b"},
      {{"/", "a"}, "/a"},
      {{"a", ".."}, "."},
      {{"a", "..", ".."}, ".."},
      {{"..", "a"}, "../a"},
      {{"/", "..", ".."}, "/"},
      {{"a", "b/"}, "a/b/"},
      {{".", "."}, "."},
      {{"/a/b", "../c", "./d"}, "/a/c/d"},
  };
  for (const auto& c : cases) {
    // The parts are printed as a list, so a failure shows where empty ones stood.
    SCOPED_TRACE(testing::PrintToString(c.parts));
    EXPECT_EQ(join(c.parts), c.result);
  }
}

// The working directory acts as one more part in front of the list, reached only while no part
// further right is absolute.
TEST(PathOps, ResolveWorksFromTheRightAndFallsBackOnTheWorkingDirectory) {
  struct Case {
    std::vector<std::string> parts;
    const char* cwd;
    const char* result;
  };
  // With "a", "/b", "c" the text grows from "c/" to "/b/c/" and stops there, so neither "a" nor
  // the working directory is used. A relative working directory gives a relative result: two ".."
  // parts on "rel/dir" cancel both names and leave ".", whereas on "/home/u" they leave "/".
  // Trailing slashes are lost, as "a", "b/" shows.
  const Case cases[] = {
      {{}, "/home/u", "/home/u"},
      {{}, "/", "/"},
      {{}, "rel/dir", "rel/dir"},
      {{""}, "/home/u", "/home/u"},
      {{""}, "/", "/"},
      {{""}, "rel/dir", "rel/dir"},
      {{"a"}, "/home/u", "/home/u/a"},
      {{"a"}, "/", "/a"},
      {{"a"}, "rel/dir", "rel/dir/a"},
      {{"/a"}, "/home/u", "/a"},
      {{"/a"}, "/", "/a"},
      {{"/a"}, "rel/dir", "/a"},
      {{"/a", "b"}, "/home/u", "/a/b"},
      {{"/a", "b"}, "/", "/a/b"},
      {{"/a", "b"}, "rel/dir", "/a/b"},
      {{"/a", "/b"}, "/home/u", "/b"},
      {{"/a", "/b"}, "/", "/b"},
      {{"/a", "/b"}, "rel/dir", "/b"},
      {{"a", "/b", "c"}, "/home/u", "/b/c"},
      {{"a", "/b", "c"}, "/", "/b/c"},
      {{"a", "/b", "c"}, "rel/dir", "/b/c"},
      {{"/a/b/", "../c/"}, "/home/u", "/a/c"},
      {{"/a/b/", "../c/"}, "/", "/a/c"},
      {{"/a/b/", "../c/"}, "rel/dir", "/a/c"},
      {{"..", ".."}, "/home/u", "/"},
      {{"..", ".."}, "/", "/"},
      {{"..", ".."}, "rel/dir", "."},
      {{"/x", "..", ".."}, "/home/u", "/"},
      {{"/x", "..", ".."}, "/", "/"},
      {{"/x", "..", ".."}, "rel/dir", "/"},
      {{"a/", "", ""}, "/home/u", "/home/u/a"},
      {{"a/", "", ""}, "/", "/a"},
      {{"a/", "", ""}, "rel/dir", "rel/dir/a"},
      {{"./"}, "/home/u", "/home/u"},
      {{"./"}, "/", "/"},
      {{"./"}, "rel/dir", "rel/dir"},
      {{"/"}, "/home/u", "/"},
      {{"/"}, "/", "/"},
      {{"/"}, "rel/dir", "/"},
      {{"a", "b/"}, "/home/u", "/home/u/a/b"},
      {{"a", "b/"}, "/", "/a/b"},
      {{"a", "b/"}, "rel/dir", "rel/dir/a/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.parts) + " in " + c.cwd);
    EXPECT_EQ(resolve(c.parts, c.cwd), c.result);
  }
}

}  // namespace
}  // namespace pane::path
