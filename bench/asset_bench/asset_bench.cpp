// Measures answering requests from the compressed asset table against a bare program that keeps
// the same files uncompressed, in the same process and run, and prints the ratios.
//
//   asset_bench [rounds]
//
// Part one is the pure answer (lookup, expansion, media type, headers) against a one-shot
// decompression into a buffer of known size. Part two, when a display is available, loads each
// asset in a web view through the asset scheme and through a bare scheme handler that finishes
// synchronously from uncompressed bytes.
#include <brotli/decode.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "assets/asset_request.hpp"
#include "assets/asset_scheme.hpp"
#include "pane/definition.hpp"
#include "runtime/gobject_ptr.hpp"

namespace asset_bench {
// Expands every table entry once into a map from path to bytes, then times assets through the
// product's route and through the bare one and prints a row for each. The map gives the pure part
// its output sizes and is the storage the bare scheme handler streams from without copying, so it
// has to outlive the web views and stay unchanged while they load. The web view part runs one load
// at a time, blocking in a main loop until the engine reports its end.
const pane::AssetTable& product_assets();
}

namespace {

using Clock = std::chrono::steady_clock;
using pane::detail::GObjectPtr;

volatile std::size_t g_sink = 0;  // keeps the measured work from being optimised away

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::map<std::string, std::vector<std::uint8_t>> expanded_copies(const pane::AssetTable& table) {
  std::map<std::string, std::vector<std::uint8_t>> out;
  for (const pane::AssetEntry& e : table.entries()) out[std::string(e.path)] = *table.get(e.path);
  return out;
}

void print_row(const std::string& what, double ours, double bare) {
  std::printf("%-28s %12.2f %12.2f %8.2f\n", what.c_str(), ours * 1e6, bare * 1e6, ours / bare);
}

void pure_part(const pane::AssetTable& table,
               const std::map<std::string, std::vector<std::uint8_t>>& plain, int rounds) {
  std::printf("\npure answer, microseconds per request\n%-28s %12s %12s %8s\n", "asset", "table",
              "bare", "ratio");
  for (const pane::AssetEntry& e : table.entries()) {
    std::string uri = std::string(pane::detail::kAssetSchemeOrigin) + std::string(e.path);
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
      auto r = pane::detail::answer_asset_request(table, uri, pane::detail::kAssetSchemeOrigin,
                                                  pane::detail::kAssetSchemeOrigin, {});
      g_sink = g_sink + r.body.size();
    }
    double ours = seconds_since(start) / rounds;

    const std::size_t size = plain.at(std::string(e.path)).size();
    // Allocated once, outside the timed loop, so the bare side reuses one buffer of the exact
    // size, while the other side makes and frees a whole response in each round.
    std::vector<std::uint8_t> out(size);
    start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
      // Brotli reads this as the buffer's capacity and overwrites it with the number of bytes
      // written, so it is set again each round.
      std::size_t out_size = out.size();
      BrotliDecoderDecompress(e.compressed.size(), e.compressed.data(), &out_size, out.data());
      g_sink = g_sink + out_size;
    }
    double bare = seconds_since(start) / rounds;
    print_row(std::string(e.path), ours, bare);
  }
}

// The bare program's handler: uncompressed bytes, answered at once on the main thread.
void bare_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& files = *static_cast<std::map<std::string, std::vector<std::uint8_t>>*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  auto it = files.find(path);
  if (it == files.end()) it = files.find("/index.html");
  // The stream reads straight from the map's storage, and the null destroy function leaves the
  // bytes owned by the map.
  auto stream = GObjectPtr<GInputStream>::adopt(
      g_memory_input_stream_new_from_data(it->second.data(), it->second.size(), nullptr));
  // Chosen by suffix alone; a name with none of the three counts as HTML, so "/app.js" is
  // text/javascript and "/notes" is text/html.
  const char* type = path.ends_with(".svg")   ? "image/svg+xml"
                     : path.ends_with(".js")  ? "text/javascript"
                     : path.ends_with(".css") ? "text/css"
                                              : "text/html";
  webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(it->second.size()),
                                   type);
}

// Shared by time_loads and its two signal handlers. It sits on time_loads' stack, and `failed` is
// not cleared between loads, so one failure, even while warming up, marks the whole series.
struct LoadWait {
  GMainLoop* loop;
  bool failed = false;
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) g_main_loop_quit(static_cast<LoadWait*>(data)->loop);
}

// Only records the failure: WebKit still sends WEBKIT_LOAD_FINISHED after it, and that is what
// ends the wait. FALSE lets the default handling go on.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  static_cast<LoadWait*>(data)->failed = true;
  return FALSE;
}

// Seconds per load of `uri`, averaged over `rounds` loads after a few to warm up.
double time_loads(WebKitWebView* view, const std::string& uri, int rounds) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  LoadWait wait{loop};
  gulong changed = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &wait);
  gulong failed = g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &wait);
  auto load_once = [&] {
    webkit_web_view_load_uri(view, uri.c_str());
    g_main_loop_run(loop);
  };
  for (int i = 0; i < 3; ++i) load_once();
  auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) load_once();
  double per_load = seconds_since(start) / rounds;
  // The view is used again for the next asset, so handlers left connected would be called with a
  // pointer to this call's dead `wait` and its released loop.
  g_signal_handler_disconnect(view, changed);
  g_signal_handler_disconnect(view, failed);
  g_main_loop_unref(loop);
  if (wait.failed) std::fprintf(stderr, "asset_bench: a load of %s failed\n", uri.c_str());
  return per_load;
}

void engine_part(const pane::AssetTable& table,
                 std::map<std::string, std::vector<std::uint8_t>>& plain, int rounds) {
  pane::AppDefinition definition;
  definition.assets = table;

  auto ours_context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
  pane::detail::register_asset_scheme(ours_context.get(), definition,
                                      std::string(pane::detail::kAssetSchemeOrigin));
  auto bare_context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
  webkit_web_context_register_uri_scheme(bare_context.get(), "bare", bare_request, &plain, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(bare_context.get()), "bare");

  // The page's own scripts would navigate away; the loads measure serving only.
  auto make_view = [](WebKitWebContext* context) {
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(settings, FALSE);
    // A new widget starts with a floating reference; sinking it makes a real one for the pointer
    // to own, so the view stays valid even after the window is destroyed.
    return GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
  };
  GtkWidget* window = gtk_offscreen_window_new();
  auto ours_view = make_view(ours_context.get());
  auto bare_view = make_view(bare_context.get());
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(ours_view.get()), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(bare_view.get()), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_widget_show_all(window);

  std::printf("\nweb view load, microseconds per load\n%-28s %12s %12s %8s\n", "asset",
              "asset scheme", "bare", "ratio");
  for (const pane::AssetEntry& e : table.entries()) {
    std::string path(e.path);
    if (path.ends_with(".html")) continue;  // the start page navigates on by its refresh
    double ours =
        time_loads(ours_view.get(), std::string(pane::detail::kAssetSchemeOrigin) + path, rounds);
    double bare = time_loads(bare_view.get(), "bare://localhost" + path, rounds);
    print_row(path, ours, bare);
  }
  gtk_widget_destroy(window);
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and is raised to 1, as are negative counts, so the later
  // divisions by `rounds` hold.
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  const pane::AssetTable& table = asset_bench::product_assets();
  auto plain = expanded_copies(table);

  std::printf("asset_bench: %d rounds; ratio = table / bare (lower is better)\n", rounds);
  pure_part(table, plain, rounds);

  // Tried only after the pure part, which therefore also runs on a machine with no display;
  // skipping the rest still exits with 0.
  if (!gtk_init_check(&argc, &argv)) {
    std::printf("\nno display: web view part skipped\n");
    return 0;
  }
  // One load for each twenty rounds, and at least one: 2000 gives 100, while 10 / 20 is 0 and
  // becomes 1.
  engine_part(table, plain, std::max(1, rounds / 20));
  return 0;
}
