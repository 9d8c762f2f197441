/*
 * Reads and replaces small files whole through GLib, reporting failure by the return value alone.
 */
#include "support/data_file.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include "support/c_boundary.hpp"

namespace shell::detail {

std::optional<std::string> read_data_file(const std::string& path, std::size_t largest) {
  GStatBuf status;
  // Checked before opening: a FIFO could block the read, and an oversized file would be loaded in
  // full before its length was known.
  if (g_stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<std::size_t>(status.st_size) > largest) {
    return std::nullopt;
  }
  char* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return std::nullopt;
  const auto owned = adopt(contents);
  // The file may have grown since it was measured.
  if (length > largest) return std::nullopt;
  // Built with the length, so NUL bytes in the file don't cut the text short.
  return std::string(contents, length);
}

bool write_data_file(const std::string& path, std::string_view text) {
  const auto folder = adopt(g_path_get_dirname(path.c_str()));
  // An existing folder counts as success here, and its mode is left as it is.
  if (g_mkdir_with_parents(folder.get(), 0700) != 0) return false;
  return g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr) != FALSE;
}

}  // namespace shell::detail
