#include "chat/script_dialogs.hpp"

#include <string>

#include "chat/dialog_policy.hpp"
#include "guards/leave_question.hpp"
#include "runtime/runtime.hpp"

namespace pane::detail {
namespace {

struct DialogLook {
  WebKitScriptDialogType type;
  GtkMessageType message;
  const char* cancel;  // nullptr: no second button
  const char* accept;
};

constexpr DialogLook kLooks[] = {
    {WEBKIT_SCRIPT_DIALOG_ALERT, GTK_MESSAGE_INFO, nullptr, "_OK"},
    {WEBKIT_SCRIPT_DIALOG_CONFIRM, GTK_MESSAGE_QUESTION, "_Cancel", "_OK"},
    {WEBKIT_SCRIPT_DIALOG_PROMPT, GTK_MESSAGE_QUESTION, "_Cancel", "_OK"},
    // Its text and buttons come from the leave question.
    {WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM, GTK_MESSAGE_WARNING, nullptr, nullptr},
};

constexpr const char* kStopChoice = "_Don't allow more dialogs from this page";
constexpr const char* kStateKey = "pane-page-dialogs";

// A dialog never grows past this: longer text scrolls, and no word can widen it.
constexpr int kTextWidthChars = 60;
constexpr int kTextMinWidthChars = 20;
constexpr int kTextMaxHeight = 360;

struct Open;

// One view's page dialogs, kept on the view.
struct PageDialogs {
  DialogRate rate;
  Open* open = nullptr;  // the dialog now up, if any
  bool closing = false;  // a close request waits for the page
  bool left_asked = false;
};

struct Open {
  WebKitScriptDialog* script;  // one reference, given back on close
  GWeakRef view;
  GtkWidget* dialog = nullptr;
  GtkWidget* entry = nullptr;  // prompts only
  GtkWidget* stop = nullptr;   // when the stop choice is offered
  ~Open() {
    webkit_script_dialog_unref(script);
    g_weak_ref_clear(&view);
  }
};

PageDialogs& page_dialogs(WebKitWebView* view) {
  auto* state = static_cast<PageDialogs*>(g_object_get_data(G_OBJECT(view), kStateKey));
  if (state == nullptr) {
    state = new PageDialogs;
    g_object_set_data_full(
        G_OBJECT(view), kStateKey, state, +[](gpointer p) { delete static_cast<PageDialogs*>(p); });
  }
  return *state;
}

// The answer of a dialog the user did not accept, given at once: nothing for an alert, false
// for a confirm, null for a prompt. A leave-page question the page may not ask lets it go, so
// no page can keep itself open by asking.
void answer_unasked(WebKitScriptDialog* script) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script);
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(script, FALSE);
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(script, TRUE);
}

void on_response(GtkDialog* d, gint response, gpointer data) {
  auto* o = static_cast<Open*>(data);
  const bool ok = response == GTK_RESPONSE_OK;
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(o->script);
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Cancel answers null, as the page expects.
      if (ok)
        webkit_script_dialog_prompt_set_text(o->script, gtk_entry_get_text(GTK_ENTRY(o->entry)));
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(o->script, ok);
      break;
    default:
      break;
  }
  if (auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&o->view))) {
    PageDialogs& state = page_dialogs(view);
    if (state.open == o) state.open = nullptr;
    state.rate.closed(DialogRate::Clock::now());
    if (o->stop && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(o->stop))) state.rate.stop();
    // Staying on the page ends the close request; the next one asks again.
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM && state.closing && !ok) {
      state.closing = false;
      state.left_asked = false;
    }
    g_object_unref(view);
  }
  webkit_script_dialog_close(o->script);
  gtk_widget_destroy(GTK_WIDGET(d));
}

// The page's text in a wrapping label that scrolls past a bounded height, in place of the
// dialog's own label, which would grow with the text.
void set_text(GtkMessageDialog* dialog, const std::string& text) {
  GtkWidget* area = gtk_message_dialog_get_message_area(dialog);
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* c = children; c != nullptr; c = c->next) {
    gtk_widget_set_no_show_all(GTK_WIDGET(c->data), TRUE);
    gtk_widget_hide(GTK_WIDGET(c->data));
  }
  g_list_free(children);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), kTextWidthChars);
  gtk_label_set_width_chars(GTK_LABEL(label), kTextMinWidthChars);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_yalign(GTK_LABEL(label), 0);
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroll), TRUE);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroll), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroll), kTextMaxHeight);
  gtk_container_add(GTK_CONTAINER(scroll), label);
  gtk_container_add(GTK_CONTAINER(area), scroll);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // A new document: what the user chose for the last one does not hold for it.
  if (event == WEBKIT_LOAD_COMMITTED) page_dialogs(view).rate.reset();
}

}  // namespace

void ScriptDialogs::attach_view(WebKitWebView* view) {
  signals_.push_back(connect_signal(
      view, "script-dialog",
      +[](WebKitWebView* v, WebKitScriptDialog* d, gpointer self) -> gboolean {
        return static_cast<ScriptDialogs*>(self)->show(v, d);
      },
      this));
  signals_.push_back(connect_signal(view, "load-changed", on_load_changed, nullptr));
}

bool ScriptDialogs::show(WebKitWebView* view, WebKitScriptDialog* script) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script);
  const DialogLook* look = nullptr;
  for (const DialogLook& l : kLooks)
    if (l.type == type) look = &l;
  if (look == nullptr) return false;

  PageDialogs& state = page_dialogs(view);
  const bool leave = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  // While the window closes, the page gets one leave-page question and nothing else.
  if (state.closing && (!leave || state.left_asked)) {
    answer_unasked(script);
    return true;
  }
  // The engine asks one at a time; a second one now would only stack on the first.
  if (state.open != nullptr) {
    answer_unasked(script);
    return true;
  }
  const DialogRate::Show shown = state.rate.opened(DialogRate::Clock::now());
  if (shown == DialogRate::Show::Suppressed) {
    answer_unasked(script);
    return true;
  }
  if (state.closing) state.left_asked = true;

  WindowHandle* window = runtime_.window_for_view(view);
  const AppDefinition& def = runtime_.definition();
  const std::string product = def.settings.product_name.value_or(def.identity.name);
  // Pages no longer choose the leave-page text; the question is the shell's own, and says the
  // program is closing when the user closes the window.
  const LeaveQuestion question = leave_question(leave && state.closing, product);
  const std::string text =
      leave ? question.text : dialog_text(webkit_script_dialog_get_message(script));
  GtkWidget* dialog = gtk_message_dialog_new(
      window ? window->window : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), look->message,
      GTK_BUTTONS_NONE, nullptr);
  set_text(GTK_MESSAGE_DIALOG(dialog), text);
  gtk_window_set_title(GTK_WINDOW(dialog), product.c_str());
  const char* cancel = leave ? question.stay.c_str() : look->cancel;
  if (cancel) gtk_dialog_add_button(GTK_DIALOG(dialog), cancel, GTK_RESPONSE_CANCEL);
  GtkWidget* accept = gtk_dialog_add_button(
      GTK_DIALOG(dialog), leave ? question.leave.c_str() : look->accept, GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

  auto* open = new Open{webkit_script_dialog_ref(script), {}, dialog};
  g_weak_ref_init(&open->view, view);
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    open->entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(open->entry),
                       dialog_text(webkit_script_dialog_prompt_get_default_text(script)).c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(open->entry), TRUE);
    gtk_container_add(GTK_CONTAINER(area), open->entry);
  }
  if (shown == DialogRate::Show::OfferStop && !leave) {
    open->stop = gtk_check_button_new_with_mnemonic(kStopChoice);
    gtk_container_add(GTK_CONTAINER(area), open->stop);
  }
  state.open = open;
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_response), open,
      +[](gpointer data, GClosure*) { delete static_cast<Open*>(data); }, G_CONNECT_DEFAULT);
  gtk_widget_show_all(dialog);
  // Enter answers the dialog rather than ticking the stop choice.
  gtk_widget_grab_focus(open->entry ? open->entry : accept);
  gtk_window_present(GTK_WINDOW(dialog));
  runtime_.observe_event(std::string("page-dialog:") + (open->stop ? "offers-stop" : "plain"));
  return true;
}

CloseRequest page_close_requested(WebKitWebView* view) {
  PageDialogs& state = page_dialogs(view);
  if (state.closing) return CloseRequest::CloseNow;
  state.closing = true;
  state.left_asked = false;
  // A leave-page question already up stays: it is the one the page gets.
  if (state.open != nullptr && webkit_script_dialog_get_dialog_type(state.open->script) !=
                                   WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    gtk_dialog_response(GTK_DIALOG(state.open->dialog), GTK_RESPONSE_DELETE_EVENT);
  else if (state.open != nullptr)
    state.left_asked = true;
  return CloseRequest::AskPage;
}

void page_close_held(WebKitWebView* view) {
  PageDialogs& state = page_dialogs(view);
  state.closing = false;
  state.left_asked = false;
}

CloseWait page_close_state(WebKitWebView* view) {
  PageDialogs& state = page_dialogs(view);
  if (!state.closing) return CloseWait::Stayed;
  if (state.open != nullptr) return CloseWait::Asking;
  return CloseWait::Unanswered;
}

}  // namespace pane::detail
