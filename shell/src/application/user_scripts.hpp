#pragma once

// Scripts the shell puts into documents at document start, before any script of the page.

#include <webkit2/webkit2.h>

#include <string_view>

namespace shell::detail {

enum class Frames { top, all };

// Adds a script to run at document start in the given frames: in the page's own world, or in
// the isolated world `world` when one is named. Within a world, scripts run in the order added.
void add_document_start_script(WebKitUserContentManager* content, std::string_view source,
                               Frames frames, const char* world = nullptr);

}  // namespace shell::detail
