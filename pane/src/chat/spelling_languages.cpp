#include "chat/spelling_languages.hpp"

#include <algorithm>
#include <string_view>

namespace pane {
namespace {

// The variables in the order the C library consults them for messages.
constexpr std::string_view kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// "de_AT.UTF-8@euro" -> "de_AT"; nothing for the C locale.
std::string language_tag(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return {};
  return std::string(locale);
}

// The installed dictionary for a tag: the same tag, else its language alone, else the first
// one for that language in another country.
std::string dictionary_for(const std::string& tag, const std::set<std::string>& installed) {
  if (installed.contains(tag)) return tag;
  const std::string language = tag.substr(0, tag.find('_'));
  if (installed.contains(language)) return language;
  auto it = std::find_if(installed.begin(), installed.end(),
                         [&](const std::string& d) { return d.starts_with(language + "_"); });
  return it == installed.end() ? std::string() : *it;
}

}  // namespace

std::vector<std::string> spelling_languages(const Environment& env,
                                            const std::set<std::string>& installed) {
  std::vector<std::string> out;
  auto add = [&](const std::string& tag) {
    if (tag.empty()) return;
    const std::string dict = dictionary_for(tag, installed);
    if (!dict.empty() && std::find(out.begin(), out.end(), dict) == out.end()) out.push_back(dict);
  };
  for (std::string_view name : kVariables) {
    const std::optional<std::string> value = env.variable(name);
    if (!value) continue;
    std::string_view rest = *value;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      add(language_tag(rest.substr(0, colon)));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  if (out.empty()) add("en_US");
  return out;
}

}  // namespace pane
