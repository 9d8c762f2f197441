// A GTK module that the context-menu tests load into the test build of the program
// (GTK_MODULES=<path>): each time the web view's context menu is about to show, after the
// program has made it what it shows, it writes the menu's items to standard error, one line:
//   brightdock-menu-probe: {"items":[{"action":"open-link","label":"Open Link"},…],
//                           "spelling":true,"languages":["es_ES"]}
// (a separator is {"action":"separator"}, a submenu's items are under "submenu"). The product
// never loads it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using Json = nlohmann::json;

std::string action_name(WebKitContextMenuAction action) {
  GEnumClass* actions = G_ENUM_CLASS(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
  const GEnumValue* value = g_enum_get_value(actions, action);
  std::string name = value != nullptr ? value->value_nick : std::to_string(action);
  g_type_class_unref(actions);
  return name;
}

Json describe(WebKitContextMenu* menu) {
  Json items = Json::array();
  for (GList* entry = webkit_context_menu_get_items(menu); entry != nullptr; entry = entry->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(entry->data);
    if (webkit_context_menu_item_is_separator(item)) {
      items.push_back({{"action", "separator"}});
      continue;
    }
    Json described = {{"action", action_name(webkit_context_menu_item_get_stock_action(item))}};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkAction* action = webkit_context_menu_item_get_action(item);
    if (action != nullptr && gtk_action_get_label(action) != nullptr) {
      described["label"] = gtk_action_get_label(action);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item)) {
      described["submenu"] = describe(submenu);
    }
    items.push_back(std::move(described));
  }
  return items;
}

gboolean shown_cb(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                  gpointer) noexcept {
  try {
    WebKitWebContext* context = webkit_web_view_get_context(view);
    Json languages = Json::array();
    if (const gchar* const* tags = webkit_web_context_get_spell_checking_languages(context)) {
      for (; *tags != nullptr; ++tags) languages.push_back(*tags);
    }
    const Json report = {
        {"items", describe(menu)},
        {"spelling", webkit_web_context_get_spell_checking_enabled(context) != FALSE},
        {"languages", languages}};
    std::fprintf(stderr, "brightdock-menu-probe: %s\n", report.dump().c_str());
    std::fflush(stderr);
  } catch (...) {
  }
  return FALSE;
}

// Gives each view the probe's handler as soon as it starts loading, connected after the
// program's own, so that it sees the menu as it will show.
gboolean emission_hook(GSignalInvocationHint*, guint, const GValue* values, gpointer) noexcept {
  GObject* view = G_OBJECT(g_value_get_object(&values[0]));
  if (g_object_get_data(view, "brightdock-menu-probe") == nullptr) {
    g_object_set_data(view, "brightdock-menu-probe", GINT_TO_POINTER(1));
    g_signal_connect_after(view, "context-menu", G_CALLBACK(shown_cb), nullptr);
  }
  return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
  g_type_class_unref(g_type_class_ref(WEBKIT_TYPE_WEB_VIEW));
  g_signal_add_emission_hook(g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW), 0,
                             emission_hook, nullptr, nullptr);
}
