// Which dictionaries the spelling checker gets, from the desktop's languages as GLib lists them
// and the dictionaries Enchant finds.

#include "spelling/spelling_languages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using shell::detail::spelling_languages;
using Tags = std::vector<std::string>;

// What Debian's hunspell-en-us and hunspell-es install, as Enchant lists them.
const Tags kInstalled = {"en_US", "es_AR", "es_ES", "es_MX"};

struct Case {
  const char* name;
  Tags locale_names;  // as g_get_language_names() gives them
  Tags languages;
};

const Case kCases[] = {
    {"LANG=es_ES.UTF-8@euro",
     {"es_ES.UTF-8@euro", "es_ES@euro", "es_ES.UTF-8", "es_ES", "es.UTF-8@euro", "es@euro",
      "es.UTF-8", "es", "C"},
     {"es_ES"}},
    {"LANG=es_MX.UTF-8", {"es_MX.UTF-8", "es_MX", "es.UTF-8", "es", "C"}, {"es_MX"}},
    {"LANGUAGE=es_ES:en_US", {"es_ES", "es", "en_US", "en", "C"}, {"es_ES", "en_US"}},
    // A bare language: its own country's dictionary, else the first of that language.
    {"LANGUAGE=es:en", {"es", "en", "C"}, {"es_ES", "en_US"}},
    // A territory without a dictionary of its own falls to its language's.
    {"LANG=en_GB.UTF-8", {"en_GB.UTF-8", "en_GB", "en.UTF-8", "en", "C"}, {"en_US"}},
    // A name with its codeset and modifier, without the shorter forms GLib adds.
    {"es_ES.UTF-8@euro alone", {"es_ES.UTF-8@euro"}, {"es_ES"}},
    {"es@euro alone", {"es@euro"}, {"es_ES"}},
    // No dictionary for any of them.
    {"LANG=fi_FI.UTF-8", {"fi_FI.UTF-8", "fi_FI", "fi.UTF-8", "fi", "C"}, {}},
    {"LANG=C.UTF-8", {"C.UTF-8", "C"}, {}},
    {"LANG=POSIX", {"POSIX", "C"}, {}},
    {"nothing set", {"C"}, {}},
    {"an empty name", {"", ".UTF-8", "C"}, {}},
    // Languages without a dictionary are skipped, the others kept in the desktop's order.
    {"LANGUAGE=fi:es_MX:en", {"fi", "es_MX", "es", "en", "C"}, {"es_MX", "en_US"}},
};

TEST(SpellingLanguages, TheDesktopsLanguagesThatHaveADictionaryInItsOrder) {
  for (const Case& c : kCases) {
    EXPECT_EQ(spelling_languages(c.locale_names, kInstalled), c.languages) << c.name;
  }
}

TEST(SpellingLanguages, NoDictionariesAtAllNoLanguages) {
  const Tags names = {"es_ES.UTF-8", "es_ES", "es", "en", "C"};
  EXPECT_TRUE(spelling_languages(names, {}).empty());
}

// A language given bare takes the first dictionary of its own, never one of a language that
// merely starts the same way.
TEST(SpellingLanguages, ABareLanguageMatchesOnlyItsOwnDictionaries) {
  const Tags installed = {"est_EE", "es_CL"};
  EXPECT_EQ(spelling_languages(Tags{"es", "C"}, installed), Tags{"es_CL"});
  EXPECT_TRUE(spelling_languages(Tags{"e", "C"}, installed).empty());
}

}  // namespace
