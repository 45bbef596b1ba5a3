// Saves what a window shows as a binary PPM, so a test can look at it the way a user would.
//   window_shot <window-id> <out.ppm>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Scales the masked bits of a pixel to 0..255 whatever the visual's layout.
unsigned channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1UL) == 0) ++shift;
  unsigned long max = mask >> shift;
  return static_cast<unsigned>(((pixel & mask) >> shift) * 255UL / max);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_shot <window-id> <out.ppm>\n");
    return 2;
  }
  char* end = nullptr;
  unsigned long id = std::strtoul(argv[1], &end, 0);
  if (end == argv[1] || *end != '\0') {
    std::fprintf(stderr, "window_shot: %s is not a window id\n", argv[1]);
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "window_shot: cannot open display\n");
    return 2;
  }
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(d, id, &attrs)) {
    std::fprintf(stderr, "window_shot: no window %s\n", argv[1]);
    return 1;
  }
  XImage* image = XGetImage(d, id, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  if (!image) {
    std::fprintf(stderr, "window_shot: cannot read the window's pixels\n");
    return 1;
  }
  std::vector<unsigned char> rgb;
  rgb.reserve(static_cast<std::size_t>(attrs.width) * attrs.height * 3);
  for (int y = 0; y < attrs.height; ++y) {
    for (int x = 0; x < attrs.width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      rgb.push_back(static_cast<unsigned char>(channel(p, image->red_mask)));
      rgb.push_back(static_cast<unsigned char>(channel(p, image->green_mask)));
      rgb.push_back(static_cast<unsigned char>(channel(p, image->blue_mask)));
    }
  }
  XDestroyImage(image);
  XCloseDisplay(d);

  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) {
    std::fprintf(stderr, "window_shot: cannot write %s\n", argv[2]);
    return 1;
  }
  std::fprintf(out, "P6\n%d %d\n255\n", attrs.width, attrs.height);
  bool ok = std::fwrite(rgb.data(), 1, rgb.size(), out) == rgb.size();
  ok = std::fclose(out) == 0 && ok;
  return ok ? 0 : 1;
}
