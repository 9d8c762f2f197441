#pragma once

// How a web-view window closes (close_sequence.hpp decides, this carries it out with GTK and
// WebKit). The close button, Ctrl+Q and the desktop asking the window to close (all of them the
// window's "delete-event") ask the page first, with webkit_web_view_try_close(): a page whose
// `beforeunload` handler objects gets the user a question attached to the window, "Salir" or
// "Quedarse"; a page that does not answer within a second is not waited for. A closing signal
// closes without asking. Either way, the window hides and waits, within the close's second, for a
// round trip to the page's event loop, so that what the page had already scheduled (the navigation
// that hands over a notification) reaches the program before the view goes.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "window/close_sequence.hpp"

namespace shell::detail {

// Takes over the closing of `window`, whose web view is `view`, for as long as the window lives.
// `wind_down` is the program's, shared by its windows and its exit path.
void close_by_asking_page(GtkWindow* window, WebKitWebView* view,
                          std::shared_ptr<WindDown> wind_down);

// The session is ending: closes `window` without asking its page (a question that is up goes, and
// the page is let go), and calls `when_gone` once the window has been destroyed. Returns false,
// and does nothing, for a window that close_by_asking_page() does not close.
bool close_without_asking(GtkWindow* window, std::function<void()> when_gone);

// Runs `task` when the window goes for good after a close the user asked for (the close button,
// Ctrl+Q, the desktop; "Salir" at the question), not after one a closing signal asked for.
void when_closed_by_user(GtkWindow* window, std::function<void()> task);

// Runs `task` when a closing signal begins the window's close, before its page is let go: what the
// page holds can still be taken then, within the close's second.
void when_session_ends(GtkWindow* window, std::function<void()> task);

// Whether the window is on its way out by itself: hidden, and destroyed once its page's round trip
// is back or its wait reaches the bound.
[[nodiscard]] bool closing_by_itself(GtkWindow* window);

// Whether a close of the window is under way (its page or its user is asked, or it is on its way
// out) or the window has gone. A web process that ends meanwhile takes the window with it.
[[nodiscard]] bool closing(GtkWindow* window);

}  // namespace shell::detail
