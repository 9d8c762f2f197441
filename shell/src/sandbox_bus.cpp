/*
 * Replaces a session bus address whose socket folder can't be found. The decision is a function of
 * the address and a folder test passed in; the environment is read and written only by the wrapper
 * around it.
 */
#include "sandbox_bus.hpp"

#include <glib.h>

#include <cstdlib>

namespace shell::detail {

namespace {

constexpr std::string_view kUnixPath = "unix:path=";

std::string folder_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace

std::optional<std::string> sandbox_bus_address(
    std::string_view address, const std::function<bool(const std::string&)>& is_folder) {
  if (!address.starts_with(kUnixPath)) return std::nullopt;
  const std::string_view path = address.substr(kUnixPath.size());
  // Tests everything after the prefix as one path, separators included, because that is how it
  // will be read.
  if (is_folder(folder_of(path))) return std::nullopt;

  // The first entry alone, if it is a socket path that needs no unescaping and its folder exists.
  const std::string_view first = path.substr(0, path.find_first_of(";,"));
  // A shorter first entry means a separator was found; without one, the same path has just failed
  // the test. For "unix:path=/tmp/a;unix:path=/gone/b" the whole names the folder
  // "/tmp/a;unix:path=/gone", which fails, and the first entry gives "unix:path=/tmp/a" if /tmp
  // exists.
  if (first.size() < path.size() && !first.empty() && first.find('%') == std::string_view::npos &&
      is_folder(folder_of(first))) {
    return std::string(kUnixPath) + std::string(first);
  }
  return std::string();
}

void make_session_bus_address_safe_for_sandbox() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr) return;
  const auto safe = sandbox_bus_address(address, [](const std::string& folder) {
    return g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR) != FALSE;
  });
  // Tests for a value, not for text: an empty replacement is written too.
  if (safe) setenv("DBUS_SESSION_BUS_ADDRESS", safe->c_str(), 1);
}

}  // namespace shell::detail
