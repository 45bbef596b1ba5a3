#pragma once

// Test-only: runs a main context until a condition holds, or gives up after 20 s.

#include <glib.h>

namespace pane::testing {

template <class Done>
bool run_until(GMainContext* context, Done done) {
  bool late = false;
  GSource* timer = g_timeout_source_new_seconds(20);
  g_source_set_callback(
      timer,
      +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &late, nullptr);
  g_source_attach(timer, context);
  while (!done() && !late) g_main_context_iteration(context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  return done();
}

inline bool run_until(const bool& flag) {
  return run_until(nullptr, [&] { return flag; });
}

}  // namespace pane::testing
