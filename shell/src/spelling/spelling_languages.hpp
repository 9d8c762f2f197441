#pragma once

// Which dictionaries the engine's spelling checker uses: those of the languages the desktop asks
// for, in its order, that are installed. Plain C++ over the lists GLib and Enchant give.

#include <span>
#include <string>
#include <vector>

namespace shell::detail {

// `locale_names` in the order GLib gives them (g_get_language_names(): from LANGUAGE, LC_ALL,
// LC_MESSAGES or LANG, each name followed by its shorter forms, "C" last); `installed` the tags
// of the dictionaries the checker finds (es_ES, en_US, …). Each name counts without its codeset
// and modifier (es_ES.UTF-8@euro is es_ES). A name whose dictionary is installed is taken; a bare
// language (es, as in LANGUAGE=es:en) takes its own country's dictionary (es_ES) or else the first
// installed one of that language, unless a dictionary of that language was already taken. A
// territory without a dictionary of its own (en_GB) falls to its bare language after it.
// Empty: no language of the desktop has a dictionary.
[[nodiscard]] std::vector<std::string> spelling_languages(std::span<const std::string> locale_names,
                                                          std::span<const std::string> installed);

}  // namespace shell::detail
