#pragma once

// What becomes of each item of the engine's context menu in this client, which opens no second
// window and sends other web sites to the default browser: kept as the engine made it, removed, or
// replaced by an item that opens its address in the browser. Plain C++: the engine's stock actions
// are sorted into ItemKind by the GTK side (context_menu.cpp).

#include <functional>
#include <string_view>

#include "url/url.hpp"

namespace shell::detail {

// What an item of the engine does when chosen, as far as this client is concerned.
enum class ItemKind {
  in_page,             // the engine does it in the page or on the clipboard (copy, paste,
                       // spelling, media controls, history, fonts): always what it says
  open_in_frame,       // loads its address in the frame, as a click on the link would
  open_in_new_window,  // would open a new window, which this client never does
  download,            // fetches its address into a file, through the download chooser
  inspect,             // the web inspector
};

enum class ItemFate {
  keep,
  remove,
  open_in_browser,  // replaced by an item that hands its address to the default browser
};

struct MenuContext {
  // The window's own addresses: what a click on a link keeps in the window.
  std::function<bool(const url::Url&)> stays_in_window;
  bool developer_tools = false;
};

// The fate of an item of `kind` acting on `target` (the link, image or media address the engine
// reports for it; empty when it reports none):
// - open_in_new_window: an http(s) address outside the window's own goes to the browser, as a
//   click on it does; any other is removed (the window's own addresses load with a click, and
//   javascript:, file:, data: and the like never launch anything);
// - open_in_frame: kept only for the window's own addresses (a click sends the others to the
//   browser, which the replacing item already offers, or nowhere);
// - download: kept for addresses a download can fetch (http(s), data:, blob: and the window's own);
// - inspect: kept only while the developer tools are on;
// - in_page: kept.
[[nodiscard]] ItemFate item_fate(ItemKind kind, std::string_view target,
                                 const MenuContext& context);

// Whether `target` is an http(s) address that a click sends to the browser: what the replacing
// item checks again before it hands the address on.
[[nodiscard]] bool opens_in_browser(const url::Url& target, const MenuContext& context);

}  // namespace shell::detail
