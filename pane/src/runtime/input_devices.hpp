#pragma once

namespace pane::detail {

class Runtime;

// Makes the display library safe to use from more than one thread; must run before the
// toolkit opens its display.
void prepare_input_devices();

// On X11 displays, starts the thread that receives raw input-device events from the display
// server and forwards them into the loop. Does nothing on other displays.
void start_input_device_thread(Runtime& runtime);

}  // namespace pane::detail
