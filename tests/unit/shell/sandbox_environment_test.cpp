// Which session bus addresses and runtime folders the web process sandbox can start with, and
// what replaces the others. The folders that exist are given by a table, not looked up, except
// for the private runtime folder, which is made and removed for real.

#include "application/sandbox_environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using shell::detail::engine_can_use_runtime_dir;
using shell::detail::PrivateRuntimeDir;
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

struct RuntimeCase {
  std::string folder;
  bool usable;
};

TEST(SandboxRuntimeDir, KeepsShortWritableFoldersAndReplacesTheRest) {
  const std::set<std::string> writable = {"/run/user/1000", std::string(80, 'w'),
                                          "/" + std::string(79, 'w'), "/" + std::string(80, 'w')};
  const auto is_writable = [&](const std::string& folder) { return writable.contains(folder); };
  const RuntimeCase cases[] = {
      {"/run/user/1000", true},
      {"", true},                           // unset or empty: GLib's own fallback
      {"/" + std::string(79, 'w'), true},   // 80 bytes: the proxy's socket path is 107
      {"/" + std::string(80, 'w'), false},  // 81 bytes: one too many
      {std::string(80, 'w'), false},        // not absolute
      {"/run/user/1000/gone", false},       // missing
      {"/run/user/0", false},               // not writable
  };
  for (const RuntimeCase& c : cases) {
    EXPECT_EQ(engine_can_use_runtime_dir(c.folder, is_writable), c.usable) << c.folder;
  }
}

// The environment of this process is changed and restored around each case.
class PrivateRuntimeDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name,
                          value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }
  static constexpr const char* kNames[] = {"XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
                                           "WAYLAND_DISPLAY"};

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(PrivateRuntimeDirTest, ReplacesALongFolderKeepingItsBusAndDisplayAndRemovesItsOwnAtTheEnd) {
  const std::string long_folder = "/tmp/" + std::string(140, 'x');
  setenv("XDG_RUNTIME_DIR", long_folder.c_str(), 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  std::filesystem::create_directories(long_folder);
  { std::ofstream(long_folder + "/bus") << ""; }

  PrivateRuntimeDir runtime;
  ASSERT_EQ(runtime.make_usable(), std::nullopt);
  const std::string folder = runtime.folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), folder);
  EXPECT_TRUE(folder.starts_with("/tmp/brightdock-"));
  EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
  EXPECT_EQ(std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS")),
            "unix:path=" + long_folder + "/bus");
  EXPECT_EQ(std::string(std::getenv("WAYLAND_DISPLAY")), long_folder + "/wayland-0");

  { std::ofstream(folder + "/left-by-the-engine") << "x"; }
  runtime.finish();
  EXPECT_FALSE(std::filesystem::exists(folder));
  std::filesystem::remove_all(long_folder);
}

TEST_F(PrivateRuntimeDirTest, LeavesAUsableFolderAndAnExplicitBusAlone) {
  setenv("XDG_RUNTIME_DIR", "/tmp", 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/bus", 1);
  PrivateRuntimeDir runtime;
  ASSERT_EQ(runtime.make_usable(), std::nullopt);
  EXPECT_TRUE(runtime.folder().empty());
  EXPECT_EQ(std::string(std::getenv("XDG_RUNTIME_DIR")), "/tmp");

  setenv("XDG_RUNTIME_DIR", "/tmp/brightdock-test-missing-folder", 1);
  ASSERT_EQ(runtime.make_usable(), std::nullopt);
  EXPECT_FALSE(runtime.folder().empty()) << "a missing folder is replaced";
  EXPECT_EQ(std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS")), "unix:path=/tmp/bus");
}

}  // namespace
