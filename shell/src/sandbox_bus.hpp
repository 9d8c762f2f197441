#pragma once

// The web process sandbox and the session bus address.
//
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

}  // namespace shell::detail
