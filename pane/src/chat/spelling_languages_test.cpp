#include "chat/spelling_languages.hpp"

#include <gtest/gtest.h>

#include <map>

namespace pane {
namespace {

Environment env_of(std::map<std::string, std::string> vars) {
  Environment env;
  env.variable = [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  env.account_home = [] { return std::nullopt; };
  return env;
}

TEST(SpellingLanguages, LocaleLanguagesWithADictionaryElseEnglish) {
  const std::set<std::string> installed = {"de_DE", "en_GB", "en_US", "fr", "pt_BR"};
  struct Case {
    std::map<std::string, std::string> vars;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{{"LANG", "de_DE.UTF-8"}}, {"de_DE"}},
      // LANGUAGE lists several; each finds its dictionary, duplicates once.
      {{{"LANGUAGE", "fr_CA:de:en_GB"}, {"LANG", "de_DE.UTF-8"}}, {"fr", "de_DE", "en_GB"}},
      // LC_ALL over LC_MESSAGES over LANG, all of them kept in that order.
      {{{"LC_ALL", "pt_BR.UTF-8"}, {"LC_MESSAGES", "en_GB.UTF-8"}, {"LANG", "de_DE"}},
       {"pt_BR", "en_GB", "de_DE"}},
      {{{"LANG", "de_AT.UTF-8@euro"}}, {"de_DE"}},
      // No dictionary for the locale, the C locale, or nothing set: English.
      {{{"LANG", "sv_SE.UTF-8"}}, {"en_US"}},
      {{{"LANG", "C.UTF-8"}, {"LC_ALL", "POSIX"}}, {"en_US"}},
      {{}, {"en_US"}},
      {{{"LANGUAGE", "::"}}, {"en_US"}},
  };
  for (const Case& c : cases) EXPECT_EQ(spelling_languages(env_of(c.vars), installed), c.want);
}

TEST(SpellingLanguages, EnglishOnlyWhenThereIsOne) {
  EXPECT_EQ(spelling_languages(env_of({{"LANG", "sv_SE"}}), {"en_AU"}),
            std::vector<std::string>{"en_AU"});
  EXPECT_TRUE(spelling_languages(env_of({{"LANG", "sv_SE"}}), {"de_DE"}).empty());
  EXPECT_TRUE(spelling_languages(env_of({}), {}).empty());
}

}  // namespace
}  // namespace pane
