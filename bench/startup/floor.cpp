// The floor of the start-up benchmark: the least a WebKitGTK window program does to show a page.
// A GTK window of the client's size holding a web view with WebKit's defaults, loading the URL
// given as the last argument; it ends when the window is closed.
//
//   startup_floor [--sandbox] URL
//
// --sandbox runs the web process under bubblewrap, as the client does, so that the cost of the
// sandbox can be told apart from the client's own.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

int main(int argc, char** argv) {
  const bool sandbox = argc == 3 && std::string_view(argv[1]) == "--sandbox";
  if (argc != 2 && !sandbox) return 2;
  gtk_init(nullptr, nullptr);
  if (sandbox) webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 832);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[argc - 1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
