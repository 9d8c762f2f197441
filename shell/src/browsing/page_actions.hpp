#pragma once

// What the everyday browser keys do to a page besides finding: print it and step through its
// history.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace shell::detail {

// Prints the view's page as window.print() does: the toolkit's print dialog, attached to `window`.
// The dialog is run once the event that asked for it is over; asking again while one is asked for
// or open does nothing.
void print_page(GtkWindow* window, WebKitWebView* view);

// One step back (or forward) through the view's history, when there is one; the step is a
// navigation like any other, decided by the window's navigation policy.
void step_history(WebKitWebView* view, bool forward);

}  // namespace shell::detail
