// The zoom keys' steps, the zoom level of each application host and its file in the data folder:
// what is kept and forgotten, that anything but a file this program wrote (or an entry it would
// not write) reads as nothing remembered, and that the file is read when first needed and written
// whole at each change, for the user only. Files live in a temporary folder of each test's own.

#include "browsing/zoom_levels.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "browsing/page_zoom.hpp"

namespace {

using shell::detail::next_zoom_level;
using shell::detail::read_zoom_levels;
using shell::detail::ZoomFile;
using shell::detail::ZoomLevels;

ZoomLevels sample() {
  ZoomLevels levels;
  levels.remember("localhost", 1.25);
  levels.remember("127.0.0.1", 0.67);
  levels.remember("app.example", 3.0);
  return levels;
}

TEST(ZoomLevels, WhatIsSerializedParsesBackTheSame) {
  const ZoomLevels levels = sample();
  const ZoomLevels again = ZoomLevels::parse(levels.serialize());
  EXPECT_EQ(again, levels);
  EXPECT_EQ(again.find("localhost"), 1.25);
  EXPECT_EQ(again.find("127.0.0.1"), 0.67);
  EXPECT_EQ(again.find("other.example"), std::nullopt);
  EXPECT_EQ(ZoomLevels::parse(ZoomLevels{}.serialize()), ZoomLevels{});
}

TEST(ZoomLevels, KeepsTheLastLevelAndForgetsAHostBackAt100) {
  ZoomLevels levels;
  EXPECT_TRUE(levels.remember("localhost", 1.1));
  EXPECT_FALSE(levels.remember("localhost", 1.1));
  EXPECT_TRUE(levels.remember("localhost", 1.25));
  EXPECT_EQ(levels.find("localhost"), 1.25);
  EXPECT_TRUE(levels.remember("localhost", 1.0));
  EXPECT_EQ(levels.find("localhost"), std::nullopt);
  EXPECT_FALSE(levels.remember("localhost", 1.0)) << "nothing left to forget";
  // Levels the zoom keys never give, and hosts no page has, are not kept.
  const double not_kept[] = {0.5,
                             0.66,
                             3.01,
                             10.0,
                             -1.25,
                             0.0,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
  for (const double level : not_kept) {
    EXPECT_FALSE(levels.remember("localhost", level)) << level;
  }
  EXPECT_FALSE(levels.remember("", 1.25));
  EXPECT_FALSE(levels.remember(std::string(254, 'a'), 1.25));
  EXPECT_TRUE(levels.remember(std::string(253, 'a'), 1.25));
  EXPECT_EQ(levels.levels().size(), 1u);
}

// Text that is no file of this program's reads as none; a file's entries that it would not
// write are left out one by one.
TEST(ZoomLevels, ADamagedFileIsNothingRemembered) {
  for (const char* text : {
           "",
           "{",
           "null",
           "[]",
           "1.25",
           "\"version\"",
           R"({"hosts": {"localhost": 1.25}})",
           R"({"version": 2, "hosts": {"localhost": 1.25}})",
           R"({"version": "1", "hosts": {"localhost": 1.25}})",
           R"({"version": 1})",
           R"({"version": 1, "hosts": [["localhost", 1.25]]})",
           R"({"version": 1, "hosts": "localhost"})",
           R"({"version": 1, "hosts": {"localhost": 1.25})",
           R"({"version": 1, "hosts": {"localhost": 1.25}} trailing)",
           "\xff\xfe{}",
       }) {
    EXPECT_EQ(ZoomLevels::parse(text), ZoomLevels{}) << text;
  }
  const ZoomLevels partly = ZoomLevels::parse(R"({"version": 1, "hosts": {
      "localhost": 1.25, "a.example": "1.25", "b.example": null, "c.example": [1.5],
      "d.example": 1, "e.example": 0.1, "f.example": 1e308, "g.example": -2, "": 1.5,
      "h.example": true, "127.0.0.1": 2}})");
  ZoomLevels expected;
  expected.remember("localhost", 1.25);
  expected.remember("127.0.0.1", 2.0);
  EXPECT_EQ(partly, expected);
}

TEST(ZoomLevels, TheZoomKeysWalkTheUsualLevelsAndStayAtTheEnds) {
  const std::vector<double> levels = {0.67, 0.75, 0.8,  0.9, 1.0, 1.1,
                                      1.25, 1.5,  1.75, 2.0, 2.5, 3.0};
  std::vector<double> up = {levels.front()};
  while (up.size() < levels.size() + 1) up.push_back(next_zoom_level(up.back(), 1));
  EXPECT_EQ(std::vector<double>(up.begin(), up.end() - 1), levels);
  EXPECT_EQ(up.back(), 3.0) << "past the last level";

  struct Step {
    double from;
    int steps;
    double to;
  };
  const Step steps[] = {
      {1.0, -1, 0.9}, {0.75, -1, 0.67}, {0.67, -1, 0.67},     {1.0, 3, 1.5},        {1.0, -4, 0.67},
      {1.05, 1, 1.1}, {1.05, -1, 1.0},  {1.1000001, 1, 1.25}, {1.0999999, -1, 1.0},
  };
  for (const Step& s : steps) {
    EXPECT_DOUBLE_EQ(next_zoom_level(s.from, s.steps), s.to) << s.from << " by " << s.steps;
  }
}

class ZoomOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    char* made = g_dir_make_tmp("zoom-XXXXXX", nullptr);
    ASSERT_NE(made, nullptr);
    folder_ = made;
    g_free(made);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  static void write_text(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }

  std::filesystem::path folder_;
};

TEST_F(ZoomOnDisk, AFileThatCannotBeReadIsNothingRemembered) {
  EXPECT_EQ(read_zoom_levels(folder_ / "missing.json"), ZoomLevels{});
  std::filesystem::create_directory(folder_ / "a-folder.json");
  EXPECT_EQ(read_zoom_levels(folder_ / "a-folder.json"), ZoomLevels{});
  const std::string whole = sample().serialize();
  write_text(folder_ / "cut.json", whole.substr(0, whole.size() / 2));
  EXPECT_EQ(read_zoom_levels(folder_ / "cut.json"), ZoomLevels{});
  write_text(folder_ / "large.json",
             whole + std::string(shell::detail::kLargestZoomFile - whole.size() + 1, ' '));
  EXPECT_EQ(read_zoom_levels(folder_ / "large.json"), ZoomLevels{});
  write_text(folder_ / "just.json",
             whole + std::string(shell::detail::kLargestZoomFile - whole.size(), ' '));
  EXPECT_EQ(read_zoom_levels(folder_ / "just.json"), sample());
}

TEST_F(ZoomOnDisk, ReadWhenFirstNeededWrittenWholeAtEachChangeForTheUserOnly) {
  const std::filesystem::path file = folder_ / "data" / "app" / "zoom.json";
  ZoomFile zoom(file);
  EXPECT_FALSE(std::filesystem::exists(file.parent_path())) << "nothing done before it is needed";
  // A level for a host, then the same again: written once.
  zoom.remember("localhost", 1.1);
  zoom.remember("localhost", 1.25);
  EXPECT_EQ(read_zoom_levels(file).find("localhost"), 1.25);
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(ZoomFile(file).find("localhost"), 1.25) << "the next start";

  // Back to 100 %: forgotten, in the file as well.
  zoom.remember("localhost", 1.0);
  EXPECT_EQ(zoom.find("localhost"), std::nullopt);
  EXPECT_EQ(read_zoom_levels(file), ZoomLevels{});
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    EXPECT_EQ(entry.path(), file);
    ++entries;
  }
  EXPECT_EQ(entries, 1u) << "nothing left beside the file";

  // A damaged file is replaced whole by the next change.
  write_text(file, "{\"version\": 1, \"hos");
  ZoomFile damaged(file);
  EXPECT_EQ(damaged.find("localhost"), std::nullopt);
  damaged.remember("127.0.0.1", 1.5);
  ZoomLevels expected;
  expected.remember("127.0.0.1", 1.5);
  EXPECT_EQ(read_zoom_levels(file), expected);
}

TEST_F(ZoomOnDisk, ALevelThatCannotBeWrittenHoldsForThisRun) {
  write_text(folder_ / "not-a-folder", "");
  const std::filesystem::path file = folder_ / "not-a-folder" / "zoom.json";
  ZoomFile zoom(file);
  zoom.remember("localhost", 1.5);
  EXPECT_EQ(zoom.find("localhost"), 1.5);
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
