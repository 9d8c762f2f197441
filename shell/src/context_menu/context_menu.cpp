#include "context_menu/context_menu.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "context_menu/menu_policy.hpp"
#include "context_menu/stock_items.hpp"
#include "support/c_boundary.hpp"

namespace shell::detail {

namespace {

// What the menus of one view need; owned by the view.
struct ContextMenus {
  ContextMenus(NavigationHook hook, std::function<bool(const url::Url&)> stays)
      : navigation(std::move(hook)), stays_in_window(std::move(stays)) {}
  // A menu still on screen may hold the action a moment longer than the view lives.
  ~ContextMenus() {
    if (open_in_browser_) g_signal_handlers_disconnect_by_data(open_in_browser_.get(), this);
  }
  ContextMenus(const ContextMenus&) = delete;
  ContextMenus& operator=(const ContextMenus&) = delete;

  // The action of every "open in the browser" item, with the address as its parameter; made
  // with the first menu that needs it.
  GAction* open_in_browser();

  NavigationHook navigation;
  std::function<bool(const url::Url&)> stays_in_window;

 private:
  Owned<GSimpleAction> open_in_browser_;
};

std::string_view target_of(ItemSubject subject, WebKitHitTestResult* hit) {
  const char* uri = nullptr;
  switch (subject) {
    case ItemSubject::link:
      uri = webkit_hit_test_result_get_link_uri(hit);
      break;
    case ItemSubject::image:
      uri = webkit_hit_test_result_get_image_uri(hit);
      break;
    case ItemSubject::media:
      uri = webkit_hit_test_result_get_media_uri(hit);
      break;
    case ItemSubject::none:
    case ItemSubject::frame:
      break;
  }
  return uri != nullptr ? uri : "";
}

// Separators that were between removed items: none first, last, or two in a row.
void drop_stray_separators(WebKitContextMenu* menu) {
  bool after_item = false;
  guint position = 0;
  while (position < webkit_context_menu_get_n_items(menu)) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, position);
    const bool separator = webkit_context_menu_item_is_separator(item) != FALSE;
    if (separator && !after_item) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    after_item = !separator;
    ++position;
  }
  const guint count = webkit_context_menu_get_n_items(menu);
  if (count > 0) {
    WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, count - 1);
    if (webkit_context_menu_item_is_separator(last)) webkit_context_menu_remove(menu, last);
  }
}

// Applies each item's fate, in submenus too.
void tidy(ContextMenus& menus, WebKitContextMenu* menu, WebKitHitTestResult* hit,
          const MenuContext& context) {
  guint position = 0;
  while (position < webkit_context_menu_get_n_items(menu)) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, position);
    if (webkit_context_menu_item_is_separator(item)) {
      ++position;
      continue;
    }
    if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item)) {
      tidy(menus, submenu, hit, context);
      if (webkit_context_menu_get_n_items(submenu) == 0) {
        webkit_context_menu_remove(menu, item);
        continue;
      }
    }
    const StockItem stock = describe(webkit_context_menu_item_get_stock_action(item));
    const std::string_view target = target_of(stock.subject, hit);
    switch (item_fate(stock.kind, target, context)) {
      case ItemFate::keep:
        ++position;
        break;
      case ItemFate::remove:
        webkit_context_menu_remove(menu, item);
        break;
      case ItemFate::open_in_browser: {
        const std::string label(stock.browser_label);
        const std::string address(target);
        webkit_context_menu_insert(
            menu,
            webkit_context_menu_item_new_from_gaction(menus.open_in_browser(), label.c_str(),
                                                      g_variant_new_string(address.c_str())),
            static_cast<gint>(position));
        webkit_context_menu_remove(menu, item);
        ++position;
        break;
      }
    }
  }
  drop_stray_separators(menu);
}

// Returns TRUE, showing no menu, when nothing is left of it, and when it could not be sorted:
// no menu is better than one that lies.
gboolean context_menu_cb(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer data) noexcept {
  return guarded(TRUE, [&] {
    auto* menus = static_cast<ContextMenus*>(data);
    const MenuContext context{
        menus->stays_in_window,
        webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view)) != FALSE};
    tidy(*menus, menu, hit, context);
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
  });
}

// The chosen address goes where a click on it goes: the navigation hook opens it in the browser
// (within the launcher's bound) and cancels it. Checked again here: only http(s) addresses
// outside the window's own are ever handed on.
void open_in_browser_cb(GSimpleAction*, GVariant* parameter, gpointer data) noexcept {
  guarded([&] {
    const auto* menus = static_cast<const ContextMenus*>(data);
    if (parameter == nullptr || !menus->navigation) return;
    const auto target = url::parse(g_variant_get_string(parameter, nullptr));
    if (!target || !opens_in_browser(*target, MenuContext{menus->stays_in_window, false})) return;
    (void)menus->navigation(*target);
  });
}

GAction* ContextMenus::open_in_browser() {
  if (!open_in_browser_) {
    open_in_browser_ = adopt(g_simple_action_new("open-in-browser", G_VARIANT_TYPE_STRING));
    g_signal_connect(open_in_browser_.get(), "activate", G_CALLBACK(open_in_browser_cb), this);
  }
  return G_ACTION(open_in_browser_.get());
}

}  // namespace

void keep_context_menu_truthful(WebKitWebView* view, NavigationHook navigation,
                                std::function<bool(const url::Url&)> stays_in_window) {
  auto* menus = new ContextMenus(std::move(navigation), std::move(stays_in_window));
  g_object_set_data_full(G_OBJECT(view), "brightdock-context-menus", menus,
                         [](gpointer data) { delete static_cast<ContextMenus*>(data); });
  g_signal_connect(view, "context-menu", G_CALLBACK(context_menu_cb), menus);
}

}  // namespace shell::detail
