#pragma once

// The shared MIME database (freedesktop.org shared-mime-info), which GIO reads to tell a file's
// type from its content. gdk-pixbuf recognises image formats only that way, so without a database
// no image can be decoded at all, not even GTK's own built-in "image-missing" icon; GTK asserts on
// that when a widget draws its first icon (the download chooser does) and the program aborts.
// GIO looks for the database in the `mime` folder of XDG_DATA_HOME and of every folder of
// XDG_DATA_DIRS, and its content sniffing reads XDG_DATA_DIRS on its own, taking an empty value
// as no folders at all. A desktop that runs programs with a narrowed XDG_DATA_DIRS (a folder of
// its own, or an empty value) thus leaves them without it.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::detail {

// The folders the standard places the system's database in when XDG_DATA_DIRS is unset.
inline constexpr std::string_view kStandardMimeFolders[] = {"/usr/local/share/mime",
                                                            "/usr/share/mime"};

// The folders to read the MIME database from: the `mime` folder of `user_data_dir` and of each of
// `system_data_dirs`, in that order; then, only when none of the system ones holds a database,
// the standard folders that do. Nothing else of XDG_DATA_DIRS changes: desktop entries, default
// applications and icons are still looked up where the environment says.
[[nodiscard]] std::vector<std::string> mime_database_folders(
    std::string_view user_data_dir, const std::vector<std::string>& system_data_dirs,
    const std::function<bool(const std::string&)>& holds_database);

// Gives GIO the folders of mime_database_folders() for this process's environment. Must run
// before anything asks GIO for a content type, and before GTK starts.
void use_shared_mime_database();

}  // namespace shell::detail
