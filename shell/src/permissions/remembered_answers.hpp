#pragma once

// The user's answers to permission questions, per origin and capability, and the file in the web
// data folder that keeps them across runs. Reading never fails: a file that is missing,
// unreadable, too large or not one this program wrote means nothing is remembered. Writing
// replaces the file as a whole, so that a reader (the next start, after a crash or a full disk)
// finds the old answers or the new ones, never part of either.
//
// Several copies of the program may run at once on the same data folder. A copy that writes
// merges its new answers into what the file holds at that moment, under a lock, so that the
// answers another copy gave meanwhile stay; and a copy reads the file again whenever it has been
// replaced since it last read it.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "permissions/permission_policy.hpp"
#include "support/shared_data_file.hpp"

namespace shell::detail {

class RememberedAnswers {
 public:
  // The book in `text`, as serialize() writes it. Text that is not such a book gives an empty
  // one; an entry it does not understand (an unknown capability, an answer that is neither
  // "allow" nor "deny") is left out, the others kept.
  [[nodiscard]] static RememberedAnswers parse(std::string_view text);
  // JSON: {"version": 1, "origins": {"<origin>": {"camera": "allow", …}, …}}
  [[nodiscard]] std::string serialize() const;

  [[nodiscard]] std::optional<Answer> find(std::string_view origin, Capability capability) const;
  // Notes the answer when it is worth remembering (worth_remembering()); returns whether the
  // book changed.
  bool remember(const std::string& origin, Capability capability, Answer answer);
  // Takes every answer of `newer`, over this book's own answer to the same question.
  void merge(const RememberedAnswers& newer);

  [[nodiscard]] bool empty() const noexcept { return origins_.empty(); }

  friend bool operator==(const RememberedAnswers&, const RememberedAnswers&) = default;

 private:
  std::map<std::string, std::map<Capability, Answer>, std::less<>> origins_;
};

// Larger files are not read: the book only ever holds a few origins of the application.
inline constexpr std::size_t kLargestAnswersFile = std::size_t{64} * 1024;

// The answers kept in the file at `path`, shared with the other copies of the program that use
// the same file. The file is read when first needed, and again whenever another copy has replaced
// it since (a stat() per look-up). Each new answer is merged into the file at once.
class AnswersFile {
 public:
  explicit AnswersFile(std::string path) : path_(std::move(path)) {}

  [[nodiscard]] const RememberedAnswers& answers();
  // Remembers the answer: under the lock, the file's book as it is now, with this answer (and any
  // this run could not write before) over it, replaces the file. A file that cannot be locked or
  // written leaves the answer remembered for this run only; the next write that succeeds takes it
  // along.
  void remember(const std::string& origin, Capability capability, Answer answer);

  [[nodiscard]] const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;
  bool read_ = false;
  std::optional<FileIdentity> seen_;  // the file last read or written; none when there was none
  RememberedAnswers answers_;         // the file's book as last seen, with unsaved_ over it
  RememberedAnswers unsaved_;         // this run's answers that the file has not taken
};

// The file's name in the web data folder.
inline constexpr std::string_view kAnswersFileName = "permissions.json";

// The lock the writers take, beside the book (writer_lock_path()).
[[nodiscard]] std::string answers_lock_path(const std::string& path);
// How long a write waits for another copy's write to end before it gives up.
inline constexpr int kAnswersLockWaitMs = 1000;

// The book in the file at `path` as it is now, merged with `newer` (whose answers win), written
// back under the exclusive lock of answers_lock_path(path). Returns the book the file then holds
// and the file's identity, or nothing when the lock could not be had or the file not written.
struct MergedAnswers {
  RememberedAnswers answers;
  std::optional<FileIdentity> identity;
};
[[nodiscard]] std::optional<MergedAnswers> merge_into_file(const std::string& path,
                                                           const RememberedAnswers& newer);

// The book in the file at `path`; empty when it cannot be read or is not a book.
[[nodiscard]] RememberedAnswers read_answers(const std::string& path);
// The same, with the identity of the file that was read (none when there was no file).
struct AnswersOnDisk {
  RememberedAnswers answers;
  std::optional<FileIdentity> identity;
};
[[nodiscard]] AnswersOnDisk read_answers_file(const std::string& path);
// Writes the book to `path` atomically (a new file, flushed, renamed over the old one), readable
// by the user only; false when it could not.
bool write_answers(const std::string& path, const RememberedAnswers& answers);

}  // namespace shell::detail
