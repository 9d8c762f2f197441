// Where the program reads the shared MIME database from: where the environment says, and the
// system's standard folders only when none of the environment's system folders holds one. Which
// folders hold a database is given by a table, not looked up.

#include "application/mime_database.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using shell::detail::mime_database_folders;

struct FoldersCase {
  const char* name;
  std::vector<std::string> system_data_dirs;
  std::set<std::string> with_database;
  std::vector<std::string> expected;
};

void PrintTo(const FoldersCase& row, std::ostream* out) { *out << row.name; }

const FoldersCase kCases[] = {
    // An ordinary desktop: exactly the folders the environment names, in its order.
    {"TheEnvironmentsDatabase",
     {"/usr/share/gnome/", "/usr/local/share/", "/usr/share/"},
     {"/usr/share/mime", "/usr/local/share/mime"},
     {"/home/u/.local/share/mime", "/usr/share/gnome/mime", "/usr/local/share/mime",
      "/usr/share/mime"}},
    // A database elsewhere is the environment's choice: the system's standard one stays out.
    {"ADatabaseOfItsOwn",
     {"/opt/runtime/share"},
     {"/opt/runtime/share/mime", "/usr/share/mime"},
     {"/home/u/.local/share/mime", "/opt/runtime/share/mime"}},
    // A folder with no database: the standard folders that hold one are added, last.
    {"AFolderWithoutOne",
     {"/tmp/empty"},
     {"/usr/share/mime"},
     {"/home/u/.local/share/mime", "/tmp/empty/mime", "/usr/share/mime"}},
    // The user's own database has only the user's types: it does not count.
    {"OnlyTheUsersOwn",
     {"/tmp/empty"},
     {"/home/u/.local/share/mime", "/usr/local/share/mime", "/usr/share/mime"},
     {"/home/u/.local/share/mime", "/tmp/empty/mime", "/usr/local/share/mime", "/usr/share/mime"}},
    // A standard folder already named is not named twice.
    {"AStandardFolderWithoutOne",
     {"/usr/share"},
     {"/usr/local/share/mime"},
     {"/home/u/.local/share/mime", "/usr/share/mime", "/usr/local/share/mime"}},
    // No database anywhere: nothing to add.
    {"NoneAnywhere", {"/tmp/empty"}, {}, {"/home/u/.local/share/mime", "/tmp/empty/mime"}},
    // Odd values: the root, a relative folder.
    {"OddFolders",
     {"/", "share"},
     {"/usr/share/mime"},
     {"/home/u/.local/share/mime", "/mime", "share/mime", "/usr/share/mime"}},
};

class MimeDatabaseFolders : public ::testing::TestWithParam<FoldersCase> {};

TEST_P(MimeDatabaseFolders, AreTheEnvironmentsWithTheStandardOnesOnlyWhenItHasNone) {
  const FoldersCase& row = GetParam();
  const auto folders = mime_database_folders(
      "/home/u/.local/share/", row.system_data_dirs,
      [&](const std::string& folder) { return row.with_database.contains(folder); });
  EXPECT_EQ(folders, row.expected);
}

INSTANTIATE_TEST_SUITE_P(Environments, MimeDatabaseFolders, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
