/* Stands in for the shell in bundle tests: a GTK window with a web view that
 * runs a script in the web process and reports what it saw, then quits. */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

/* Same layout as the framework's bundle-kind marker, so the bundler patches it. */
char bundle_marker[28] = "PANE_BUNDLE_KIND_MARKER:UNK";

static void report(const char* key, const char* value) {
  printf("%s=%s\n", key, value != NULL ? value : "(unset)");
}

/* Completes the evaluation that load_changed began. A null value means the call failed and `error`
   is set, so its message can be read without a check. Both branches go on to quit the main loop,
   so a failed script ends the probe too, and main still returns 0. */
static void script_done(GObject* view, GAsyncResult* result, gpointer data) {
  (void)data;
  GError* error = NULL;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != NULL) {
    char* text = jsc_value_to_string(value);
    report("script", text);
    g_free(text);
    g_object_unref(value);
  } else {
    report("script_error", error->message);
    g_error_free(error);
  }
  fflush(stdout);
  gtk_main_quit();
}

/* WebKit emits this signal at several stages of one load. Waiting for the finished stage means the
   title is there to read, and the script line becomes `script=probe 42`. */
static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  webkit_web_view_evaluate_javascript(view, "document.title + ' ' + (6 * 7)", -1, NULL, NULL, NULL,
                                      script_done, NULL);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  char cwd[4096];
  report("cwd", getcwd(cwd, sizeof cwd));
  report("marker", (const char*)(volatile char*)bundle_marker);
  GSList* formats = gdk_pixbuf_get_formats();
  char count[16];
  snprintf(count, sizeof count, "%u", g_slist_length(formats));
  /* Frees the list alone, as the format records belong to gdk-pixbuf. */
  g_slist_free(formats);
  report("pixbuf_formats", count);
  /* gtk_init has already taken out the options it recognises, so only the remaining arguments are
     reported. */
  for (int i = 1; i < argc; i++) report("arg", argv[i]);
  const char* names[] = {"APPDIR",
                         "APPIMAGE",
                         "GTK_THEME",
                         "GDK_BACKEND",
                         "XDG_DATA_DIRS",
                         "GSETTINGS_SCHEMA_DIR",
                         "GIO_EXTRA_MODULES",
                         "GST_PLUGIN_SYSTEM_PATH_1_0"};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; i++) report(names[i], getenv(names[i]));
  /* Stdout is block-buffered when piped. Flushing here keeps these lines even if starting the web
     view kills the process. */
  fflush(stdout);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<title>probe</title><p>bundle probe", NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
