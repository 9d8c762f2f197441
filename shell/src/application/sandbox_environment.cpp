/*
 * Replaces a session bus address or runtime folder that the engine's sandbox could not start with.
 * The decisions are functions of a text and a folder test; the code around them reads the
 * environment, asks for the decision and writes back only when a value has to change. The private
 * runtime folder belongs to its object, from its creation until finish().
 */
#include "application/sandbox_environment.hpp"

#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace shell::detail {

namespace {

constexpr std::string_view kUnixPath = "unix:path=";

// "/webkitgtk/bus-proxy-XXXXXX" (and "/webkitgtk/a11y-proxy-XXXXXX"), after the runtime folder;
// a Unix socket's path (sun_path) holds 107 bytes and its NUL.
constexpr std::size_t kEngineSocketName = 27;
constexpr std::size_t kLongestSocketPath = 107;

// "/run/user/1000/bus" gives "/run/user/1000", "/bus" gives "/", and a bare "bus" gives ".".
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
  // The whole rest is tested, as the engine reads it: "/gone/bus;unix:path=/run/b/bus" has the
  // folder "/gone/bus;unix:path=/run/b", which normally does not exist, though "/run/b" may.
  if (is_folder(folder_of(path))) return std::nullopt;

  // The first entry alone, if it is a socket path that needs no unescaping and its folder exists.
  const std::string_view first = path.substr(0, path.find_first_of(";,"));
  // When nothing follows the first entry, it is the path whose folder was just found missing, so
  // there is no need to test it again.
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
  // An empty replacement is set, not unset: without the variable GLib would look for a bus by
  // itself.
  if (safe) setenv("DBUS_SESSION_BUS_ADDRESS", safe->c_str(), 1);
}

bool engine_can_use_runtime_dir(std::string_view folder,
                                const std::function<bool(const std::string&)>& is_writable_folder) {
  if (folder.empty()) return true;
  // A folder of 80 bytes passes (80 + 27 = 107), one of 81 does not.
  return folder.front() == '/' && folder.size() + kEngineSocketName <= kLongestSocketPath &&
         is_writable_folder(std::string(folder));
}

std::optional<std::string> PrivateRuntimeDir::make_usable() {
  const char* current = std::getenv("XDG_RUNTIME_DIR");
  if (current == nullptr) return std::nullopt;
  // Copied because the text from getenv may not survive the setenv calls below.
  const std::string old_folder = current;
  const auto writable = [](const std::string& folder) {
    return g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR) != FALSE &&
           access(folder.c_str(), W_OK | X_OK) == 0;
  };
  if (engine_can_use_runtime_dir(old_folder, writable)) return std::nullopt;

  std::string pattern = "/tmp/brightdock-XXXXXX";
  // mkdtemp fills in the X's in place. On failure nothing has been set yet and `folder_` stays
  // empty, so finish() has nothing to remove.
  if (mkdtemp(pattern.data()) == nullptr) {
    return "no private runtime folder could be made in /tmp: " + std::string(g_strerror(errno));
  }
  folder_ = pattern;
  // What GLib and GTK would have found in the old folder, named explicitly.
  const auto in_old_folder = [&](const char* name) { return old_folder + "/" + name; };
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr &&
      g_file_test(in_old_folder("bus").c_str(), G_FILE_TEST_EXISTS) != FALSE) {
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + in_old_folder("bus")).c_str(), 1);
  }
  // A relative name such as "wayland-0" is looked up in XDG_RUNTIME_DIR and would be lost with the
  // change; an absolute one does not depend on it.
  if (const char* display = std::getenv("WAYLAND_DISPLAY");
      display != nullptr && display[0] != '\0' && display[0] != '/') {
    setenv("WAYLAND_DISPLAY", in_old_folder(display).c_str(), 1);
  }
  setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  return std::nullopt;
}

void PrivateRuntimeDir::finish() noexcept {
  if (folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
  // Makes a second call, such as the destructor's after an explicit one, do nothing.
  // XDG_RUNTIME_DIR goes on naming the removed folder.
  folder_.clear();
}

}  // namespace shell::detail
