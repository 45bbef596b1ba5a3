/*
 * Tests how images are decoded, built from raw pixels, read from files and served to pages as
 * commands. Most inputs are made in memory: encode turns one small known picture into PNG, ICO or
 * JPEG data, and huge_png writes by hand a PNG whose header claims far more pixels than its data
 * holds. The expected results are that same picture or an error text, so a reworded message fails
 * here too. The command tests drive the facility through a fake application, where an image made
 * by one call is found again by the resource id it answered.
 */
#include "facilities/image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "facilities/catalogue_check.hpp"
#include "facilities/facility_fixture.hpp"
#include "runtime/gobject_ptr.hpp"

namespace pane::detail {
namespace {

// A 3 x 2 image with distinct, partly transparent pixels.
Bytes sample_rgba() {
  // Six pixels of four bytes, 24 in all. The third has alpha 0 but is blue, so a decoder that
  // clears or premultiplies the colour of transparent pixels fails the comparison.
  return {255, 0,  0,  255, 0,   255, 0,   128, 0, 0, 255, 0,
          10,  20, 30, 40,  250, 240, 230, 255, 1, 2, 3,   255};
}

// Compresses RGBA pixels with GdkPixbuf. With alpha false the fourth byte of each pixel is dropped
// first, so 24 bytes become 18.
Bytes encode(const Bytes& rgba, int width, int height, const char* type, bool alpha = true) {
  Bytes pixels = rgba;
  int channels = 4;
  if (!alpha) {
    pixels.clear();
    for (std::size_t i = 0; i < rgba.size(); i += 4)
      pixels.insert(pixels.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    channels = 3;
  }
  // The pixbuf borrows the pixel memory and gets no function to free it. `pixels` is declared
  // earlier and so outlives it. Rows have no padding: 3 RGB pixels take 9 bytes.
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, alpha, 8, width, height,
                               width * channels, nullptr, nullptr));
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* raw = nullptr;
  const bool saved = gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, type, &raw, nullptr);
  GErrorPtr error(raw);
  // Takes over the buffer GdkPixbuf allocated. The return statement copies the bytes before this
  // frees them; a failed save leaves a null buffer of size 0 and gives empty Bytes.
  GChars owned(buffer);
  EXPECT_TRUE(saved) << type << ": " << (error ? error->message : "");
  return Bytes(buffer, buffer + size);
}

// The checksum PNG uses, worked out bit by bit without a table.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFFU;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    // The subtraction makes a mask without a branch: a low bit of 1 gives 0xFFFFFFFF and lets the
    // polynomial through, a low bit of 0 gives 0 and leaves just the shift.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
  }
  return ~crc;
}

// Writes one PNG chunk: length, type, data, checksum, with numbers in big-endian order. The length
// counts the data alone, while the checksum covers type and data. For the 13-byte header the
// length bytes are 0, 0, 0, 13.
void put_chunk(Bytes& out, const char* type, const Bytes& data) {
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(data.size() >> shift));
  Bytes chunk(type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  const std::uint32_t crc = crc32(chunk.data(), chunk.size());
  out.insert(out.end(), chunk.begin(), chunk.end());
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(crc >> shift));
}

// A small PNG that claims a huge image: a header and the start of its pixel data.
Bytes huge_png(std::uint32_t width, std::uint32_t height) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  for (std::uint32_t v : {width, height})
    for (int shift : {24, 16, 8, 0}) header.push_back(static_cast<std::uint8_t>(v >> shift));
  header.insert(header.end(), {8, 6, 0, 0, 0});
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", Bytes{0x78, 0x9c, 0x63, 0x00, 0x00});
  return out;
}

// Keeps a file on disk for as long as the object lives; the destructor removes it.
class TempFile {
 public:
  explicit TempFile(const Bytes& contents) {
    // g_mkstemp writes the chosen name over the X characters, so this has to be a writable array
    // and is copied to path_ afterwards.
    char name[] = "/tmp/pane-image-XXXXXX";
    const int fd = g_mkstemp(name);
    path_ = name;
    if (fd >= 0) {
      EXPECT_EQ(write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
      close(fd);
    }
  }
  ~TempFile() { g_unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(ImageDecoding, LosslessFormatsKeepEveryPixel) {
  const Bytes rgba = sample_rgba();
  for (const char* type : {"png", "ico"}) {
    ImageResource image = decode_image(encode(rgba, 3, 2, type));
    EXPECT_EQ(image.width, 3U) << type;
    EXPECT_EQ(image.height, 2U) << type;
    EXPECT_EQ(image.rgba, rgba) << type;
  }
}

TEST(ImageDecoding, OpaqueSourcesGetFullAlpha) {
  // An RGB PNG, and a JPEG (lossy, so only its size and alpha are exact).
  const Bytes rgba = sample_rgba();
  ImageResource png = decode_image(encode(rgba, 3, 2, "png", false));
  for (std::size_t i = 0; i < png.rgba.size(); i += 4) {
    // Compares just the red byte with the source; the test is mainly about the alpha added to 18
    // bytes of RGB.
    EXPECT_EQ(png.rgba[i], rgba[i]);
    EXPECT_EQ(png.rgba[i + 3], 255);
  }
  ImageResource jpeg = decode_image(encode(rgba, 3, 2, "jpeg", false));
  EXPECT_EQ(jpeg.width, 3U);
  EXPECT_EQ(jpeg.height, 2U);
  // Stops here on a wrong size, since the loop below would pass without checking anything if the
  // data were empty.
  ASSERT_EQ(jpeg.rgba.size(), 24U);
  for (std::size_t i = 3; i < jpeg.rgba.size(); i += 4) EXPECT_EQ(jpeg.rgba[i], 255);
}

TEST(ImageDecoding, BadDataIsRefusedWithAReason) {
  const Bytes png = encode(sample_rgba(), 3, 2, "png");
  const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
  const Bytes svg = {'<', 's', 'v', 'g', '/', '>'};
  struct Case {
    const char* what;
    Bytes data;
    std::string starts_with;
  };
  // The PNG signature and header chunk take 33 bytes, so the cut at 30 falls inside the header.
  // 8192 x 8192 is exactly 67108864 pixels, so 8193 rows is the smallest excess at that width.
  const Case cases[] = {
      {"empty", {}, "unsupported image format: expected PNG, JPEG or ICO data"},
      {"gif", gif, "unsupported image format"},
      {"svg", svg, "unsupported image format"},
      {"truncated png", Bytes(png.begin(), png.begin() + 30), "failed to decode image: "},
      {"png signature only", Bytes(png.begin(), png.begin() + 8), "failed to decode image: "},
      {"corrupt jpeg", {0xff, 0xd8, 0xff, 0x00, 0x01}, "failed to decode image: "},
      {"huge png", huge_png(100000, 100000),
       "an image of 100000 x 100000 pixels exceeds the limit of 67108864 pixels"},
      {"one row over the limit", huge_png(8192, 8193),
       "an image of 8192 x 8193 pixels exceeds the limit of 67108864 pixels"},
  };
  for (const Case& c : cases) {
    try {
      decode_image(c.data);
      ADD_FAILURE() << c.what << " was decoded";
    } catch (const std::runtime_error& e) {
      // True when the message begins with the expected text. What follows the prefix may come from
      // the decoding library and is not compared.
      EXPECT_EQ(std::string(e.what()).rfind(c.starts_with, 0), 0U) << c.what << ": " << e.what();
    }
  }
}

TEST(ImageMaking, SizesMustMatchThePixels) {
  EXPECT_EQ(make_image(3, 2, sample_rgba()).rgba, sample_rgba());
  struct Case {
    std::uint32_t width, height;
    std::size_t bytes;
    std::string error;
  };
  // A zero side needs its own error, because 0 x 2 pixels with 0 bytes would agree on size. In the
  // last row the 4 bytes are wrong too, so the pixel limit has to be tested before the byte count;
  // 70000 x 70000 does not fit in 32 bits.
  const Case cases[] = {
      {0, 2, 0, "an image needs a width and a height of at least 1 pixel"},
      {3, 0, 0, "an image needs a width and a height of at least 1 pixel"},
      {3, 2, 23, "the rgba data holds 23 bytes, but an image of 3 x 2 pixels needs 24"},
      {1, 1, 0, "the rgba data holds 0 bytes, but an image of 1 x 1 pixels needs 4"},
      {70000, 70000, 4, "an image of 70000 x 70000 pixels exceeds the limit of 67108864 pixels"},
  };
  for (const Case& c : cases) {
    try {
      make_image(c.width, c.height, Bytes(c.bytes, 0));
      ADD_FAILURE() << c.width << "x" << c.height << " was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

TEST(ImageFiles, OnlyRegularReadableFilesAreRead) {
  TempFile png(encode(sample_rgba(), 3, 2, "png"));
  EXPECT_EQ(load_image_file(png.path()).rgba, sample_rgba());

  struct Case {
    std::string path;
    std::string error;
  };
  // /dev/zero never ends, so it must be turned away by its file type and not by reading it.
  const Case cases[] = {
      {"/nonexistent/pane.png",
       "failed to read image file `/nonexistent/pane.png`: No such file or directory"},
      {"/tmp", "failed to read image file `/tmp`: not a regular file"},
      {"/dev/zero", "failed to read image file `/dev/zero`: not a regular file"},
      {"", "failed to read image file ``: the path is empty"},
  };
  for (const Case& c : cases) {
    try {
      load_image_file(c.path);
      ADD_FAILURE() << c.path << " was read";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }

  // A large file is refused before it is read.
  TempFile big({});
  // Extends the empty file to one byte over the limit without writing its contents.
  ASSERT_EQ(truncate(big.path().c_str(), static_cast<off_t>(kMaxImageFileBytes + 1)), 0);
  try {
    load_image_file(big.path());
    ADD_FAILURE() << "a file over the limit was read";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), "failed to read image file `" + big.path() + "`: larger than 64 MiB");
  }
}

TEST(ImageFacility, CommandsMakeAndReadImages) {
  testing::FakeApp app;
  auto facility = make_image_facility();
  const Bytes png = encode(sample_rgba(), 3, 2, "png");
  TempFile file(png);

  const std::pair<const char*, Body> makers[] = {
      {"new", Json{{"rgba", sample_rgba()}, {"width", 3}, {"height", 2}}},
      {"from_bytes", Json{{"bytes", png}}},
      {"from_bytes", png},  // the whole payload as raw bytes
      {"from_path", Json{{"path", file.path()}}},
  };
  // Whatever way the image was made, its size and pixels must come back the same.
  for (const auto& [command, body] : makers) {
    auto made = testing::call(*facility, app, command, body);
    ASSERT_TRUE(made.ok) << command << ": " << made.error();
    const Json rid = made.json();
    ASSERT_TRUE(rid.is_number_unsigned()) << command;

    auto size = testing::call(*facility, app, "size", Json{{"rid", rid}});
    EXPECT_EQ(size.json(), (Json{{"width", 3}, {"height", 2}})) << command;
    auto pixels = testing::call(*facility, app, "rgba", Json{{"rid", rid}});
    ASSERT_TRUE(pixels.ok);
    // Pixels have to be answered as raw bytes; a JSON array would leave this pointer null.
    const Bytes* bytes = std::get_if<Bytes>(&pixels.value);
    ASSERT_NE(bytes, nullptr) << command << " answered rgba as JSON";
    EXPECT_EQ(*bytes, sample_rgba()) << command;
  }
}

TEST(ImageFacility, BadArgumentsAreRejected) {
  testing::FakeApp app;
  auto facility = make_image_facility();
  // A resource of another kind, so that a valid id can be refused for what it refers to.
  struct Other : Resource {
    std::string_view kind() const override { return "Menu"; }
  };
  const ResourceId menu = resource_table(app).add(std::make_shared<Other>());
  struct Case {
    const char* command;
    Body body;
    std::string error;
  };
  // Covers missing keys, wrong types, 256 as the first value too big for a byte, and ids that are
  // unknown or name something else.
  const Case cases[] = {
      {"new", Json{{"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: command new missing required key rgba"},
      {"new", Json{{"rgba", "abcd"}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: invalid type: string \"abcd\", expected a "
       "sequence"},
      {"new", Json{{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: invalid value: integer `256`, expected u8"},
      {"new", Json{{"rgba", {1, 2, 3, 4}}, {"width", 1}},
       "invalid args `height` for command `new`: command new missing required key height"},
      {"new", Json{{"rgba", {1, 2, 3, 4}}, {"width", 2}, {"height", 1}},
       "the rgba data holds 4 bytes, but an image of 2 x 1 pixels needs 8"},
      {"from_bytes", Json::object(),
       "invalid args `bytes` for command `from_bytes`: command from_bytes missing required key "
       "bytes"},
      {"from_bytes", Json{{"bytes", {1, 2, 3}}},
       "unsupported image format: expected PNG, JPEG or ICO data"},
      {"from_path", Json{{"path", 5}},
       "invalid args `path` for command `from_path`: invalid type: integer `5`, expected a "
       "borrowed string"},
      {"size", Json{{"rid", 4000}}, "no resource with id 4000"},
      {"rgba", Json{{"rid", menu}},
       "resource " + std::to_string(menu) + " is a Menu, not an Image"},
      {"rgba", Json::object(),
       "invalid args `rid` for command `rgba`: command rgba missing required key rid"},
  };
  for (const Case& c : cases) {
    auto answer = testing::call(*facility, app, c.command, c.body);
    // A refused command must still answer, or the caller would wait for ever.
    EXPECT_TRUE(answer.answered);
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.error(), c.error);
  }
}

TEST(ImageFacility, TableMatchesCatalogue) {
  auto facility = make_image_facility();
  testing::expect_table_matches_catalogue(
      "image", testing::table_names(dynamic_cast<TableFacility&>(*facility).commands()));
}

}  // namespace
}  // namespace pane::detail
