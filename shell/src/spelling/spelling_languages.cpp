/*
 * Matches the desktop's locale names against the installed dictionary tags, in one pass that keeps
 * the desktop's order. Each name is cut to its tag and looked up exactly; a bare language that
 * fails this goes through a fallback search. The list built so far is consulted along the way, so
 * earlier names decide what later ones may add.
 */
#include "spelling/spelling_languages.hpp"

#include <algorithm>
#include <string_view>

namespace shell::detail {

namespace {

// ll_TT.codeset@modifier without its codeset and modifier.
std::string_view without_codeset(std::string_view name) {
  return name.substr(0, name.find_first_of(".@"));
}

// A tag without '_' is returned whole, since substr() takes npos as "to the end".
std::string_view language_of(std::string_view tag) { return tag.substr(0, tag.find('_')); }

bool is_installed(std::string_view tag, std::span<const std::string> installed) {
  return std::find(installed.begin(), installed.end(), tag) != installed.end();
}

// The dictionary a bare language stands for: its own country's (es_ES, de_DE), else the first
// of that language the checker lists; empty when there is none.
std::string for_language(std::string_view language, std::span<const std::string> installed) {
  std::string own_country(language);
  own_country += '_';
  // Upper-cases ASCII letters by hand, so the result doesn't depend on the process locale.
  for (const char c : language) own_country += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (is_installed(own_country, installed)) return own_country;
  for (const std::string& tag : installed) {
    // The length test passes over the bare tag itself, so only longer ones such as es_MX match es.
    if (language_of(tag) == language && tag.size() > language.size()) return tag;
  }
  return {};
}

}  // namespace

std::vector<std::string> spelling_languages(std::span<const std::string> locale_names,
                                            std::span<const std::string> installed) {
  std::vector<std::string> chosen;
  const auto has_language = [&](std::string_view language) {
    return std::any_of(chosen.begin(), chosen.end(),
                       [&](const std::string& tag) { return language_of(tag) == language; });
  };
  // With only en_US installed, en_GB.UTF-8 and en_GB add nothing, then en tries en_EN and settles
  // on en_US.
  for (const std::string& name : locale_names) {
    const std::string_view tag = without_codeset(name);
    if (tag.empty() || tag == "C" || tag == "POSIX") continue;
    // es_ES.UTF-8 and es_ES both come down to es_ES, which must be listed once.
    if (std::find(chosen.begin(), chosen.end(), tag) != chosen.end()) continue;
    if (is_installed(tag, installed)) {
      chosen.emplace_back(tag);
    } else if (tag.find('_') == std::string_view::npos && !has_language(tag)) {
      if (std::string fallback = for_language(tag, installed); !fallback.empty()) {
        chosen.push_back(std::move(fallback));
      }
    }
  }
  return chosen;
}

}  // namespace shell::detail
