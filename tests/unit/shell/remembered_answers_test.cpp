// The answers to permission questions and their file in the data folder: what a book keeps, that
// anything but a book this program wrote reads as "nothing remembered", that writing replaces
// the file whole, readable by the user only, leaving nothing beside it, and that copies of the
// program sharing the file keep each other's answers. Files live in a temporary folder of each
// test's own.

#include "permissions/remembered_answers.hpp"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "two_copies.hpp"

namespace {

using shell::detail::Answer;
using shell::detail::answers_lock_path;
using shell::detail::AnswersFile;
using shell::detail::Capability;
using shell::detail::read_answers;
using shell::detail::RememberedAnswers;
using shell::detail::write_answers;

constexpr const char* kOrigin = "https://app.example";

RememberedAnswers sample() {
  RememberedAnswers book;
  book.remember(kOrigin, Capability::camera, Answer::allow);
  book.remember(kOrigin, Capability::microphone, Answer::deny);
  book.remember(kOrigin, Capability::screen, Answer::deny);
  book.remember("http://app.example:8080", Capability::location, Answer::allow);
  book.remember("http://app.example:8080", Capability::clipboard, Answer::deny);
  return book;
}

TEST(RememberedAnswers, WhatIsSerializedParsesBackTheSame) {
  const RememberedAnswers book = sample();
  const RememberedAnswers again = RememberedAnswers::parse(book.serialize());
  EXPECT_EQ(again, book);
  EXPECT_EQ(again.find(kOrigin, Capability::camera), Answer::allow);
  EXPECT_EQ(again.find(kOrigin, Capability::microphone), Answer::deny);
  EXPECT_EQ(again.find("http://app.example:8080", Capability::location), Answer::allow);
  EXPECT_EQ(again.find(kOrigin, Capability::location), std::nullopt);
  EXPECT_EQ(again.find("https://other.example", Capability::camera), std::nullopt);
}

TEST(RememberedAnswers, KeepsTheLastAnswerAndNeverASharedScreen) {
  RememberedAnswers book;
  EXPECT_TRUE(book.remember(kOrigin, Capability::camera, Answer::allow));
  EXPECT_FALSE(book.remember(kOrigin, Capability::camera, Answer::allow));
  EXPECT_TRUE(book.remember(kOrigin, Capability::camera, Answer::deny));
  EXPECT_EQ(book.find(kOrigin, Capability::camera), Answer::deny);
  EXPECT_FALSE(book.remember(kOrigin, Capability::screen, Answer::allow));
  EXPECT_EQ(book.find(kOrigin, Capability::screen), std::nullopt);
  EXPECT_TRUE(book.remember(kOrigin, Capability::screen, Answer::deny));
}

// Text that is no book of this program's reads as an empty one; a book's entries that are not
// understood are left out one by one.
TEST(RememberedAnswers, AnythingElseIsNothingRemembered) {
  for (const char* text : {
           "",
           "{",
           "null",
           "[]",
           "\"version\"",
           R"({"origins": {"https://app.example": {"camera": "allow"}}})",
           R"({"version": 2, "origins": {"https://app.example": {"camera": "allow"}}})",
           R"({"version": "1", "origins": {"https://app.example": {"camera": "allow"}}})",
           R"({"version": 1, "origins": [["https://app.example", "camera", "allow"]]})",
           R"({"version": 1, "origins": {"https://app.example": {"camera": "allow"})",
           "\xff\xfe{}",
       }) {
    EXPECT_EQ(RememberedAnswers::parse(text), RememberedAnswers{}) << text;
  }
  const RememberedAnswers partly = RememberedAnswers::parse(R"({"version": 1, "origins": {
      "https://app.example": {"camera": "allow", "microphone": "ALLOW", "location": true,
                              "clipboard": null, "speakers": "allow", "screen": "allow"},
      "https://api.example": "deny",
      "https://other.example": {"location": "deny"}}})");
  RememberedAnswers expected;
  expected.remember(kOrigin, Capability::camera, Answer::allow);
  expected.remember("https://other.example", Capability::location, Answer::deny);
  EXPECT_EQ(partly, expected);
}

TEST(RememberedAnswers, MergingKeepsEveryEntryOfBothAndTheNewerAnswer) {
  RememberedAnswers older;
  older.remember(kOrigin, Capability::camera, Answer::allow);
  older.remember(kOrigin, Capability::location, Answer::deny);
  older.remember("https://other.example", Capability::clipboard, Answer::allow);
  RememberedAnswers newer;
  newer.remember(kOrigin, Capability::camera, Answer::deny);
  newer.remember(kOrigin, Capability::microphone, Answer::allow);
  newer.remember("https://third.example", Capability::screen, Answer::deny);

  RememberedAnswers merged = older;
  merged.merge(newer);
  RememberedAnswers expected;
  expected.remember(kOrigin, Capability::camera, Answer::deny);
  expected.remember(kOrigin, Capability::location, Answer::deny);
  expected.remember(kOrigin, Capability::microphone, Answer::allow);
  expected.remember("https://other.example", Capability::clipboard, Answer::allow);
  expected.remember("https://third.example", Capability::screen, Answer::deny);
  EXPECT_EQ(merged, expected);

  RememberedAnswers into_empty;
  into_empty.merge(newer);
  EXPECT_EQ(into_empty, newer);
  merged = older;
  merged.merge(RememberedAnswers{});
  EXPECT_EQ(merged, older);
}

class AnswersOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    char* made = g_dir_make_tmp("answers-XXXXXX", nullptr);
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

TEST_F(AnswersOnDisk, AFileThatCannotBeReadIsNothingRemembered) {
  EXPECT_EQ(read_answers(folder_ / "missing.json"), RememberedAnswers{});
  std::filesystem::create_directory(folder_ / "a-folder.json");
  EXPECT_EQ(read_answers(folder_ / "a-folder.json"), RememberedAnswers{});
  // Cut short, as a crash in the middle of a write without the atomic replacement would leave it.
  const std::string whole = sample().serialize();
  write_text(folder_ / "cut.json", whole.substr(0, whole.size() / 2));
  EXPECT_EQ(read_answers(folder_ / "cut.json"), RememberedAnswers{});
  // A valid book, but larger than any this program writes.
  write_text(folder_ / "large.json",
             whole + std::string(shell::detail::kLargestAnswersFile - whole.size() + 1, ' '));
  EXPECT_EQ(read_answers(folder_ / "large.json"), RememberedAnswers{});
  write_text(folder_ / "just.json",
             whole + std::string(shell::detail::kLargestAnswersFile - whole.size(), ' '));
  EXPECT_EQ(read_answers(folder_ / "just.json"), sample());
}

TEST_F(AnswersOnDisk, WritingReplacesTheFileWholeForTheUserOnly) {
  const std::filesystem::path file = folder_ / "data" / "app" / "permissions.json";
  ASSERT_TRUE(write_answers(file, sample()));
  EXPECT_EQ(read_answers(file), sample());
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // A shorter book over a longer one, and a corrupt file replaced: only the new book is there.
  RememberedAnswers shorter;
  shorter.remember(kOrigin, Capability::camera, Answer::deny);
  ASSERT_TRUE(write_answers(file, shorter));
  EXPECT_EQ(read_answers(file), shorter);
  write_text(file, "{\"version\": 1, \"orig");
  ASSERT_TRUE(write_answers(file, sample()));
  EXPECT_EQ(read_answers(file), sample());
  // Nothing left beside it (the new file is made under another name and renamed).
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    EXPECT_EQ(entry.path(), file);
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST_F(AnswersOnDisk, TheFileIsReadWhenFirstNeededAndWrittenAtEachNewAnswer) {
  const std::filesystem::path file = folder_ / "permissions.json";
  AnswersFile answers(file);
  // Written after the file object was made: read only now.
  ASSERT_TRUE(write_answers(file, sample()));
  EXPECT_EQ(answers.answers(), sample());

  answers.remember(kOrigin, Capability::location, Answer::deny);
  EXPECT_EQ(read_answers(file).find(kOrigin, Capability::location), Answer::deny);
  EXPECT_EQ(AnswersFile(file).answers(), answers.answers());
}

// A copy read the file (nothing was there yet), another copy then wrote the file (or damaged it),
// and the first copy answers: what it writes is what the file held then, with its answer over it.
TEST_F(AnswersOnDisk, AWriteMergesWhatTheFileHoldsAtThatMoment) {
  struct Case {
    const char* name;
    std::optional<std::string> on_disk;  // written meanwhile; nothing: no file
    Capability capability;
    Answer answer;
    std::vector<std::tuple<std::string, Capability, Answer>> expected;
  };
  RememberedAnswers camera_allowed;
  camera_allowed.remember(kOrigin, Capability::camera, Answer::allow);
  const std::vector<Case> cases = {
      {"disjoint entries",
       camera_allowed.serialize(),
       Capability::location,
       Answer::deny,
       {{kOrigin, Capability::camera, Answer::allow},
        {kOrigin, Capability::location, Answer::deny}}},
      {"the same entry answered differently",
       camera_allowed.serialize(),
       Capability::camera,
       Answer::deny,
       {{kOrigin, Capability::camera, Answer::deny}}},
      {"a damaged file",
       std::string("{\"version\": 1, \"origins\": {\"https://app.example\": {\"camera\""),
       Capability::microphone,
       Answer::allow,
       {{kOrigin, Capability::microphone, Answer::allow}}},
      {"no file",
       std::nullopt,
       Capability::clipboard,
       Answer::deny,
       {{kOrigin, Capability::clipboard, Answer::deny}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::filesystem::path folder = folder_ / "data";
    std::filesystem::remove_all(folder);
    const std::filesystem::path file = folder / "permissions.json";
    AnswersFile copy(file);
    EXPECT_EQ(copy.answers(), RememberedAnswers{});
    if (test.on_disk) {
      std::filesystem::create_directories(folder);
      write_text(file, *test.on_disk);
    }
    copy.remember(kOrigin, test.capability, test.answer);

    RememberedAnswers expected;
    for (const auto& [origin, capability, answer] : test.expected) {
      expected.remember(origin, capability, answer);
    }
    EXPECT_EQ(read_answers(file), expected);
    EXPECT_EQ(copy.answers(), expected);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
  }
}

// Two copies on one file, answering in turn: each keeps the other's answers, and each answers
// from what the other wrote without being started again.
TEST_F(AnswersOnDisk, TwoCopiesAnsweringInTurnKeepEachOthersAnswers) {
  const std::filesystem::path file = folder_ / "permissions.json";
  AnswersFile first(file);
  AnswersFile second(file);
  EXPECT_EQ(first.answers(), RememberedAnswers{});
  EXPECT_EQ(second.answers(), RememberedAnswers{});

  second.remember(kOrigin, Capability::camera, Answer::allow);
  first.remember(kOrigin, Capability::location, Answer::deny);
  EXPECT_EQ(first.answers().find(kOrigin, Capability::camera), Answer::allow);
  EXPECT_EQ(second.answers().find(kOrigin, Capability::location), Answer::deny);
  // The same question answered again by the first copy: its newer answer holds for both.
  first.remember(kOrigin, Capability::camera, Answer::deny);
  EXPECT_EQ(second.answers().find(kOrigin, Capability::camera), Answer::deny);
  second.remember("http://127.0.0.1:8080", Capability::clipboard, Answer::allow);

  RememberedAnswers expected;
  expected.remember(kOrigin, Capability::camera, Answer::deny);
  expected.remember(kOrigin, Capability::location, Answer::deny);
  expected.remember("http://127.0.0.1:8080", Capability::clipboard, Answer::allow);
  EXPECT_EQ(read_answers(file), expected);
  EXPECT_EQ(first.answers(), expected);
  EXPECT_EQ(second.answers(), expected);
  EXPECT_EQ(AnswersFile(file).answers(), expected);
}

// Two copies answering at the same moment, many times over: every write replaces the file, yet
// the writers exclude each other, so that neither writes over a book that the other has just
// replaced without the other's answer in it. Each copy is a process of its own, on a file object
// of its own, as two runs of the program are; both start together.
TEST_F(AnswersOnDisk, TwoCopiesAnsweringAtOnceKeepEveryAnswer) {
  const std::filesystem::path file = folder_ / "permissions.json";
  constexpr int kAnswersEach = 100;
  const auto origin = [](int copy, int answer) {
    return "https://copy" + std::to_string(copy) + "-" + std::to_string(answer) + ".example";
  };
  test_support::run_two_copies_at_once([&](int copy) {
    AnswersFile answers(file);
    for (int answer = 0; answer < kAnswersEach; ++answer) {
      answers.remember(origin(copy, answer), Capability::camera, Answer::allow);
    }
    return 0;
  });

  const RememberedAnswers kept = read_answers(file);
  std::vector<std::string> lost;
  for (int copy = 0; copy < 2; ++copy) {
    for (int answer = 0; answer < kAnswersEach; ++answer) {
      const std::string asked = origin(copy, answer);
      if (!kept.find(asked, Capability::camera)) lost.push_back(asked);
    }
  }
  EXPECT_TRUE(lost.empty()) << lost.size() << " answers lost, among them "
                            << (lost.empty() ? std::string() : lost.front());
}

// While another copy holds the lock past the wait, nothing is written; the answer holds for this
// run and goes into the file with the next write.
TEST_F(AnswersOnDisk, WhileAnotherCopyHoldsTheLockTheAnswerWaitsForTheNextWrite) {
  const std::filesystem::path file = folder_ / "permissions.json";
  ASSERT_TRUE(write_answers(file, RememberedAnswers{}));
  const int lock = ::open(answers_lock_path(file).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);

  AnswersFile copy(file);
  copy.remember(kOrigin, Capability::camera, Answer::allow);
  EXPECT_EQ(copy.answers().find(kOrigin, Capability::camera), Answer::allow);
  EXPECT_EQ(read_answers(file), RememberedAnswers{});

  ::close(lock);
  copy.remember(kOrigin, Capability::location, Answer::deny);
  EXPECT_EQ(read_answers(file).find(kOrigin, Capability::camera), Answer::allow);
  EXPECT_EQ(read_answers(file).find(kOrigin, Capability::location), Answer::deny);
}

TEST_F(AnswersOnDisk, AnAnswerThatCannotBeWrittenHoldsForThisRun) {
  write_text(folder_ / "not-a-folder", "");
  const std::filesystem::path file = folder_ / "not-a-folder" / "permissions.json";
  EXPECT_FALSE(write_answers(file, sample()));
  AnswersFile answers(file);
  answers.remember(kOrigin, Capability::camera, Answer::allow);
  EXPECT_EQ(answers.answers().find(kOrigin, Capability::camera), Answer::allow);
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
