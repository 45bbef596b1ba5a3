#include "runtime/input_devices.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

#include <atomic>

#include "runtime/runtime.hpp"
#include "runtime/thread_start.hpp"

namespace pane::detail {
namespace {

// Raw events arrive far faster than anything needs them; one forward waits in the loop at a
// time and carries the newest kind.
std::atomic<bool> g_forward_pending{false};
std::atomic<int> g_last_event{0};

void forward(Runtime& runtime, int evtype) {
  g_last_event.store(evtype, std::memory_order_relaxed);
  if (g_forward_pending.exchange(true)) return;
  runtime.post([&runtime] {
    g_forward_pending.store(false);
    runtime.on_device_event(g_last_event.load(std::memory_order_relaxed));
  });
}

void run(Runtime& runtime, Display* display, int opcode) {
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    XGenericEventCookie* cookie = &event.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != opcode) continue;
    if (XGetEventData(display, cookie)) {
      forward(runtime, cookie->evtype);
      XFreeEventData(display, cookie);
    }
  }
}

}  // namespace

void prepare_input_devices() {
  // The input-device thread reads its own connection while the toolkit uses another; the
  // library's shared state needs its locks for that.
  XInitThreads();
}

void start_input_device_thread(Runtime& runtime) {
  GdkDisplay* gdk_display = gdk_display_get_default();
  if (gdk_display == nullptr || !GDK_IS_X11_DISPLAY(gdk_display)) return;
  // A connection of its own, so this thread never touches the toolkit's.
  Display* display = XOpenDisplay(gdk_display_get_name(gdk_display));
  if (display == nullptr) return;
  int opcode = 0, first_event = 0, first_error = 0;
  int major = 2, minor = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &first_event, &first_error) ||
      XIQueryVersion(display, &major, &minor) != Success) {
    XCloseDisplay(display);
    return;
  }
  unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(mask_bits, XI_RawMotion);
  XISetMask(mask_bits, XI_RawButtonPress);
  XISetMask(mask_bits, XI_RawButtonRelease);
  XISetMask(mask_bits, XI_RawKeyPress);
  XISetMask(mask_bits, XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, sizeof mask_bits, mask_bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  XFlush(display);
  // Lives until the process ends, blocked on the display connection.
  start_detached_thread("input-device",
                        [&runtime, display, opcode] { run(runtime, display, opcode); });
}

}  // namespace pane::detail
