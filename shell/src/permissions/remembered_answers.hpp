#pragma once

// The user's answers to permission questions, per origin and capability, and the file in the web
// data folder that keeps them across runs. Reading never fails: a file that is missing,
// unreadable, too large or not one this program wrote means nothing is remembered. Writing
// replaces the file as a whole, so that a reader (the next start, after a crash or a full disk)
// finds the old answers or the new ones, never part of either.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "permissions/permission_policy.hpp"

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

  friend bool operator==(const RememberedAnswers&, const RememberedAnswers&) = default;

 private:
  std::map<std::string, std::map<Capability, Answer>, std::less<>> origins_;
};

// Larger files are not read: the book only ever holds a few origins of the application.
inline constexpr std::size_t kLargestAnswersFile = std::size_t{64} * 1024;

// The answers kept in the file at `path`, read when first needed; each new one is written at once.
class AnswersFile {
 public:
  explicit AnswersFile(std::string path) : path_(std::move(path)) {}

  [[nodiscard]] const RememberedAnswers& answers();
  // Remembers the answer and writes the file when it changed. A file that cannot be written
  // leaves the answer remembered for this run only.
  void remember(const std::string& origin, Capability capability, Answer answer);

  [[nodiscard]] const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;
  std::optional<RememberedAnswers> answers_;  // once read
};

// The file's name in the web data folder.
inline constexpr std::string_view kAnswersFileName = "permissions.json";

// The book in the file at `path`; empty when it cannot be read or is not a book.
[[nodiscard]] RememberedAnswers read_answers(const std::string& path);
// Writes the book to `path` atomically (a new file, flushed, renamed over the old one), readable
// by the user only; false when it could not.
bool write_answers(const std::string& path, const RememberedAnswers& answers);

}  // namespace shell::detail
