#pragma once

// The window's end of keeping what a person types (kept_text.hpp keeps it on disk). In the
// documents of the application's hosts, the shell's isolated world reads the fields typed into
// (scripts/kept_text_isolated.js, made in a document at its first keystroke by
// scripts/kept_text_page.js) and sends their text here about once a second; this end checks the
// sender, keeps the text in the file, and gives it back to a document of the same address that
// loads after an end the person did not choose: the web process ended, the program was killed or
// ended by a signal. What a document's fields held goes from the file when the person or the page
// is done with it: a field emptied, its form sent, the document left by a navigation or a reload
// other than the recovery's, the window closed by the user.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

namespace shell::detail {

class DocumentStart;
class KeptTextFile;

// The page world's part and the isolated world's half, for the documents of `hosts`; the half with
// the run's data (a JSON object) in place of its __RUN__.
[[nodiscard]] std::string typed_text_page_script(const std::vector<std::string>& hosts);
[[nodiscard]] std::string typed_text_isolated_script(const std::vector<std::string>& hosts,
                                                     std::string_view run);

// Keeps what is typed into the documents of `hosts` (as the URL parser serializes a host) shown
// in `view`, in `file`; the page world's part goes into `document_start`. Without hosts nothing
// is kept.
void keep_typed_text(WebKitWebView* view, DocumentStart& document_start,
                     std::shared_ptr<KeptTextFile> file, const std::vector<std::string>& hosts);

// The user closed the view's window: what its documents' fields held goes from the file at once,
// and nothing more is kept for them.
void forget_typed_text(WebKitWebView* view);

// The session is ending (a closing signal): what the view's document's fields hold now is sent
// and written at once, not a second after the last keystroke, so that text typed up to the signal
// is kept. A document nobody has typed into is left as it is.
void take_typed_text_now(WebKitWebView* view);

}  // namespace shell::detail
