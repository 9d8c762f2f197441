// A GTK module that the find-in-page tests load into the test build of the program
// (GTK_MODULES=<path>): each time a find bar (a GtkSearchBar) opens or closes, or a label in it
// changes, or the text in its entry, it writes the bar's state to standard error, one line:
//   brightdock-find-bar-probe: {"open":true,"text":"girasol","labels":["1 de 2"]}
// The product never loads it.

#include <gtk/gtk.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using Json = nlohmann::json;

// The bar's labels' texts under "labels", its entry's under "text".
void collect(GtkWidget* widget, Json& state) {
  if (GTK_IS_LABEL(widget)) {
    state["labels"].push_back(gtk_label_get_text(GTK_LABEL(widget)));
  } else if (GTK_IS_ENTRY(widget)) {
    state["text"] = gtk_entry_get_text(GTK_ENTRY(widget));
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) { collect(child, *static_cast<Json*>(data)); }, &state);
  }
}

void report(GtkWidget* bar) {
  try {
    Json state = {{"open", gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar)) != FALSE},
                  {"labels", Json::array()}};
    collect(bar, state);
    std::fprintf(stderr, "brightdock-find-bar-probe: %s\n", state.dump().c_str());
    std::fflush(stderr);
  } catch (...) {
  }
}

void changed_cb(GObject*, GParamSpec*, gpointer bar) noexcept { report(GTK_WIDGET(bar)); }

void watch_labels(GtkWidget* widget, GtkWidget* bar) {
  if (GTK_IS_LABEL(widget)) {
    g_signal_connect_object(widget, "notify::label", G_CALLBACK(changed_cb), bar, GConnectFlags{});
  } else if (GTK_IS_ENTRY(widget)) {
    g_signal_connect_object(widget, "notify::text", G_CALLBACK(changed_cb), bar, GConnectFlags{});
  } else if (GTK_IS_CONTAINER(widget)) {
    struct Walk {
      GtkWidget* bar;
    } walk{bar};
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) { watch_labels(child, static_cast<Walk*>(data)->bar); },
        &walk);
  }
}

// Watches each find bar from the first time it is mapped (with its window).
gboolean map_hook(GSignalInvocationHint*, guint, const GValue* values, gpointer) noexcept {
  GObject* widget = G_OBJECT(g_value_get_object(&values[0]));
  if (!GTK_IS_SEARCH_BAR(widget) || g_object_get_data(widget, "brightdock-find-bar-probe")) {
    return TRUE;
  }
  g_object_set_data(widget, "brightdock-find-bar-probe", GINT_TO_POINTER(1));
  g_signal_connect(widget, "notify::search-mode-enabled", G_CALLBACK(changed_cb), widget);
  watch_labels(GTK_WIDGET(widget), GTK_WIDGET(widget));
  report(GTK_WIDGET(widget));
  return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
  // The signal exists once its class does.
  g_type_class_unref(g_type_class_ref(GTK_TYPE_WIDGET));
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, map_hook, nullptr,
                             nullptr);
}
