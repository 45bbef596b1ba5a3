/*
 * Turns page data, image files and raw pixels into RGBA image resources, and gives pages their
 * size and pixels back by resource id. Encoded data passes a signature check, then a GdkPixbuf
 * loader that is fed in pieces and stopped once the header announces too many pixels, and last a
 * copy into tightly packed rows. Files get their own checks first and then take the same path. The
 * command handlers at the end only read arguments, call these functions and store the result;
 * failures leave as exceptions.
 */
#include "facilities/image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "facilities/command_table.hpp"
#include "pane/args.hpp"
#include "runtime/gobject_ptr.hpp"

namespace pane::detail {
namespace {

struct Format {
  // A view with an explicit length, because some signatures contain zero bytes that would end a C
  // string early.
  std::string_view magic;
  const char* loader;  // the toolkit's loader name
};

// Only these loaders ever see page data; the toolkit has others (SVG, TIFF, XPM, ...) that
// pages have no business reaching.
constexpr std::array<Format, 4> kFormats = {{
    {std::string_view("\x89PNG\r\n\x1a\n", 8), "png"},
    {std::string_view("\xff\xd8\xff", 3), "jpeg"},
    {std::string_view("\0\0\1\0", 4), "ico"},
    {std::string_view("\0\0\2\0", 4), "ico"},  // cursors share the icon layout
}};

const Format* sniff(std::span<const std::uint8_t> data) {
  for (const Format& f : kFormats) {
    // The length is compared first so that memcmp never reads past short data; empty input matches
    // nothing.
    if (data.size() >= f.magic.size() &&
        std::memcmp(data.data(), f.magic.data(), f.magic.size()) == 0)
      return &f;
  }
  return nullptr;
}

std::string too_large(std::uint64_t width, std::uint64_t height) {
  return "an image of " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels exceeds the limit of " + std::to_string(kMaxImagePixels) + " pixels";
}

// Filled by the loader's signal handler and read by the feeding loop, which is how a refusal gets
// out of the C callback without throwing through it.
struct SizeCheck {
  int width = 0;
  int height = 0;
  bool refused = false;
};

ImageResource from_pixbuf(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  // The copy below reads one byte per sample and three or four samples per pixel, so other layouts
  // are refused.
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4))
    throw std::runtime_error("failed to decode image: unsupported pixel layout");
  // Rows may be padded: three RGB pixels take 9 bytes, but the stride can be 12. Each row is
  // therefore found through the stride, never by running on from the previous one.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  ImageResource image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  // Widened to size_t before multiplying, so the product is not computed in 32 bits.
  image.rgba.resize(std::size_t{image.width} * image.height * 4);
  std::uint8_t* out = image.rgba.data();
  for (int y = 0; y < height; ++y) {
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const guint8* p = row + static_cast<std::ptrdiff_t>(x) * channels;
      *out++ = p[0];
      *out++ = p[1];
      *out++ = p[2];
      *out++ = channels == 4 ? p[3] : 255;
    }
  }
  return image;
}

}  // namespace

ImageResource make_image(std::uint32_t width, std::uint32_t height, Bytes rgba) {
  if (width == 0 || height == 0)
    throw std::invalid_argument("an image needs a width and a height of at least 1 pixel");
  // In 32 bits, 65536 x 65536 would wrap to 0 and pass the limit.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels > kMaxImagePixels) throw std::invalid_argument(too_large(width, height));
  // An exact match is required: 2 x 2 pixels need 16 bytes. The limit above has already bounded
  // the product, so it cannot overflow.
  if (rgba.size() != pixels * 4)
    throw std::invalid_argument("the rgba data holds " + std::to_string(rgba.size()) +
                                " bytes, but an image of " + std::to_string(width) + " x " +
                                std::to_string(height) + " pixels needs " +
                                std::to_string(pixels * 4));
  ImageResource image;
  image.width = width;
  image.height = height;
  image.rgba = std::move(rgba);
  return image;
}

ImageResource decode_image(std::span<const std::uint8_t> data) {
  const Format* format = sniff(data);
  if (format == nullptr)
    throw std::runtime_error("unsupported image format: expected PNG, JPEG or ICO data");

  GError* raw = nullptr;
  auto loader =
      GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type(format->loader, &raw));
  GErrorPtr error(raw);
  if (!loader)
    throw std::runtime_error(
        std::string("the ") + format->loader +
        " image loader is not available: " + (error ? error->message : "unknown error"));

  // The loader reports the size once it has read the header. Data goes in small pieces, so an
  // oversized image is refused before its rows are decoded into memory; the size is also
  // shrunk to one pixel for loaders that can decode smaller.
  SizeCheck size;
  SignalConnection prepared = connect_signal(
      loader.get(), "size-prepared",
      +[](GdkPixbufLoader* l, int w, int h, gpointer user_data) {
        auto* check = static_cast<SizeCheck*>(user_data);
        check->width = w;
        check->height = h;
        // The signs are tested before the casts, since a negative int would become a huge unsigned
        // value. The limit itself is allowed: 8192 x 8192 is exactly 2^26 pixels, while 8193 x
        // 8192 is refused.
        if (w <= 0 || h <= 0 || std::uint64_t(w) * std::uint64_t(h) > kMaxImagePixels) {
          check->refused = true;
          gdk_pixbuf_loader_set_size(l, 1, 1);
        }
      },
      &size);

  constexpr std::size_t kPiece = 4096;
  bool written = true;
  GErrorPtr write_error;
  // For 10000 bytes the pieces are 4096, 4096 and 1808. The loop ends early on a failed write or
  // once the handler has refused the size.
  for (std::size_t at = 0; at < data.size() && written && !size.refused; at += kPiece) {
    // GLib expects the error pointer to be null on entry, so it is reset before each call that may
    // set it.
    raw = nullptr;
    written = gdk_pixbuf_loader_write(loader.get(), data.data() + at,
                                      std::min(kPiece, data.size() - at), &raw);
    write_error = GErrorPtr(raw);
  }
  raw = nullptr;
  // Closing is always needed, also after a failed write.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), &raw);
  GErrorPtr close_error(raw);
  // Tested before the other failures: stopping early leaves the data incomplete, so closing may
  // fail too, and the page should hear about the size instead.
  if (size.refused)
    throw std::runtime_error(
        too_large(static_cast<std::uint64_t>(size.width), static_cast<std::uint64_t>(size.height)));
  if (!written || !closed) {
    // The write error comes first because it is the cause; the close error may only follow from
    // it.
    const GError* e = write_error ? write_error.get() : close_error.get();
    throw std::runtime_error(std::string("failed to decode image: ") +
                             (e ? e->message : "the data is incomplete"));
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (pixbuf == nullptr) throw std::runtime_error("failed to decode image: no image in the data");
  // The pixels are copied out while the loader, and with it the pixbuf, is still alive.
  return from_pixbuf(pixbuf);
}

ImageResource load_image_file(const std::string& path) {
  // Returns the exception instead of throwing it, so that the `throw` stays visible at each check.
  auto fail = [&](const std::string& why) {
    return std::runtime_error("failed to read image file `" + path + "`: " + why);
  };
  if (path.empty()) throw fail("the path is empty");
  GStatBuf st;
  // g_stat follows symbolic links, so a link to a regular file is accepted.
  if (g_stat(path.c_str(), &st) != 0) throw fail(g_strerror(errno));
  // Devices and pipes could block the main thread or never end.
  if (!S_ISREG(st.st_mode)) throw fail("not a regular file");
  // The shift by 20 turns bytes into MiB for the message: 64 << 20 bytes reads as 64.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxImageFileBytes)
    throw fail("larger than " + std::to_string(kMaxImageFileBytes >> 20) + " MiB");
  gchar* contents = nullptr;
  gsize length = 0;
  GError* raw = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &raw)) {
    GErrorPtr error(raw);
    throw fail(error ? error->message : "unknown error");
  }
  // Takes over the buffer before decoding, which may throw, so it is freed on both ways out.
  GChars owned(contents);
  return decode_image(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(contents), length));
}

std::shared_ptr<ImageResource> image_resource(AppContext& app, ResourceId rid) {
  return resource_table(app).get_as<ImageResource>(rid, ImageResource::kKind);
}

namespace {

// The JSON value is the new resource's id, which pages pass back as `rid`.
Json add(AppContext& app, ImageResource image) {
  return Json(resource_table(app).add(std::make_shared<ImageResource>(std::move(image))));
}

void new_image(AppContext& app, Invocation& call) {
  Bytes rgba = arg<Bytes>(call, "rgba");
  const auto width = arg<std::uint32_t>(call, "width");
  const auto height = arg<std::uint32_t>(call, "height");
  call.reply.resolve(add(app, make_image(width, height, std::move(rgba))));
}

// The data comes as the member `bytes`, or as the whole payload when the page sends raw bytes.
void from_bytes(AppContext& app, Invocation& call) {
  // A raw body has no members, so it must be handled before `arg` looks for `bytes`.
  if (const Bytes* raw = std::get_if<Bytes>(&call.body)) {
    call.reply.resolve(add(app, decode_image(*raw)));
    return;
  }
  const Bytes data = arg<Bytes>(call, "bytes");
  call.reply.resolve(add(app, decode_image(data)));
}

void from_path(AppContext& app, Invocation& call) {
  call.reply.resolve(add(app, load_image_file(arg<std::string>(call, "path"))));
}

void rgba(AppContext& app, Invocation& call) {
  call.reply.resolve(image_resource(app, arg<std::uint32_t>(call, "rid"))->rgba);
}

void size(AppContext& app, Invocation& call) {
  // The shared pointer keeps the image alive while both members are read.
  auto image = image_resource(app, arg<std::uint32_t>(call, "rid"));
  call.reply.resolve(Json{{"width", image->width}, {"height", image->height}});
}

// The key `new` is a C++ keyword, hence the differently named handler.
constexpr Command kCommands[] = {
    {"from_bytes", from_bytes},
    {"from_path", from_path},
    {"new", new_image},
    {"rgba", rgba},
    {"size", size},
};

}  // namespace

std::unique_ptr<Facility> make_image_facility() {
  return std::make_unique<TableFacility>("image", kCommands);
}

}  // namespace pane::detail
