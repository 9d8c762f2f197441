#include "browsing/find_bar.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "browsing/find_position.hpp"
#include "browsing/page_actions.hpp"
#include "keys/key_actions.hpp"
#include "shell_scripts.hpp"
#include "support/c_boundary.hpp"

namespace shell::detail {

namespace {

constexpr auto kFindOptions =
    static_cast<guint32>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);

// The bar of one view, kept on the view, which it does not outlive; it holds its widgets until
// then, and their signals go with it (the view's find controller goes before it, with the view).
struct FindBar {
  FindBar() = default;
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;
  ~FindBar() {
    for (const auto& widget : widgets) g_signal_handlers_disconnect_by_data(widget.get(), this);
  }

  // Keeps `widget` until the bar goes; returns it.
  GtkWidget* hold(GtkWidget* widget) { return widgets.emplace_back(take_ref(widget)).get(); }

  WebKitWebView* view = nullptr;
  GtkWidget* bar = nullptr;  // GtkSearchBar
  GtkWidget* entry = nullptr;
  GtkWidget* matches = nullptr;  // the label: "3 de 12", "Sin resultados"
  std::vector<Owned<GtkWidget>> widgets;
  std::string text;  // what the engine searches for; empty: no search
  FindPosition position;
};

constexpr const char* kFindBarKey = "brightdock-find-bar";

// The world the bar's scripts run in, out of the page's reach.
constexpr const char* kFindWorld = "brightdock-find";

// Runs one of the bar's scripts in the view's main frame. The engine runs them in the order they
// are asked for, among the searches.
void run_script(WebKitWebView* view, std::string_view script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                      kFindWorld, nullptr, nullptr, nullptr, nullptr);
}

FindBar* find_bar_of(WebKitWebView* view) {
  return static_cast<FindBar*>(g_object_get_data(G_OBJECT(view), kFindBarKey));
}

WebKitFindController* controller(const FindBar& bar) {
  return webkit_web_view_get_find_controller(bar.view);
}

void show_position(const FindBar& bar) {
  gtk_label_set_text(GTK_LABEL(bar.matches), bar.position.text().c_str());
}

// Searches the page for the entry's text from the start, and counts its matches.
void search(FindBar& bar) {
  bar.text = gtk_entry_get_text(GTK_ENTRY(bar.entry));
  bar.position.start();
  show_position(bar);
  if (bar.text.empty()) {
    webkit_find_controller_search_finish(controller(bar));
    return;
  }
  webkit_find_controller_search(controller(bar), bar.text.c_str(), kFindOptions,
                                kMostMatchesCounted);
  webkit_find_controller_count_matches(controller(bar), bar.text.c_str(), kFindOptions,
                                       kMostMatchesCounted);
}

void step(FindBar& bar, bool forward) {
  if (bar.text.empty()) return;
  if (forward) {
    webkit_find_controller_search_next(controller(bar));
  } else {
    webkit_find_controller_search_previous(controller(bar));
  }
  bar.position.step(forward);
  show_position(bar);
}

void open(FindBar& bar) {
  if (!gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar.bar))) {
    run_script(bar.view, scripts::find_focus_save);
  }
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar.bar), TRUE);
  // The keys that follow (the release of the one that opened it) go to the entry at once.
  gtk_widget_realize(bar.entry);
  gtk_widget_grab_focus(bar.entry);  // selects the entry's text
  // Closing ended the last search's highlight: it comes back with the bar.
  const char* text = gtk_entry_get_text(GTK_ENTRY(bar.entry));
  if (bar.text.empty() && text != nullptr && *text != '\0') search(bar);
}

// The page gets the focus before the bar goes, and its field its caret back (see
// find_focus_restore.js), so that the field it had focused takes the next keys.
void close(FindBar& bar) {
  gtk_widget_grab_focus(GTK_WIDGET(bar.view));
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar.bar), FALSE);
}

// Closed by Escape, the close button, or close().
void search_mode_cb(GObject*, GParamSpec*, gpointer data) noexcept {
  auto& bar = *static_cast<FindBar*>(data);
  if (gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar.bar))) return;
  if (gtk_widget_has_focus(bar.entry)) gtk_widget_grab_focus(GTK_WIDGET(bar.view));
  webkit_find_controller_search_finish(controller(bar));
  run_script(bar.view, scripts::find_focus_restore);
  bar.text.clear();
  bar.position.start();
  show_position(bar);
}

void search_changed_cb(GtkSearchEntry*, gpointer data) noexcept {
  guarded([&] { search(*static_cast<FindBar*>(data)); });
}

gboolean entry_key_press_cb(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
  auto& bar = *static_cast<FindBar*>(data);
  const auto modifiers =
      static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
  switch (event->keyval) {
    case GDK_KEY_Escape:
      if (modifiers != 0) return FALSE;
      guarded([&] { close(bar); });
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      if ((modifiers & ~GDK_SHIFT_MASK) != 0) return FALSE;
      guarded([&] { step(bar, (modifiers & GDK_SHIFT_MASK) == 0); });
      return TRUE;
    default:
      break;
  }
  const auto action = page_key_action(event->keyval, modifiers);
  if (!action) return FALSE;
  switch (*action) {
    case PageKeyAction::find:
      gtk_editable_select_region(GTK_EDITABLE(bar.entry), 0, -1);
      return TRUE;
    case PageKeyAction::find_next:
    case PageKeyAction::find_previous:
      guarded([&] { step(bar, *action == PageKeyAction::find_next); });
      return TRUE;
    case PageKeyAction::print:
      // As from the page: the entry has no use for it.
      guarded([&] { print_page(GTK_WINDOW(gtk_widget_get_toplevel(bar.entry)), bar.view); });
      return TRUE;
  }
  return FALSE;
}

void next_clicked_cb(GtkButton*, gpointer data) noexcept {
  guarded([&] { step(*static_cast<FindBar*>(data), true); });
}

void previous_clicked_cb(GtkButton*, gpointer data) noexcept {
  guarded([&] { step(*static_cast<FindBar*>(data), false); });
}

void found_text_cb(WebKitFindController*, guint, gpointer data) noexcept {
  auto& bar = *static_cast<FindBar*>(data);
  if (bar.text.empty()) return;
  bar.position.found();
  guarded([&] { show_position(bar); });
}

void failed_to_find_text_cb(WebKitFindController*, gpointer data) noexcept {
  auto& bar = *static_cast<FindBar*>(data);
  if (bar.text.empty()) return;
  bar.position.not_found();
  guarded([&] { show_position(bar); });
}

void counted_matches_cb(WebKitFindController*, guint matches, gpointer data) noexcept {
  auto& bar = *static_cast<FindBar*>(data);
  if (bar.text.empty()) return;
  bar.position.counted(matches);
  guarded([&] { show_position(bar); });
}

GtkWidget* icon_button(const char* icon, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_widget_set_can_focus(button, FALSE);
  return button;
}

// The bar's widgets are made at its first use, not with the window: most starts never find, and
// the entry and its icons would pull more of the toolkit into every start.
FindBar& find_bar_for(WebKitWebView* view) {
  if (FindBar* bar = find_bar_of(view)) return *bar;
  auto* bar = new FindBar;
  bar->view = view;
  g_object_set_data_full(G_OBJECT(view), kFindBarKey, bar,
                         [](gpointer data) { delete static_cast<FindBar*>(data); });

  bar->entry = bar->hold(gtk_search_entry_new());
  gtk_entry_set_width_chars(GTK_ENTRY(bar->entry), 30);
  gtk_entry_set_placeholder_text(GTK_ENTRY(bar->entry), "Buscar en la página");
  GtkWidget* previous = bar->hold(icon_button("go-up-symbolic", "Anterior"));
  GtkWidget* next = bar->hold(icon_button("go-down-symbolic", "Siguiente"));
  // The entry and its arrows joined, as the toolkit's linked buttons look.
  GtkWidget* linked = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(linked), "linked");
  gtk_container_add(GTK_CONTAINER(linked), bar->entry);
  gtk_container_add(GTK_CONTAINER(linked), previous);
  gtk_container_add(GTK_CONTAINER(linked), next);
  bar->matches = bar->hold(gtk_label_new(""));
  gtk_style_context_add_class(gtk_widget_get_style_context(bar->matches), "dim-label");
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_add(GTK_CONTAINER(row), linked);
  gtk_container_add(GTK_CONTAINER(row), bar->matches);

  bar->bar = bar->hold(gtk_search_bar_new());
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar->bar), TRUE);
  gtk_container_add(GTK_CONTAINER(bar->bar), row);

  // Above the view, in the box add_find_bar() put it in.
  GtkWidget* box = gtk_widget_get_parent(GTK_WIDGET(view));
  gtk_box_pack_start(GTK_BOX(box), bar->bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(box), bar->bar, 0);
  gtk_widget_show_all(bar->bar);

  g_signal_connect(bar->bar, "notify::search-mode-enabled", G_CALLBACK(search_mode_cb), bar);
  g_signal_connect(bar->entry, "search-changed", G_CALLBACK(search_changed_cb), bar);
  g_signal_connect(bar->entry, "key-press-event", G_CALLBACK(entry_key_press_cb), bar);
  g_signal_connect(previous, "clicked", G_CALLBACK(previous_clicked_cb), bar);
  g_signal_connect(next, "clicked", G_CALLBACK(next_clicked_cb), bar);
  WebKitFindController* find = webkit_web_view_get_find_controller(view);
  g_signal_connect(find, "found-text", G_CALLBACK(found_text_cb), bar);
  g_signal_connect(find, "failed-to-find-text", G_CALLBACK(failed_to_find_text_cb), bar);
  g_signal_connect(find, "counted-matches", G_CALLBACK(counted_matches_cb), bar);
  return *bar;
}

}  // namespace

GtkWidget* add_find_bar(WebKitWebView* view) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  return box;
}

void open_find_bar(WebKitWebView* view) { open(find_bar_for(view)); }

void find_again(WebKitWebView* view, bool forward) {
  FindBar& bar = find_bar_for(view);
  if (bar.text.empty()) {
    open(bar);
  } else {
    step(bar, forward);
  }
}

}  // namespace shell::detail
