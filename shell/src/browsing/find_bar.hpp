#pragma once

// Find in page: a bar at the top of the window that searches the page as one types, case
// insensitive and round the end, moves to the next and previous match (Enter and Shift+Enter, F3
// and Shift+F3, its arrows) and tells where it is, "3 de 12", or "Sin resultados". Escape or its
// close button closes it, ends the highlight, and gives the focus back to the page.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace shell::detail {

// Puts `view` in a vertical box, the place of its find bar, which is made above it at its first
// use; returns the box (floating), for the window to hold in the view's place.
[[nodiscard]] GtkWidget* add_find_bar(WebKitWebView* view);

// Opens the view's find bar with its text selected, ready for a new search (Ctrl+F).
void open_find_bar(WebKitWebView* view);

// The next or previous match of the bar's text (F3, Shift+F3); opens the bar when it has none.
void find_again(WebKitWebView* view, bool forward);

}  // namespace shell::detail
