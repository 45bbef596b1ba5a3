/*
 * Draws the word mark with cairo and returns it as PNG bytes. A black band is filled on a
 * transparent square and then becomes the clip, and the word is set inside it, either from the
 * pixel table or through Pango, depending on the size. Both letter routines draw on the context
 * they are given and rely on that clip being in place. Halving works on finished PNG bytes
 * instead: it decodes them, scales the picture down and encodes it again through the same stream
 * callback.
 */
#include "mark.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace draw_icons {
namespace {

constexpr const char* kWord = "Vorix";
constexpr const char* kFont = "DejaVu Sans Condensed Bold";
// #3CFF9B
constexpr double kGreen[3] = {0x3c / 255.0, 0xff / 255.0, 0x9b / 255.0};
// How much of the band outline letters may fill, and how far they may be drawn taller than
// the font's own shape to use the band's height.
constexpr double kWidthShare = 0.9;
constexpr double kHeightShare = 0.7;
constexpr double kMaxStretch = 1.15;

// Below this size an outline font blurs into the band, so the mark is set in hand-made
// pixel letters instead: ten rows high, x-height seven, strokes two pixels wide.
constexpr int kPixelLettersBelow = 48;
// Every letter in the table has this many rows. The rows within one letter share a width, since
// the drawing code takes it from the first row.
constexpr int kPixelRows = 10;
constexpr int kPixelGap = 1;
constexpr std::string_view kPixelLetters[][kPixelRows] = {
    {"##...##", "##...##", "##...##", "##...##", ".##.##.", ".##.##.", ".##.##.", "..###..",
     "..###..", "...#..."},
    {"......", "......", "......", ".####.", "##..##", "##..##", "##..##", "##..##", "##..##",
     ".####."},
    {".....", ".....", ".....", "##.##", "####.", "###..", "##...", "##...", "##...", "##..."},
    {"##", "##", "..", "##", "##", "##", "##", "##", "##", "##"},
    {"......", "......", "......", "##..##", "##..##", ".####.", "..##..", ".####.", "##..##",
     "##..##"},
};

// These deleters let unique_ptr release the C objects on every way out, including the exceptions
// thrown below.
struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct FontFree {
  void operator()(PangoFontDescription* f) const { pango_font_description_free(f); }
};
struct FontOptionsFree {
  void operator()(cairo_font_options_t* o) const { cairo_font_options_destroy(o); }
};
struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;
using Context = std::unique_ptr<cairo_t, ContextFree>;
using Font = std::unique_ptr<PangoFontDescription, FontFree>;
using FontOptions = std::unique_ptr<cairo_font_options_t, FontOptionsFree>;
using Layout = std::unique_ptr<PangoLayout, ObjectUnref>;

// Both ends are inclusive, hence the + 1: rows 7 to 24 are 18 rows.
int height_of(Band band) { return band.last_row - band.first_row + 1; }

void draw_pixel_letters(cairo_t* cr, int size, Band band) {
  // Starts at minus one gap because the loop adds a gap after each letter, including the last. The
  // widths 7, 6, 5, 2 and 6 with four gaps between them make 30.
  int width = -kPixelGap;
  for (const auto& letter : kPixelLetters) width += static_cast<int>(letter[0].size()) + kPixelGap;
  // Asks for a pixel of margin on each side. At size 32 the word needs exactly 30 + 2, so any
  // smaller size is refused.
  if (width + 2 > size || kPixelRows + 2 > height_of(band))
    throw std::invalid_argument("the pixel letters do not fit at size " + std::to_string(size));

  // Centred in whole pixels: at size 32 with rows 7 to 24, x is 1 and y is 7 + (18 - 10) / 2 = 11.
  int x = (size - width) / 2;
  const int y = band.first_row + (height_of(band) - kPixelRows) / 2;
  for (const auto& letter : kPixelLetters) {
    const int letter_width = static_cast<int>(letter[0].size());
    for (int row = 0; row < kPixelRows; ++row)
      for (int col = 0; col < letter_width; ++col)
        if (letter[row][col] == '#') cairo_rectangle(cr, x + col, y + row, 1, 1);
    x += letter_width + kPixelGap;
  }
  // The squares have only gathered in the path so far, and one fill paints them all. Without
  // antialiasing each covers exactly one pixel.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgb(cr, kGreen[0], kGreen[1], kGreen[2]);
  cairo_fill(cr);
}

// Leaves the layout set to the measured size, so the last call also decides the size at which the
// text is drawn.
PangoRectangle ink_at(PangoLayout* layout, PangoFontDescription* font, double pixels) {
  pango_font_description_set_absolute_size(font, pixels * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  PangoRectangle ink{}, logical{};
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  return ink;
}

void draw_outline_letters(cairo_t* cr, int size, Band band) {
  Layout layout(pango_cairo_create_layout(cr));
  FontOptions options(cairo_font_options_create());
  cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
  // Unhinted, so the shape is the same at every size.
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout.get()), options.get());
  // Pango caches what it derives from its context, so the layout has to be told that the font
  // options changed.
  pango_layout_context_changed(layout.get());
  pango_layout_set_text(layout.get(), kWord, -1);
  Font font(pango_font_description_from_string(kFont));

  // Stretch the letters upright to use the band's height, then size them to the room.
  const double room_w = size * kWidthShare;
  const double room_h = height_of(band) * kHeightShare;
  // A trial at 100 pixels gives the word's proportions, from which the stretch and a first size
  // are worked out.
  const PangoRectangle probe = ink_at(layout.get(), font.get(), 100);
  // Compares the scale that would fill the height with the one that would fill the width. At size
  // 256 with rows 56 to 199 the room is 230.4 by 100.8. A probe of 300 by 75 would give 1.344 /
  // 0.768 = 1.75, held to 1.15, and a first size of 76.8 pixels. The lower limit of 1 means
  // letters are never squashed.
  const double upright =
      std::clamp((room_h / probe.height) / (room_w / probe.width), 1.0, kMaxStretch);
  double pixels = 100 * std::min(room_w / probe.width, room_h / (probe.height * upright));
  // Measured under the stretch, as the font engine lays out glyphs for the transform it is
  // given; extents round outward, so step down until they fit.
  cairo_save(cr);
  cairo_scale(cr, 1.0, upright);
  pango_cairo_update_layout(cr, layout.get());
  PangoRectangle ink = ink_at(layout.get(), font.get(), pixels);
  // Extents are in the layout's units, before the stretch, so the height is multiplied by
  // `upright` to compare it with the room. The loop also ends once the size is down to 1 pixel,
  // whether or not the word fits.
  while ((ink.width > room_w || ink.height * upright > room_h) && pixels > 1) {
    pixels -= 0.25;
    ink = ink_at(layout.get(), font.get(), pixels);
  }
  cairo_restore(cr);

  const double left = std::floor((size - ink.width) / 2.0);
  const double top = band.first_row + std::floor((height_of(band) - ink.height * upright) / 2.0);
  // The order matters. The first shift is in real pixels. The second comes after the scale, so the
  // ink's top offset is stretched along with the glyphs and the ink starts at `top`. Only y is
  // scaled, so ink.x can be taken off beforehand.
  cairo_translate(cr, left - ink.x, top);
  cairo_scale(cr, 1.0, upright);
  cairo_translate(cr, 0, -ink.y);
  // The transform differs from the one used for measuring, so the layout is matched to it again
  // before drawing.
  pango_cairo_update_layout(cr, layout.get());
  cairo_move_to(cr, 0, 0);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  cairo_set_source_rgb(cr, kGreen[0], kGreen[1], kGreen[2]);
  pango_cairo_show_layout(cr, layout.get());
}

// Cairo hands over the PNG in pieces, so each call appends to the vector passed as the closure.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Band scaled_band(int size) {
  // Rows 7..24 of 32, i.e. [7/32, 25/32) of the height, rounded to whole rows.
  const int first = static_cast<int>(std::lround(size * 7.0 / 32.0));
  // lround takes halves away from zero: at size 48, 10.5 becomes 11 and 37.5 becomes 38, giving
  // rows 11 to 37.
  const int end = static_cast<int>(std::lround(size * 25.0 / 32.0));
  return {first, end - 1};
}

std::vector<std::uint8_t> draw_mark_png(int size, Band band) {
  if (size < 1 || band.first_row < 0 || band.last_row >= size || band.last_row < band.first_row)
    throw std::invalid_argument("no room for the mark's band at size " + std::to_string(size));

  // A new ARGB32 surface starts out fully transparent, and the rows outside the band stay that
  // way.
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
  Context cr(cairo_create(surface.get()));

  // The band on whole pixels, without antialiasing, so its edges stay crisp.
  cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);
  cairo_rectangle(cr.get(), 0, band.first_row, size, height_of(band));
  cairo_set_source_rgb(cr.get(), 0, 0, 0);
  // Keeps the rectangle as the current path for the clip that follows. The clip then clears the
  // path, so the letters start from an empty one.
  cairo_fill_preserve(cr.get());
  // Letters never reach the transparent rows.
  cairo_clip(cr.get());

  if (size < kPixelLettersBelow)
    draw_pixel_letters(cr.get(), size, band);
  else
    draw_outline_letters(cr.get(), size, band);

  cairo_surface_flush(surface.get());
  // A cairo context keeps its first error and ignores later drawing, so one check here covers all
  // the calls above.
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("drawing failed: ") +
                             cairo_status_to_string(cairo_status(cr.get())));
  std::vector<std::uint8_t> png;
  const cairo_status_t written =
      cairo_surface_write_to_png_stream(surface.get(), append_bytes, &png);
  if (written != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("PNG encoding failed: ") +
                             cairo_status_to_string(written));
  return png;
}

// `Reader` feeds the bytes to cairo and remembers how far it has got. It holds a reference, so
// `png` has to outlive the decoding, which is over when the surface is returned.
std::vector<std::uint8_t> halved_png(const std::vector<std::uint8_t>& png) {
  struct Reader {
    const std::vector<std::uint8_t>& bytes;
    std::size_t at = 0;
  } reader{png};
  Surface source(cairo_image_surface_create_from_png_stream(
      +[](void* closure, unsigned char* data, unsigned int length) -> cairo_status_t {
        auto* r = static_cast<Reader*>(closure);
        // `at` never passes the end, so the subtraction cannot wrap. Input that stops short
        // becomes a read error, which the surface status reports below.
        if (r->bytes.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
        std::copy_n(r->bytes.begin() + static_cast<std::ptrdiff_t>(r->at), length, data);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader));
  if (cairo_surface_status(source.get()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot read the mark to halve it");
  const int size = cairo_image_surface_get_width(source.get()) / 2;
  if (size < 1 || cairo_image_surface_get_height(source.get()) / 2 != size)
    throw std::invalid_argument("only a square mark of two pixels or more can be halved");
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
  Context cr(cairo_create(surface.get()));
  cairo_scale(cr.get(), 0.5, 0.5);
  cairo_set_source_surface(cr.get(), source.get(), 0, 0);
  // The filter belongs to the source pattern, so it can be set only after the surface has become
  // the source.
  cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
  cairo_paint(cr.get());
  cairo_surface_flush(surface.get());
  std::vector<std::uint8_t> out;
  if (cairo_surface_write_to_png_stream(surface.get(), append_bytes, &out) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("PNG encoding failed");
  return out;
}

}  // namespace draw_icons
