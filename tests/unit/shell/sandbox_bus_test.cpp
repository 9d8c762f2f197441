// Which session bus addresses the web process sandbox can start with, and what replaces the
// others. The folders that exist are given by a table, not looked up.

#include "sandbox_bus.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace {

using shell::detail::sandbox_bus_address;

struct BusCase {
  const char* address;
  std::optional<std::string> replacement;
};

const std::set<std::string> kFolders = {"/", ".", "/run/user/1000", "/tmp"};

const BusCase kCases[] = {
    // Usable as they are.
    {"unix:path=/run/user/1000/bus", std::nullopt},
    {"unix:path=/run/user/1000/bus,guid=0123abcd", std::nullopt},
    {"unix:path=/tmp/no-socket-here", std::nullopt},
    {"unix:path=/bus", std::nullopt},
    {"unix:path=bus", std::nullopt},
    {"unix:abstract=/tmp/dbus-XYZ,guid=0123", std::nullopt},
    {"tcp:host=127.0.0.1,port=4000", std::nullopt},
    {"", std::nullopt},
    {"unix:path", std::nullopt},
    // WebKit binds the folder of everything after "unix:path=": here /tmp, which exists.
    {"unix:path=/tmp/bus;tcp:host=localhost,port=1", std::nullopt},
    // The socket's folder is gone: no bus at all.
    {"unix:path=/run/user/1000/gone/bus", ""},
    {"unix:path=/gone/bus,guid=0123", ""},
    // A list whose first entry is a socket in a folder that exists: that entry alone.
    {"unix:path=/run/user/1000/bus;unix:path=/tmp/other", "unix:path=/run/user/1000/bus"},
    // ... and when it is not, or needs unescaping: no bus.
    {"unix:path=/gone/bus;unix:path=/tmp/other", ""},
    {"unix:path=/tmp/a%2cb/bus;unix:path=/tmp/other", ""},
};

TEST(SandboxBusAddress, KeepsWhatTheSandboxCanBindAndReplacesTheRest) {
  const auto is_folder = [](const std::string& folder) { return kFolders.contains(folder); };
  for (const BusCase& c : kCases) {
    EXPECT_EQ(sandbox_bus_address(c.address, is_folder), c.replacement) << c.address;
  }
}

}  // namespace
