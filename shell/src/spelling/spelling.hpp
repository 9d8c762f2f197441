#pragma once

// Spelling in the page's text fields: the engine's own checker (which checks through Enchant), in
// the desktop's languages that have a dictionary installed (spelling_languages.hpp).

#include <webkit2/webkit2.h>

namespace shell::detail {

// Finds the dictionaries on a worker thread (Enchant loads its providers and reads their
// folders), then turns the checker on in them on the main thread. With no dictionary for any of
// the desktop's languages it stays off, silently. Meant for after the first page: start-up does
// without it.
void start_spell_checking(WebKitWebContext* context);

}  // namespace shell::detail
