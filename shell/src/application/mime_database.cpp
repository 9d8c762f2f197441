/*
 * Builds the list of folders GIO reads the MIME database from and hands it over. One function puts
 * the list together from folder names and a test it is given, touching neither the environment nor
 * the disk itself; the entry point feeds it GLib's data folders and a real file test, then passes
 * the result on.
 */
#include "application/mime_database.hpp"

#include <gio/gio.h>

#include <algorithm>

namespace shell::detail {

namespace {

// Trailing slashes go first, so "/usr/share/" and "/usr/share" both give "/usr/share/mime" and
// compare equal to the standard folder; "/" gives "/mime".
std::string mime_folder_of(std::string_view data_dir) {
  std::string folder(data_dir);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder != "/") folder += '/';
  return folder + "mime";
}

// update-mime-database writes mime.cache beside the sources it compiles; GIO reads it first.
bool holds_mime_database(const std::string& folder) {
  const std::string cache = folder + "/mime.cache";
  return g_file_test(cache.c_str(), G_FILE_TEST_IS_REGULAR) != FALSE;
}

}  // namespace

std::vector<std::string> mime_database_folders(
    std::string_view user_data_dir, const std::vector<std::string>& system_data_dirs,
    const std::function<bool(const std::string&)>& holds_database) {
  std::vector<std::string> folders;
  folders.push_back(mime_folder_of(user_data_dir));
  bool system_has_one = false;
  for (const std::string& dir : system_data_dirs) {
    std::string folder = mime_folder_of(dir);
    // Once one folder holds a database the rest are listed untested. The user's folder is not
    // tested at all: a database there alone does not rule out the standard folders.
    system_has_one = system_has_one || holds_database(folder);
    folders.push_back(std::move(folder));
  }
  if (system_has_one) return folders;
  for (const std::string_view standard : kStandardMimeFolders) {
    std::string folder(standard);
    // The user's folder may itself be a standard one, so the search keeps it from being listed
    // twice.
    if (std::find(folders.begin(), folders.end(), folder) == folders.end() &&
        holds_database(folder)) {
      folders.push_back(std::move(folder));
    }
  }
  return folders;
}

void use_shared_mime_database() {
  std::vector<std::string> system_dirs;
  for (const char* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir) {
    system_dirs.emplace_back(*dir);
  }
  const std::vector<std::string> folders =
      mime_database_folders(g_get_user_data_dir(), system_dirs, holds_mime_database);
  std::vector<const char*> list;
  // The pointers borrow from `folders`, which must stay unchanged until GIO has been called; the
  // null ends the array.
  for (const std::string& folder : folders) list.push_back(folder.c_str());
  list.push_back(nullptr);
  g_content_type_set_mime_dirs(list.data());
}

}  // namespace shell::detail
