// Saves what a window shows as a binary PPM, so a test can look at it the way a user would.
//   window_shot <window-id> <out.ppm>
// A window found by its title may not be mapped yet, or may be resized while it is read; both
// make the server refuse the read, so the read is tried again for a bounded time.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

int last_error = 0;

// Xlib's default handler ends the process; a refused read is only a reason to look again.
int note_error(Display*, XErrorEvent* event) {
  last_error = event->error_code;
  return 0;
}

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
  XSetErrorHandler(note_error);
  XWindowAttributes attrs{};
  XImage* image = nullptr;
  bool exists = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!image && std::chrono::steady_clock::now() < deadline) {
    last_error = 0;
    exists = XGetWindowAttributes(d, id, &attrs) != 0 && last_error == 0;
    if (!exists) break;  // a window that is gone does not come back
    if (attrs.map_state == IsViewable) {
      image = XGetImage(d, id, 0, 0, static_cast<unsigned>(attrs.width),
                        static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
      XSync(d, False);
      if (image && last_error != 0) {
        XDestroyImage(image);
        image = nullptr;
      }
    }
    if (!image) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!image) {
    std::fprintf(stderr,
                 exists ? "window_shot: window %s is not shown\n" : "window_shot: no window %s\n",
                 argv[1]);
    XCloseDisplay(d);
    return 1;
  }
  std::vector<unsigned char> rgb;
  rgb.reserve(static_cast<std::size_t>(attrs.width) * static_cast<std::size_t>(attrs.height) * 3);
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
