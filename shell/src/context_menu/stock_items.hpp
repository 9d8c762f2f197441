#pragma once

// Every stock item the engine may put in its context menu, sorted by what it does in this client
// (menu_policy.hpp) and the address it acts on.

#include <webkit2/webkit2.h>

#include <string_view>

#include "context_menu/menu_policy.hpp"

namespace shell::detail {

// Which address of the element under the pointer an item acts on.
enum class ItemSubject { none, link, image, media, frame };

struct StockItem {
  ItemKind kind = ItemKind::in_page;
  ItemSubject subject = ItemSubject::none;
  // The label of the item that replaces it when its address goes to the browser.
  std::string_view browser_label;
};

// Items the engine makes without a stock action (and the client's own) are its own doing: in_page.
[[nodiscard]] StockItem describe(WebKitContextMenuAction action) noexcept;

}  // namespace shell::detail
