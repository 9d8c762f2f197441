#pragma once

// A page that stops answering (a script in an endless loop): the window asks the user whether to
// wait or to reload, in a dialog of its own attached to the window, and the reload keys end the
// stuck web process instead of queueing a reload it would never read. Ending the process hands
// the view to the recovery (recovery.hpp), which loads the page again in a fresh one at once.
// Nothing here waits on the web process: the engine's `is-web-process-responsive` property, a
// pulse answered asynchronously and main-loop timers say when to ask.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>

namespace shell::detail {

// The delay before the window asks: 5 s of a page that answers nothing. The page is found not
// answering once it has left an input event or the window's pulse unanswered for
// kFoundNotAnswering, the engine's own 3 s (see unresponsive_page.cpp), and the window asks
// kUnresponsiveBeforeAsking after that; as the pulse goes every second, at most 6 s after the page
// stopped. That is longer than the pauses an ordinary busy page makes (a large layout, a slow
// garbage collection, a heavy script of a second or two) and short enough that the user does not
// give up on the window first. After "Esperar", or a new page on a process that still does not
// answer, the window asks again after the whole delay.
inline constexpr std::chrono::seconds kFoundNotAnswering{3};
inline constexpr std::chrono::seconds kUnresponsiveBeforeAsking{2};
inline constexpr std::chrono::seconds kAskAgainAfter =
    kFoundNotAnswering + kUnresponsiveBeforeAsking;

// Watches `view` (a child of `window`) for as long as it lives.
void watch_responsiveness(GtkWindow* window, WebKitWebView* view);

// While the page waits for the user (`waits`: the window asks whether to leave it, and the page's
// script waits for the answer), its silence is not a page that stopped answering: the pulse is not
// counted, and the dialog is not shown. Afterwards the pulse on its way gets its full time again.
void page_waits_for_user(WebKitWebView* view, bool waits);

// When the view's web process does not answer, ends it (removing the dialog, if it is up) and
// returns true; the recovery then loads the page again. Returns false for a page that answers.
bool end_if_unresponsive(WebKitWebView* view);

}  // namespace shell::detail
