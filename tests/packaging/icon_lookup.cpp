// Asks GTK's icon theme for an icon, as a notification server or a launcher does.
//
//   icon_lookup NAME SIZE SCALE [SEARCH_FOLDER]
//
// Prints the file the theme resolves NAME to, or exits with status 1 when it resolves to none.
// With SEARCH_FOLDER the theme looks there only (a staged installation's share/icons).

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s NAME SIZE SCALE [SEARCH_FOLDER]\n", argv[0]);
    return 2;
  }
  GtkIconTheme* theme = gtk_icon_theme_new();
  gtk_icon_theme_set_custom_theme(theme, "hicolor");
  if (argc == 5) {
    const gchar* path[] = {argv[4]};
    gtk_icon_theme_set_search_path(theme, path, 1);
  }
  GtkIconInfo* info = gtk_icon_theme_lookup_icon_for_scale(
      theme, argv[1], std::atoi(argv[2]), std::atoi(argv[3]), GTK_ICON_LOOKUP_NO_SVG);
  if (info == nullptr) return 1;
  std::printf("%s\n", gtk_icon_info_get_filename(info));
  g_object_unref(info);
  g_object_unref(theme);
  return 0;
}
