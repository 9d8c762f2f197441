#pragma once

// An environment the web process sandbox can start in: the session bus address and the runtime
// folder. Both are read by the engine when it starts its helpers, and a value it cannot use ends
// the whole program before the window opens.
//
// The session bus address.
// With the sandbox on, WebKit starts a bus proxy under bubblewrap with the folder of the session
// bus's socket bound in. It takes everything after "unix:path=" as the socket's path, and when the
// folder of that path does not exist bubblewrap refuses to start and WebKit ends the program. An
// address like that (a bus that ended together with its folder, or a list of addresses) must not
// keep the window from opening.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace shell::detail {

// The address to give GTK and WebKit instead of `address`, or nothing when it can stay. The
// replacement is the first entry's socket when that is a plain path in an existing folder, else
// the empty address, which GLib takes as "no session bus" without starting one.
[[nodiscard]] std::optional<std::string> sandbox_bus_address(
    std::string_view address, const std::function<bool(const std::string&)>& is_folder);

// Applies sandbox_bus_address to DBUS_SESSION_BUS_ADDRESS. Changes the environment, so it must
// run while the program has one thread.
void make_session_bus_address_safe_for_sandbox();

// The runtime folder (XDG_RUNTIME_DIR). The engine puts the sandbox's bus proxy sockets in
// <folder>/webkitgtk/bus-proxy-XXXXXX; a socket's path holds at most 107 bytes, so a folder of
// more than 80 bytes cannot hold them, and the engine aborts when it cannot create them.

// Whether the engine can use `folder` as its runtime folder: short enough, absolute, and a folder
// it may write in. An unset or empty value is GLib's to replace (with the cache folder).
[[nodiscard]] bool engine_can_use_runtime_dir(
    std::string_view folder, const std::function<bool(const std::string&)>& is_writable_folder);

// A private runtime folder for the engine, created 0700 under /tmp when XDG_RUNTIME_DIR cannot
// serve, and removed again by finish(). The session bus and the Wayland display found in the old
// folder stay reachable: their addresses are made explicit first. Changes the environment, so it
// must run while the program has one thread, after the notification service has read its bus
// address.
class PrivateRuntimeDir {
 public:
  PrivateRuntimeDir() = default;
  ~PrivateRuntimeDir() { finish(); }
  PrivateRuntimeDir(const PrivateRuntimeDir&) = delete;
  PrivateRuntimeDir& operator=(const PrivateRuntimeDir&) = delete;

  // Replaces XDG_RUNTIME_DIR when the engine cannot use it. Returns what went wrong, if anything
  // did; the environment is then left as it was.
  [[nodiscard]] std::optional<std::string> make_usable();
  // Removes the private folder and everything the engine left in it.
  void finish() noexcept;

  [[nodiscard]] const std::string& folder() const noexcept { return folder_; }

 private:
  std::string folder_;  // empty: none made
};

}  // namespace shell::detail
