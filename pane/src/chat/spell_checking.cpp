/*
 * Turns on spell checking for a web context from a low-priority idle callback. The callback asks
 * Enchant for the installed dictionaries, has spelling_languages match them against the process's
 * locale, and passes the result to WebKit. The list is worked out once per process and reused for
 * later contexts. When it is empty, the callback leaves the context as it was.
 */
#include "chat/spell_checking.hpp"

#include <enchant.h>

#include <set>
#include <string>
#include <vector>

#include "chat/spelling_languages.hpp"

namespace pane::detail {
namespace {

// The dictionaries the engine's spell checker (the same library) will find.
std::set<std::string> installed_dictionaries() {
  std::set<std::string> tags;
  EnchantBroker* broker = enchant_broker_init();
  if (broker == nullptr) return tags;
  enchant_broker_list_dicts(
      broker,
      +[](const char* tag, const char*, const char*, const char*, void* data) {
        // The set copies the tag, so the names outlive the broker that is freed below.
        static_cast<std::set<std::string>*>(data)->insert(tag);
      },
      &tags);
  enchant_broker_free(broker);
  return tags;
}

}  // namespace

// The idle source holds its own reference to the context and drops it when the source goes, so the
// caller may release the context before the callback runs.
void enable_spell_checking(WebKitWebContext* context) {
  // Looking for dictionaries takes a few milliseconds; the window comes first.
  g_idle_add_full(
      G_PRIORITY_LOW,
      +[](gpointer data) -> gboolean {
        static const std::vector<std::string> languages =
            spelling_languages(Environment::process(), installed_dictionaries());
        if (languages.empty()) return G_SOURCE_REMOVE;
        // WebKit expects a null-terminated array; the pointers borrow from the static vector, so
        // they stay valid through the call.
        std::vector<const char*> list;
        for (const std::string& l : languages) list.push_back(l.c_str());
        list.push_back(nullptr);
        auto* c = static_cast<WebKitWebContext*>(data);
        webkit_web_context_set_spell_checking_enabled(c, TRUE);
        webkit_web_context_set_spell_checking_languages(c, list.data());
        return G_SOURCE_REMOVE;
      },
      g_object_ref(context), g_object_unref);
}

}  // namespace pane::detail
