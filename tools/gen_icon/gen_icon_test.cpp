// The generator as the build runs it, and the committed icon files it and the bundle use.

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "icon_pixels.hpp"
#include "pane/definition.hpp"

namespace pane::icon_gen {
// Generated from icons/32x32.png by pane_add_icon_pixels.
const pane::WindowIcon& shipped_window_icon();
}  // namespace pane::icon_gen

namespace pane::icon_gen {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Red, green, blue. The green channel is 255, which expect_mark relies on to read a blend's share
// directly from that channel.
constexpr std::uint8_t kGreen[3] = {0x3c, 0xff, 0x9b};

// A file that cannot be opened is reported here but still comes back, empty, so the readers below
// check the size before they index.
Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Big-endian, as PNG and ICNS store numbers: 00 00 01 00 gives 256. Each byte that is shifted is
// widened to unsigned first, since shifting a promoted int by 24 could reach the sign bit. The
// caller must make sure four bytes exist at the position.
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
// Little-endian, as ICO stores numbers: 20 00 gives 32. le32 joins two of these, low half first.
std::uint32_t le16(const Bytes& b, std::size_t at) { return b[at] | std::uint32_t{b[at + 1]} << 8; }
std::uint32_t le32(const Bytes& b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

// What the PNG header states, read from the bytes rather than through a decoder.
struct Ihdr {
  // The zeros are what a file without a signature yields, and they then fail the size comparisons
  // in expect_rgba_png.
  std::uint32_t width = 0, height = 0;
  int bit_depth = 0, colour_type = 0, interlace = 0;
};

// The 33 bytes are the 8-byte signature plus the whole first chunk: 4 for its length, 4 for its
// type, 13 of data and 4 of checksum. The data therefore starts at 16 with the width, and every
// index read below lies inside the checked size.
Ihdr read_ihdr(const Bytes& png) {
  static const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Ihdr h;
  if (png.size() < 33 || !std::equal(signature.begin(), signature.end(), png.begin())) {
    ADD_FAILURE() << "no PNG signature";
    return h;
  }
  EXPECT_EQ(be32(png, 8), 13u) << "IHDR length";
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR") << "first chunk";
  h.width = be32(png, 16);
  h.height = be32(png, 20);
  h.bit_depth = png[24];
  h.colour_type = png[25];
  h.interlace = png[28];
  return h;
}

// 8-bit RGBA (colour type 6), not interlaced, of the stated size.
void expect_rgba_png(const Bytes& png, std::uint32_t side) {
  const Ihdr h = read_ihdr(png);
  EXPECT_EQ(h.width, side);
  EXPECT_EQ(h.height, side);
  EXPECT_EQ(h.bit_depth, 8);
  EXPECT_EQ(h.colour_type, 6);
  EXPECT_EQ(h.interlace, 0);
}

// The word mark: rows outside [first, last] fully transparent; the band opaque, each pixel
// black, #3CFF9B or a blend of the two (a letter's edge); both colours present and the
// letters spread across the width.
void expect_mark(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                 std::uint32_t first, std::uint32_t last) {
  // Checked first because the loops index by width and height. A failed ASSERT leaves only this
  // helper, not the test that called it.
  ASSERT_EQ(rgba.size(), std::size_t{width} * height * 4);
  std::size_t black = 0, green = 0;
  // The range starts inside out, so the first pure green pixel sets both ends.
  std::uint32_t ink_left = width, ink_right = 0;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
      const bool in_band = y >= first && y <= last;
      if (!in_band) {
        ASSERT_EQ(p[3], 0) << "row " << y << " column " << x << " not transparent";
        continue;
      }
      ASSERT_EQ(p[3], 255) << "row " << y << " column " << x << " not opaque";
      // Black has 0 in the green channel and the letter colour 255, so this is the letter colour's
      // share of the blend. For a green of 128 it is about 0.502, and red must then be within 2 of
      // 30.1 and blue within 2 of 77.8.
      const double k = p[1] / 255.0;
      ASSERT_NEAR(p[0], k * kGreen[0], 2.0) << "row " << y << " column " << x;
      ASSERT_NEAR(p[2], k * kGreen[2], 2.0) << "row " << y << " column " << x;
      if (p[0] == 0 && p[1] == 0 && p[2] == 0) ++black;
      if (p[0] == kGreen[0] && p[1] == kGreen[1] && p[2] == kGreen[2]) {
        ++green;
        ink_left = std::min(ink_left, x);
        ink_right = std::max(ink_right, x);
      }
    }
  EXPECT_GT(black, 0u) << "no black in the band";
  EXPECT_GT(green, 0u) << "no #3CFF9B letters";
  // Without a green pixel the unsigned subtraction would wrap to a huge number and pass. With one,
  // an icon 32 wide needs its letters to span at least 24 columns.
  if (green > 0) {
    EXPECT_GE(ink_right - ink_left + 1, width * 3 / 4) << "letters too narrow";
  }
}

// Band rows of the icon set: rows 7 to 24 of 32, in proportion.
struct SizedBand {
  std::uint32_t side, first, last;
};
// The first row is side * 7 / 32 and the last is side * 25 / 32 - 1, both inclusive: 14 and 49 for
// 64. For 48 they come to 10.5 and 36.5 and are rounded up, which leaves a band of 27 rows.
const std::map<std::uint32_t, SizedBand> kBands = {
    {32, {32, 7, 24}},    {48, {48, 11, 37}},    {64, {64, 14, 49}},
    {128, {128, 28, 99}}, {256, {256, 56, 199}}, {512, {512, 112, 399}},
};

// Checks the header from the raw bytes and then the decoded pixels. An icon of a size not in
// kBands fails, so a new size needs a row there first.
void expect_mark_png(const Bytes& png, std::uint32_t side) {
  expect_rgba_png(png, side);
  const Pixels p = decode_png(png);
  ASSERT_EQ(p.width, side);
  ASSERT_EQ(p.height, side);
  const auto band = kBands.find(side);
  ASSERT_NE(band, kBands.end()) << "no band known for size " << side;
  expect_mark(p.rgba, p.width, p.height, band->second.first, band->second.last);
}

TEST(ShippedWindowIcon, IsTheWordMarkAt32) {
  const pane::WindowIcon& icon = shipped_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 * 32 pixels of four bytes each.
  EXPECT_EQ(icon.rgba.size(), 4096u);
  expect_mark(icon.rgba, icon.width, icon.height, 7, 24);
}

TEST(ShippedWindowIcon, HoldsThePixelsOfTheIconFileInPlace) {
  const Pixels decoded = read_png_file(VORIX_ICONS_DIR "/32x32.png");
  const pane::WindowIcon& icon = shipped_window_icon();
  // std::equal below is given no end for the second range, so the sizes must be known to match
  // before it runs.
  ASSERT_EQ(decoded.rgba.size(), icon.rgba.size());
  EXPECT_TRUE(std::equal(decoded.rgba.begin(), decoded.rgba.end(), icon.rgba.begin()));
  // The same stored block every time, not a copy.
  EXPECT_EQ(shipped_window_icon().rgba.data(), icon.rgba.data());
}

TEST(IconFiles, PngsAreTheMarkAtTheirSizes) {
  // The "@2x" file is named for its nominal size but holds twice as many pixels per side, 256.
  for (const auto& [file, side] :
       std::vector<std::pair<const char*, std::uint32_t>>{{"32x32.png", 32},
                                                          {"48x48.png", 48},
                                                          {"64x64.png", 64},
                                                          {"128x128.png", 128},
                                                          {"128x128@2x.png", 256}}) {
    SCOPED_TRACE(file);
    expect_mark_png(read_file(fs::path(VORIX_ICONS_DIR) / file), side);
  }
}

// Too small for the pixel letters, 16 and 24 are the next size up with each 2 x 2 block
// averaged (by opacity-weighted colour, as the drawing library scales).
TEST(IconFiles, TheSmallestSizesAreTheNextSizeHalved) {
  for (const auto& [small, large, side] :
       std::vector<std::tuple<const char*, const char*, std::uint32_t>>{
           {"16x16.png", "32x32.png", 16}, {"24x24.png", "48x48.png", 24}}) {
    SCOPED_TRACE(small);
    const Bytes png = read_file(fs::path(VORIX_ICONS_DIR) / small);
    expect_rgba_png(png, side);
    const Pixels half = decode_png(png);
    const Pixels full = decode_png(read_file(fs::path(VORIX_ICONS_DIR) / large));
    ASSERT_EQ(full.width, 2 * side);
    // Colour is weighted by opacity, so a transparent pixel adds nothing whatever colour it
    // stores: 200 at alpha 51 counts as 200 * 51 / 255 = 40. Channel 3, the alpha itself, is
    // returned unchanged.
    auto premultiplied = [](const Pixels& p, std::uint32_t x, std::uint32_t y, int c) {
      const std::uint8_t* px = &p.rgba[(std::size_t{y} * p.width + x) * 4];
      return c == 3 ? px[3] : px[c] * px[3] / 255.0;
    };
    for (std::uint32_t y = 0; y < side; ++y)
      for (std::uint32_t x = 0; x < side; ++x)
        for (int c = 0; c < 4; ++c) {
          // Column 3, row 5 of the small icon covers columns 6 and 7, rows 10 and 11 of the large
          // one. One pixel of 255 among three transparent ones averages to 63.75, and the
          // tolerance of 3 leaves room for rounding to whole bytes.
          double sum = 0;
          for (std::uint32_t dy = 0; dy < 2; ++dy)
            for (std::uint32_t dx = 0; dx < 2; ++dx)
              sum += premultiplied(full, 2 * x + dx, 2 * y + dy, c);
          ASSERT_NEAR(premultiplied(half, x, y, c), sum / 4, 3.0)
              << "row " << y << " column " << x << " channel " << c;
        }
  }
}

// This band is 104 rows high, while kBands gives 144 for the same size, so the test calls
// expect_mark with its own rows instead of going through expect_mark_png.
TEST(IconFiles, BundleIconIs256RgbaWithTheNarrowBand) {
  const Bytes png = read_file(VORIX_BUNDLE_ICON);
  expect_rgba_png(png, 256);
  const Pixels p = decode_png(png);
  expect_mark(p.rgba, p.width, p.height, 76, 179);
}

// An ICO file is a 6-byte header, then one 16-byte directory entry per image, then the payloads
// that the entries point to by offset.
TEST(IconFiles, IcoHoldsPngEntriesOfTheStatedSizes) {
  const Bytes ico = read_file(fs::path(VORIX_ICONS_DIR) / "icon.ico");
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(le16(ico, 0), 0u) << "reserved";
  EXPECT_EQ(le16(ico, 2), 1u) << "type: icon";
  const std::uint32_t count = le16(ico, 4);
  ASSERT_GE(count, 1u);
  // The whole directory must be present before any entry is read; three entries need 54 bytes.
  ASSERT_GE(ico.size(), 6 + 16 * std::size_t{count});
  std::vector<std::uint32_t> sizes;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + 16 * std::size_t{i};
    // The directory has one byte per dimension, so 256 is stored as 0.
    const std::uint32_t width = ico[at] ? ico[at] : 256, height = ico[at + 1] ? ico[at + 1] : 256;
    SCOPED_TRACE("entry " + std::to_string(i) + ", " + std::to_string(width));
    EXPECT_EQ(width, height);
    EXPECT_EQ(le16(ico, at + 4), 1u) << "planes";
    EXPECT_EQ(le16(ico, at + 6), 32u) << "bits per pixel";
    const std::uint32_t size = le32(ico, at + 8), offset = le32(ico, at + 12);
    ASSERT_GE(offset, 6 + 16 * count) << "payload inside the directory";
    // The sum is formed in std::size_t, because two 32-bit values could wrap around where that
    // type is wider and slip past the check.
    ASSERT_LE(std::size_t{offset} + size, ico.size()) << "payload past the end";
    expect_mark_png(Bytes(ico.begin() + offset, ico.begin() + offset + size), width);
    sizes.push_back(width);
  }
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{32, 48, 256}));
}

// An ICNS file is a 4-byte tag and a total length, then elements that each carry a type, a length
// and their data. The type alone fixes the expected pixel size.
TEST(IconFiles, IcnsHoldsPngElementsOfTheirTypesSizes) {
  const std::map<std::string, std::uint32_t> side_of = {
      {"icp5", 32}, {"icp6", 64}, {"ic07", 128}, {"ic08", 256}, {"ic09", 512}};
  const Bytes icns = read_file(fs::path(VORIX_ICONS_DIR) / "icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
  EXPECT_EQ(be32(icns, 4), icns.size()) << "stated file length";
  std::vector<std::string> types;
  std::size_t at = 8;
  while (at < icns.size()) {
    ASSERT_LE(at + 8, icns.size()) << "element header past the end";
    const std::string type(icns.begin() + static_cast<std::ptrdiff_t>(at),
                           icns.begin() + static_cast<std::ptrdiff_t>(at + 4));
    const std::uint32_t length = be32(icns, at + 4);
    SCOPED_TRACE(type);
    // The stated length includes the element's own 8-byte header. A smaller value would break the
    // payload range below, and 0 would keep the loop at the same position for good.
    ASSERT_GE(length, 8u);
    ASSERT_LE(at + length, icns.size()) << "element past the end";
    const auto side = side_of.find(type);
    ASSERT_NE(side, side_of.end()) << "unexpected element type";
    expect_mark_png(Bytes(icns.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          icns.begin() + static_cast<std::ptrdiff_t>(at + length)),
                    side->second);
    types.push_back(type);
    at += length;
  }
  // Compares order as well as presence, so a missing, repeated or moved element fails.
  EXPECT_EQ(types, (std::vector<std::string>{"icp5", "icp6", "ic07", "ic08", "ic09"}));
}

// Runs the tool in a scratch folder.
class GenIconTool : public ::testing::Test {
 protected:
  // GLib replaces the X's to make a fresh folder name for each test and hands over the string,
  // which is freed after the copy.
  void SetUp() override {
    GError* error = nullptr;
    gchar* dir = g_dir_make_tmp("gen_icon_test-XXXXXX", &error);
    ASSERT_NE(dir, nullptr) << error->message;
    scratch_ = dir;
    g_free(dir);
  }
  void TearDown() override {
    // Passing an error code selects the overload that reports a failed removal there instead of
    // throwing during clean-up.
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }

  struct Result {
    // Stays -1 if the tool could not be started, and is also -1 if it did not exit normally, so
    // neither can be taken for a real exit status.
    int status = -1;
    std::string err;
  };
  // Takes the arguments by value because the tool's path is put in front and argv needs writable
  // pointers into the strings. The pointers are collected only after that insertion, which may
  // move the strings, and a null pointer ends the list.
  Result run(std::vector<std::string> args) {
    args.insert(args.begin(), GEN_ICON_TOOL);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint wait_status = 0;
    GError* error = nullptr;
    Result r;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                      &wait_status, &error)) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return r;
    }
    r.err = err ? err : "";
    g_free(out);
    g_free(err);
    // The wait status is an encoded value, so the exit code is taken out of it, and only after a
    // normal exit.
    r.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return r;
  }
  std::string write(const std::string& name, const Bytes& bytes) {
    const fs::path path = scratch_ / name;
    // The temporary stream is destroyed at the end of this statement, so the file is closed before
    // its path is returned and the tool can read it in full.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  fs::path scratch_;
};

TEST_F(GenIconTool, WritesTheSourceForAGoodIcon) {
  const std::string output = (scratch_ / "icon.cpp").string();
  const Result r =
      run({"--png", VORIX_ICONS_DIR "/32x32.png", "--function", "app::icon", "--output", output});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Bytes written = read_file(output);
  const std::string text(written.begin(), written.end());
  EXPECT_NE(text.find("kPixels[4096]"), std::string::npos);
  EXPECT_NE(text.find("namespace app {"), std::string::npos);
  EXPECT_NE(text.find("from 32x32.png:"), std::string::npos);
}

// Each case must give status 1, exactly one line with the tool's prefix and the expected reason,
// and no output file.
TEST_F(GenIconTool, FailsWithOneLineAndNoOutputOnBadInput) {
  const Bytes good = read_file(fs::path(VORIX_ICONS_DIR) / "32x32.png");
  // Half of a good file keeps the signature, so it reaches a later failure than the text file
  // does.
  const std::string truncated =
      write("truncated.png",
            Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)));
  const std::string text = write("notes.png", {'n', 'o', 't', 'e', 's', '\n'});
  const std::string output = (scratch_ / "icon.cpp").string();

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"missing file",
       {"--png", "/nonexistent/x.png", "--function", "f", "--output", output},
       "/nonexistent/x.png: cannot read"},
      {"not a PNG", {"--png", text, "--function", "f", "--output", output}, "no PNG signature"},
      {"truncated PNG",
       {"--png", truncated, "--function", "f", "--output", output},
       "not a valid PNG"},
      {"bad function name",
       {"--png", VORIX_ICONS_DIR "/32x32.png", "--function", "a::", "--output", output},
       "is not a qualified C++ name"},
      {"no output",
       {"--png", VORIX_ICONS_DIR "/32x32.png", "--function", "f"},
       "--output is missing"},
      {"unknown flag", {"--png", VORIX_ICONS_DIR "/32x32.png", "--size", "32"}, "bad argument"},
      {"unwritable output",
       {"--png", VORIX_ICONS_DIR "/32x32.png", "--function", "f", "--output",
        "/nonexistent/dir/icon.cpp"},
       "cannot write /nonexistent/dir/icon.cpp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the path before each run, so a file found afterwards can only come from this case.
    // Removing a file that does not exist is no error.
    fs::remove(output);
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 1);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(r.err.rfind("gen_icon: error: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(output));
  }
}

}  // namespace
}  // namespace pane::icon_gen
