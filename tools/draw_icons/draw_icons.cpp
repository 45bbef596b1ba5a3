// Writes the committed icon files under <repository root>: icons/ and packaging/vorix.png.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "containers.hpp"
#include "mark.hpp"

namespace fs = std::filesystem;
using draw_icons::Band;
using draw_icons::Bytes;

namespace {

// The bundle's application icon has a narrower band of its own.
constexpr Band kBundleBand{76, 179};

void write_file(const fs::path& path, const Bytes& bytes) {
  const fs::path partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + partial.string());
  }
  fs::rename(partial, path);
  std::printf("wrote %s (%zu bytes)\n", path.c_str(), bytes.size());
}

Bytes mark(int size) { return draw_icons::draw_mark_png(size, draw_icons::scaled_band(size)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_icons <repository root>\n");
    return 2;
  }
  try {
    const fs::path root = argv[1];
    const fs::path icons = root / "icons";
    const fs::path packaging = root / "packaging";
    if (!fs::is_directory(packaging))
      throw std::runtime_error(packaging.string() +
                               " is not a directory; give the repository root");
    fs::create_directories(icons);

    write_file(icons / "32x32.png", mark(32));
    write_file(icons / "128x128.png", mark(128));
    write_file(icons / "128x128@2x.png", mark(256));
    // The window's own sizes, so no window manager has to scale the mark for its lists.
    for (int size : {48, 64})
      write_file(icons / (std::to_string(size) + "x" + std::to_string(size) + ".png"), mark(size));
    // Too small for the pixel letters: the next size up, halved.
    write_file(icons / "16x16.png", draw_icons::halved_png(mark(32)));
    write_file(icons / "24x24.png", draw_icons::halved_png(mark(48)));

    // No 16 x 16 entry: five letters cannot be drawn legibly in 16 pixels; systems scale 32.
    const std::vector<draw_icons::IcoEntry> ico{{32, mark(32)}, {48, mark(48)}, {256, mark(256)}};
    write_file(icons / "icon.ico", draw_icons::write_ico(ico));

    const std::vector<draw_icons::IcnsEntry> icns{{{'i', 'c', 'p', '5'}, mark(32)},
                                                  {{'i', 'c', 'p', '6'}, mark(64)},
                                                  {{'i', 'c', '0', '7'}, mark(128)},
                                                  {{'i', 'c', '0', '8'}, mark(256)},
                                                  {{'i', 'c', '0', '9'}, mark(512)}};
    write_file(icons / "icon.icns", draw_icons::write_icns(icns));

    write_file(packaging / "vorix.png", draw_icons::draw_mark_png(256, kBundleBand));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "draw_icons: %s\n", e.what());
    return 1;
  }
  return 0;
}
