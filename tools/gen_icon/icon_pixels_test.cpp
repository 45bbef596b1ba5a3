#include "icon_pixels.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pane::icon_gen {
namespace {

using Bytes = std::vector<std::uint8_t>;
using PixelAt = std::function<std::array<std::uint8_t, 4>(int x, int y)>;

// Encodes a picture with the system's PNG encoder, independent of the code under test.
Bytes encode_png(int width, int height, bool alpha, const PixelAt& at) {
  const int channels = alpha ? 4 : 3;
  std::vector<guint8> data(static_cast<std::size_t>(width * height * channels));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto px = at(x, y);
      for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c)
        data[static_cast<std::size_t>((y * width + x) * channels) + c] = px[c];
    }
  std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> pixbuf(
      gdk_pixbuf_new_from_data(data.data(), GDK_COLORSPACE_RGB, alpha, 8, width, height,
                               width * channels, nullptr, nullptr),
      g_object_unref);
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", &error, nullptr)) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return {};
  }
  Bytes out(buffer, buffer + size);
  g_free(buffer);
  return out;
}

std::array<std::uint8_t, 4> pattern(int x, int y) {
  // Partly transparent pixels with strong colour: premultiplying would change them.
  return {static_cast<std::uint8_t>(x * 37 + 5), static_cast<std::uint8_t>(y * 53 + 11),
          static_cast<std::uint8_t>((x ^ y) * 29 + 200), static_cast<std::uint8_t>((x + y) * 17)};
}

TEST(DecodePng, KeepsRowsInOrderAndColourUnpremultiplied) {
  struct Case {
    int width, height;
    bool alpha;
  };
  for (const Case& c : {Case{1, 1, true}, Case{3, 2, true}, Case{2, 5, true}, Case{7, 3, false},
                        Case{32, 32, true}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                 (c.alpha ? " RGBA" : " RGB"));
    const Pixels p = decode_png(encode_png(c.width, c.height, c.alpha, pattern));
    ASSERT_EQ(p.width, static_cast<std::uint32_t>(c.width));
    ASSERT_EQ(p.height, static_cast<std::uint32_t>(c.height));
    ASSERT_EQ(p.rgba.size(), static_cast<std::size_t>(c.width * c.height * 4));
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        auto want = pattern(x, y);
        if (!c.alpha) want[3] = 255;  // no alpha channel: opaque
        const std::size_t at = static_cast<std::size_t>((y * c.width + x) * 4);
        for (std::size_t ch = 0; ch < 4; ++ch)
          ASSERT_EQ(p.rgba[at + ch], want[ch]) << "pixel " << x << "," << y << " channel " << ch;
      }
  }
}

TEST(DecodePng, RejectsWhatIsNotAUsablePng) {
  const Bytes good = encode_png(4, 4, true, pattern);
  Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  Bytes bad_header = good;
  bad_header[16] = bad_header[17] = bad_header[18] = bad_header[19] = 0;  // IHDR width 0
  const Bytes signature_only(good.begin(), good.begin() + 8);
  Bytes bad_crc = good;
  bad_crc[bad_crc.size() - 20] ^= 0x40;  // inside the image data chunk
  const Bytes jpeg_start = {0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
  const Bytes text = {'h', 'e', 'l', 'l', 'o'};
  const Bytes too_wide = encode_png(static_cast<int>(kMaxSide) + 1, 1, true, pattern);

  struct Case {
    const char* name;
    const Bytes* data;
    const char* says;
  };
  const Bytes empty;
  for (const Case& c :
       {Case{"empty", &empty, "no PNG signature"}, Case{"text", &text, "no PNG signature"},
        Case{"jpeg", &jpeg_start, "no PNG signature"},
        Case{"signature only", &signature_only, "not a valid PNG"},
        Case{"truncated", &truncated, "not a valid PNG"},
        Case{"zero width", &bad_header, "not a valid PNG"},
        Case{"too wide", &too_wide, "at most 1024"}}) {
    SCOPED_TRACE(c.name);
    try {
      decode_png(*c.data);
      ADD_FAILURE() << "accepted";
    } catch (const IconError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(ReadPngFile, NamesTheFailureToRead) {
  try {
    read_png_file("/nonexistent/icon.png");
    ADD_FAILURE() << "accepted";
  } catch (const IconError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot read"), std::string::npos) << e.what();
  }
}

TEST(ParseFunctionName, SplitsScopesFromTheName) {
  struct Case {
    const char* text;
    std::vector<std::string> scopes;
    std::string name;
  };
  for (const Case& c : {Case{"icon", {}, "icon"},
                        Case{"vorix::default_window_icon", {"vorix"}, "default_window_icon"},
                        Case{"a::b2::_c", {"a", "b2"}, "_c"}}) {
    SCOPED_TRACE(c.text);
    const QualifiedName q = parse_function_name(c.text);
    EXPECT_EQ(q.scopes, c.scopes);
    EXPECT_EQ(q.name, c.name);
  }
}

TEST(ParseFunctionName, RejectsWhatIsNotAQualifiedName) {
  for (const char* text : {"", "::icon", "icon::", "a:::b", "a::::b", "1icon", "my-icon", "a::b c",
                           "a.b", "icon()", "a::\nb"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parse_function_name(text), IconError);
  }
}

TEST(EmitSource, DefinesTheFunctionOverAStaticArray) {
  const Pixels p{2, 1, {0x01, 0x02, 0x03, 0x04, 0xaa, 0xbb, 0xcc, 0xff}};
  const std::string scoped = emit_source(p, parse_function_name("a::b::icon"), "icon.png");
  EXPECT_NE(scoped.find("constexpr std::uint8_t kPixels[8] = {\n"), std::string::npos) << scoped;
  EXPECT_NE(scoped.find("0x01, 0x02, 0x03, 0x04, 0xaa, 0xbb, 0xcc, 0xff,"), std::string::npos);
  EXPECT_NE(scoped.find("namespace a::b {"), std::string::npos);
  EXPECT_NE(scoped.find("const pane::WindowIcon& icon() {"), std::string::npos);
  EXPECT_NE(scoped.find("pane::WindowIcon kIcon{2, 1, kPixels};"), std::string::npos);

  const std::string global = emit_source(p, parse_function_name("icon"), "icon.png");
  EXPECT_EQ(global.find("namespace a"), std::string::npos);
  EXPECT_NE(global.find("const pane::WindowIcon& icon() {"), std::string::npos);
}

TEST(EmitSource, BreaksLongBlocksIntoRowsOfSixteen) {
  Pixels p{5, 1, std::vector<std::uint8_t>(20, 0x7f)};
  const std::string s = emit_source(p, parse_function_name("icon"), "x.png");
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += (i ? " 0x7f," : "    0x7f,");
  EXPECT_NE(s.find("\n" + sixteen + "\n    0x7f, 0x7f, 0x7f, 0x7f,\n};"), std::string::npos) << s;
}

TEST(EmitSource, KeepsTheOriginOnTheCommentLine) {
  const Pixels p{1, 1, {0, 0, 0, 0}};
  const std::string s = emit_source(p, parse_function_name("icon"), "bad\nint x = 1;\r.png");
  EXPECT_EQ(s.find("\nint x"), std::string::npos) << s;
  EXPECT_EQ(s.substr(0, s.find('\n')),
            "// Generated by gen_icon from bad?int x = 1;?.png: raw RGBA "
            "rows, top to bottom. Do not edit.");
}

TEST(EmitSource, RefusesABlockThatDoesNotMatchTheSize) {
  const Pixels p{2, 2, std::vector<std::uint8_t>(15)};
  EXPECT_THROW(emit_source(p, parse_function_name("icon"), "x.png"), IconError);
}

}  // namespace
}  // namespace pane::icon_gen
