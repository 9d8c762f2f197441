/*
 * Decides a menu item's fate from its kind, its address and the window's context, keeping no
 * state. Where the address matters, one that is empty or does not parse means removal.
 */
#include "context_menu/menu_policy.hpp"

#include <optional>
#include <string>

namespace shell::detail {

namespace {

bool is_web(std::string_view scheme) noexcept { return scheme == "http" || scheme == "https"; }

// Without a callback nothing counts as staying, so every http(s) address then opens in the
// browser.
bool stays(const url::Url& target, const MenuContext& context) {
  return context.stays_in_window && context.stays_in_window(target);
}

std::optional<url::Url> parsed(std::string_view target) {
  if (target.empty()) return std::nullopt;
  auto result = url::parse(target);
  if (!result) return std::nullopt;
  return std::move(*result);
}

}  // namespace

bool opens_in_browser(const url::Url& target, const MenuContext& context) {
  return is_web(target.scheme) && !stays(target, context);
}

ItemFate item_fate(ItemKind kind, std::string_view target, const MenuContext& context) {
  switch (kind) {
    case ItemKind::in_page:
      return ItemFate::keep;
    case ItemKind::inspect:
      return context.developer_tools ? ItemFate::keep : ItemFate::remove;
    case ItemKind::open_in_new_window: {
      const auto address = parsed(target);
      // A mailto: link parses but is not web, so its item is removed.
      return address && opens_in_browser(*address, context) ? ItemFate::open_in_browser
                                                            : ItemFate::remove;
    }
    case ItemKind::open_in_frame: {
      const auto address = parsed(target);
      return address && stays(*address, context) ? ItemFate::keep : ItemFate::remove;
    }
    case ItemKind::download: {
      const auto address = parsed(target);
      if (!address) return ItemFate::remove;
      const std::string_view scheme = address->scheme;
      // The callback is asked last, only for schemes not already accepted.
      const bool fetchable =
          is_web(scheme) || scheme == "data" || scheme == "blob" || stays(*address, context);
      return fetchable ? ItemFate::keep : ItemFate::remove;
    }
  }
  // Every case returns, so only a value outside the enumerators gets here.
  return ItemFate::remove;
}

}  // namespace shell::detail
