#pragma once

// The documents' end of the launcher badge: navigator.setAppBadge() and clearAppBadge() in the
// documents of the application's hosts (scripts/app_badge.js), their way to the shell through the
// shell's isolated world (scripts/app_badge_isolated.js, run in a document when it sets its first
// badge), and the shell's check of the origin that world reports (it must be that of the document
// the view has committed at top level) before the badge reaches the dock.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

namespace shell::detail {

class DocumentStart;
class LauncherBadge;

// The page world's script and the shell world's script for the documents of `hosts`.
[[nodiscard]] std::string badge_page_script(const std::vector<std::string>& hosts);
[[nodiscard]] std::string badge_isolated_script(const std::vector<std::string>& hosts);

// Wires the badge into a web view and its content manager, for the documents of `hosts` (as the
// URL parser serializes a host), its page world's part into `document_start`. Without hosts
// nothing is added.
void install_page_badge(WebKitWebView* view, DocumentStart& document_start,
                        const std::vector<std::string>& hosts,
                        std::shared_ptr<LauncherBadge> badge);

}  // namespace shell::detail
