#pragma once

// A web view's requests for the camera, the microphone, the screen, the location and the
// clipboard (the engine's `permission-request` signal), and what navigator.permissions.query()
// says about them (`query-permission-state`). The user is asked in a dialog attached to the
// window, one question at a time; the answers are kept per origin in the web data folder
// (remembered_answers.hpp). The rules are permission_policy.hpp.
//
// Whose request it is: the engine's requests carry no origin, so a request is taken as the top
// document's, the one the view last committed. A frame of another origin can only make one when
// the top document lets it (the `allow` attribute of its iframe; the engine applies Permissions
// Policy, https://w3c.github.io/webappsec-permissions-policy/), as browsers take a frame's request
// as the top document's. The address is noted when the document commits, not read when a request
// comes: while a new page loads, the view's address is already the new one, but the request is
// still the old document's. A new document, or the end of the web process, denies every request
// still waiting and takes down the question: an answer never reaches a document it was not given
// for.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "url/url.hpp"

namespace shell::detail {

class AnswersFile;
class DocumentStart;

// Answers the permission requests of `view` (a child of `window`) for as long as it lives; what
// frames of another origin need at their start goes into `document_start`.
// Documents whose address `may_ask` accepts have their requests asked about (or answered as
// before); the requests of all others are denied without asking. Other kinds of request
// (notifications, pointer lock, …) are left to the engine. Nothing is read until the first
// request.
void answer_permission_requests(GtkWindow* window, WebKitWebView* view,
                                DocumentStart& document_start,
                                std::shared_ptr<AnswersFile> answers,
                                std::function<bool(const url::Url&)> may_ask);

}  // namespace shell::detail
