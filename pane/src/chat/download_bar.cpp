/*
 * Shows one row for each running download in a box under the page. The first row makes rows_for
 * wrap the page in a new vertical box, and later rows find the same bar through data stored on
 * that box. A DownloadRow owns its widgets' place in the bar: the constructor adds the row and
 * shows the bar, update refreshes it, and the destructor removes it and hides the bar once it is
 * empty.
 */
#include "chat/download_bar.hpp"

#include "chat/downloads.hpp"

namespace pane::detail {
namespace {

constexpr const char* kBarKey = "pane-download-bar";

// The box of rows under the view's page, made the first time. The view keeps its place (a
// menu bar's box, say): the box with the page and the bar takes it. Nothing while the view is
// in no window yet.
GtkBox* rows_for(WebKitWebView* view) {
  GtkWidget* page = GTK_WIDGET(view);
  GtkWidget* parent = gtk_widget_get_parent(page);
  if (parent == nullptr) return nullptr;
  // After the first call the page's parent is the wrapping box, which carries the key, so the page
  // is moved only once.
  if (void* rows = g_object_get_data(G_OBJECT(parent), kBarKey)) return GTK_BOX(rows);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_container_set_border_width(GTK_CONTAINER(rows), 4);
  g_object_set_data(G_OBJECT(box), kBarKey, rows);
  // Removing the page from its parent drops the container's reference, which could be the last;
  // this one keeps the page alive until it is packed again.
  auto keep = GObjectPtr<GtkWidget>::retain(page);
  // Moving the page takes the keyboard from it; someone typing a message keeps it.
  const bool focused = gtk_widget_is_focus(page);
  gboolean expand = TRUE, fill = TRUE;
  guint padding = 0;
  GtkPackType pack = GTK_PACK_START;
  const bool in_box = GTK_IS_BOX(parent);
  // The wrapping box takes over the page's packing, so an expanding page still fills the window
  // after the move.
  if (in_box) gtk_box_query_child_packing(GTK_BOX(parent), page, &expand, &fill, &padding, &pack);
  gtk_container_remove(GTK_CONTAINER(parent), page);
  gtk_box_pack_start(GTK_BOX(box), page, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(box), rows, FALSE, FALSE, 0);
  if (in_box) {
    (pack == GTK_PACK_END ? gtk_box_pack_end : gtk_box_pack_start)(GTK_BOX(parent), box, expand,
                                                                   fill, padding);
  } else {
    gtk_container_add(GTK_CONTAINER(parent), box);
  }
  // Shows only the outer box; the bar stays hidden until a row is added.
  gtk_widget_show(box);
  if (focused) gtk_widget_grab_focus(page);
  return GTK_BOX(rows);
}

}  // namespace

DownloadRow::DownloadRow(WebKitWebView* view, std::string name, std::function<void()> cancel)
    : name_(std::move(name)), cancel_(std::move(cancel)) {
  GtkBox* rows = rows_for(view);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget* label = gtk_label_new(progress_text(name_, 0, -1).c_str());
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_width_chars(GTK_LABEL(label), 24);
  GtkWidget* bar = gtk_progress_bar_new();
  gtk_widget_set_valign(bar, GTK_ALIGN_CENTER);
  GtkWidget* button = gtk_button_new_with_mnemonic("_Cancel");
  gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), bar, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(row), button, FALSE, FALSE, 0);
  if (rows != nullptr) {
    gtk_box_pack_start(rows, row, FALSE, FALSE, 0);
    row_ = GObjectPtr<GtkWidget>::retain(row);
  } else {
    // No container takes the row's floating reference here, so it is sunk and owned directly; the
    // row can then be updated and destroyed like a packed one.
    row_ = GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(row)));
  }
  label_ = GObjectPtr<GtkWidget>::retain(label);
  bar_ = GObjectPtr<GtkWidget>::retain(bar);
  clicked_ = connect_signal(
      button, "clicked",
      +[](GtkButton*, gpointer self) {
        // The owner may go in this call.
        std::function<void()> stop = static_cast<DownloadRow*>(self)->cancel_;
        // Runs the copy, because cancelling can lead to this row being destroyed together with
        // cancel_.
        if (stop) stop();
      },
      this);
  gtk_widget_show_all(row);
  if (rows != nullptr) gtk_widget_show(GTK_WIDGET(rows));
}

DownloadRow::~DownloadRow() {
  // The click handler holds a plain pointer to this object, so it is disconnected before the
  // widgets go.
  clicked_ = SignalConnection();
  // Read before the row is destroyed, which unparents it. It is null when the row was never packed
  // or its container went first.
  GtkWidget* rows = gtk_widget_get_parent(row_.get());
  gtk_widget_destroy(row_.get());
  // An empty bar takes no room.
  if (rows != nullptr) {
    GList* left = gtk_container_get_children(GTK_CONTAINER(rows));
    if (left == nullptr) gtk_widget_hide(rows);
    g_list_free(left);
  }
}

void DownloadRow::update(std::uint64_t received, std::int64_t announced) {
  gtk_label_set_text(GTK_LABEL(label_.get()), progress_text(name_, received, announced).c_str());
  GtkProgressBar* bar = GTK_PROGRESS_BAR(bar_.get());
  // With an announced size the bar shows a share, such as 512 of 2048 bytes as 0.25; with zero or
  // a negative size it only pulses to show activity.
  if (announced > 0) {
    gtk_progress_bar_set_fraction(bar,
                                  static_cast<double>(received) / static_cast<double>(announced));
  } else {
    gtk_progress_bar_pulse(bar);
  }
}

}  // namespace pane::detail
