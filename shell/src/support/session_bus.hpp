#pragma once

// Where the user's session bus is, read as the shell's own bus clients read it. They read it at
// start-up, before the program makes the environment safe for the web process sandbox (which may
// empty DBUS_SESSION_BUS_ADDRESS).

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace shell::detail {

// DBUS_SESSION_BUS_ADDRESS, else the socket "bus" in XDG_RUNTIME_DIR, else in
// /run/user/<effective uid>.
inline std::string session_bus_address() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return address;
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    return std::string("unix:path=") + runtime + "/bus";
  }
  return "unix:path=/run/user/" + std::to_string(geteuid()) + "/bus";
}

}  // namespace shell::detail
