#include "chat/script_dialogs.hpp"

#include <string>

#include "guards/leave_question.hpp"
#include "guards/safe_close.hpp"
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

struct Open {
  WebKitScriptDialog* script;  // one reference, given back on close
  GtkWidget* entry = nullptr;  // prompts only
};

}  // namespace

void ScriptDialogs::attach_view(WebKitWebView* view) {
  signals_.push_back(connect_signal(
      view, "script-dialog",
      +[](WebKitWebView* v, WebKitScriptDialog* d, gpointer self) -> gboolean {
        return static_cast<ScriptDialogs*>(self)->show(v, d);
      },
      this));
}

bool ScriptDialogs::show(WebKitWebView* view, WebKitScriptDialog* script) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script);
  const DialogLook* look = nullptr;
  for (const DialogLook& l : kLooks)
    if (l.type == type) look = &l;
  if (look == nullptr) return false;

  WindowHandle* window = runtime_.window_for_view(view);
  const char* message = webkit_script_dialog_get_message(script);
  const AppDefinition& def = runtime_.definition();
  const std::string product = def.settings.product_name.value_or(def.identity.name);
  // Pages no longer choose the leave-page text; the question is the shell's own.
  const bool leaving = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  const LeaveQuestion question = leave_question(leaving && take_close_request(view), product);
  const std::string text = leaving ? question.text : message ? message : "";
  GtkWidget* dialog = gtk_message_dialog_new(
      window ? window->window : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), look->message,
      GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), product.c_str());
  const char* cancel = leaving ? question.stay.c_str() : look->cancel;
  if (cancel) gtk_dialog_add_button(GTK_DIALOG(dialog), cancel, GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), leaving ? question.leave.c_str() : look->accept,
                        GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

  auto* open = new Open{webkit_script_dialog_ref(script)};
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    open->entry = gtk_entry_new();
    const char* initial = webkit_script_dialog_prompt_get_default_text(script);
    gtk_entry_set_text(GTK_ENTRY(open->entry), initial ? initial : "");
    gtk_entry_set_activates_default(GTK_ENTRY(open->entry), TRUE);
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    gtk_container_add(GTK_CONTAINER(area), open->entry);
  }
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* o = static_cast<Open*>(data);
        const bool ok = response == GTK_RESPONSE_OK;
        switch (webkit_script_dialog_get_dialog_type(o->script)) {
          case WEBKIT_SCRIPT_DIALOG_PROMPT:
            // Cancel answers null, as the page expects.
            if (ok)
              webkit_script_dialog_prompt_set_text(o->script,
                                                   gtk_entry_get_text(GTK_ENTRY(o->entry)));
            break;
          case WEBKIT_SCRIPT_DIALOG_CONFIRM:
          case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(o->script, ok);
            break;
          default:
            break;
        }
        webkit_script_dialog_close(o->script);
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      open,
      +[](gpointer data, GClosure*) {
        auto* o = static_cast<Open*>(data);
        webkit_script_dialog_unref(o->script);
        delete o;
      },
      G_CONNECT_DEFAULT);
  gtk_widget_show_all(dialog);
  return true;
}

}  // namespace pane::detail
