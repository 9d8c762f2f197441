/*
 * Turns a book of permission answers into JSON and back, and keeps one copy in memory in step with
 * a file that other processes may replace. Text becomes a book through parse(), which passes each
 * entry through remember(), so the same filter applies to loaded and new answers. A new answer
 * travels from AnswersFile::remember() to merge_into_file(), which locks, reads, merges and writes
 * in that order. If that fails, the answer stays in unsaved_, which is laid over whatever is read
 * later and goes along with the next merge.
 */
#include "permissions/remembered_answers.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "support/data_file.hpp"

namespace shell::detail {

namespace {

using Json = nlohmann::json;

constexpr int kVersion = 1;

struct CapabilityName {
  Capability capability;
  std::string_view name;
};
// Both directions of the mapping use this table. A capability without a row here would not survive
// a round trip, since capability_of() could not recognise what serialize() wrote for it.
constexpr std::array<CapabilityName, 5> kCapabilityNames = {{
    {Capability::camera, "camera"},
    {Capability::microphone, "microphone"},
    {Capability::screen, "screen"},
    {Capability::location, "location"},
    {Capability::clipboard, "clipboard"},
}};

std::string_view name_of(Capability capability) {
  for (const auto& entry : kCapabilityNames) {
    if (entry.capability == capability) return entry.name;
  }
  return {};
}

std::optional<Capability> capability_of(std::string_view name) {
  for (const auto& entry : kCapabilityNames) {
    if (entry.name == name) return entry.capability;
  }
  return std::nullopt;
}

std::optional<Answer> answer_of(const Json& value) {
  // The type check has to come first: get_ref() throws when the value is not a string.
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (text == "allow") return Answer::allow;
  if (text == "deny") return Answer::deny;
  return std::nullopt;
}

}  // namespace

RememberedAnswers RememberedAnswers::parse(std::string_view text) {
  RememberedAnswers book;
  // With exceptions off, malformed text yields a discarded value, which is not an object and so
  // ends as an empty book on the next line.
  const Json root = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object()) return book;
  const auto version = root.find("version");
  const auto origins = root.find("origins");
  if (version == root.end() || *version != kVersion || origins == root.end() ||
      !origins->is_object()) {
    return book;
  }
  for (const auto& [origin, capabilities] : origins->items()) {
    if (!capabilities.is_object()) continue;
    for (const auto& [name, value] : capabilities.items()) {
      const auto capability = capability_of(name);
      const auto answer = answer_of(value);
      if (capability && answer) book.remember(origin, *capability, *answer);
    }
  }
  return book;
}

std::string RememberedAnswers::serialize() const {
  Json origins = Json::object();
  for (const auto& [origin, capabilities] : origins_) {
    Json entry = Json::object();
    for (const auto& [capability, answer] : capabilities) {
      entry[std::string(name_of(capability))] = answer == Answer::allow ? "allow" : "deny";
    }
    origins[origin] = std::move(entry);
  }
  return Json{{"version", kVersion}, {"origins", std::move(origins)}}.dump(2) + "\n";
}

// An empty result means no answer is kept, which callers must tell apart from a kept deny.
std::optional<Answer> RememberedAnswers::find(std::string_view origin,
                                              Capability capability) const {
  const auto entry = origins_.find(origin);
  if (entry == origins_.end()) return std::nullopt;
  const auto answer = entry->second.find(capability);
  if (answer == entry->second.end()) return std::nullopt;
  return answer->second;
}

// Works per question, not per origin: camera allow and microphone deny, merged with a newer camera
// deny, give deny for both.
void RememberedAnswers::merge(const RememberedAnswers& newer) {
  for (const auto& [origin, capabilities] : newer.origins_) {
    for (const auto& [capability, answer] : capabilities) remember(origin, capability, answer);
  }
}

bool RememberedAnswers::remember(const std::string& origin, Capability capability, Answer answer) {
  // Checked before origins_[origin] creates an entry, so an origin without answers never enters
  // the map and empty() stays accurate.
  if (!worth_remembering(capability, answer)) return false;
  auto& kept = origins_[origin];
  const auto previous = kept.find(capability);
  if (previous != kept.end() && previous->second == answer) return false;
  kept[capability] = answer;
  return true;
}

AnswersOnDisk read_answers_file(const std::string& path) {
  SharedFileRead read = read_shared_data_file(path, kLargestAnswersFile);
  AnswersOnDisk on_disk{{}, read.identity};
  if (read.text) on_disk.answers = RememberedAnswers::parse(*read.text);
  return on_disk;
}

RememberedAnswers read_answers(const std::string& path) { return read_answers_file(path).answers; }

bool write_answers(const std::string& path, const RememberedAnswers& answers) {
  return write_data_file(path, answers.serialize());
}

std::string answers_lock_path(const std::string& path) { return writer_lock_path(path); }

std::optional<MergedAnswers> merge_into_file(const std::string& path,
                                             const RememberedAnswers& newer) {
  // Taken before the read and held until return, so no other writer using this lock can replace
  // the file between the read and the write.
  const auto lock = WriterLock::take(path, kAnswersLockWaitMs);
  if (!lock) return std::nullopt;
  AnswersOnDisk on_disk = read_answers_file(path);
  RememberedAnswers merged = on_disk.answers;
  merged.merge(newer);
  // What the file already says needs no write (a damaged file reads as empty, so it differs).
  if (on_disk.identity && merged == on_disk.answers) {
    return MergedAnswers{std::move(merged), on_disk.identity};
  }
  if (!write_answers(path, merged)) return std::nullopt;
  // Still under the lock: the file there now is the one just written.
  auto identity = identity_of(path);
  return MergedAnswers{std::move(merged), identity};
}

const RememberedAnswers& AnswersFile::answers() {
  // When the last read found no file, seen_ is empty and keeps matching until one appears, so a
  // missing file is not read again on each call.
  if (read_ && identity_of(path_) == seen_) return answers_;
  AnswersOnDisk on_disk = read_answers_file(path_);
  answers_ = std::move(on_disk.answers);
  // Without this, a file replaced by another copy would hide the answers this run could not write.
  answers_.merge(unsaved_);
  seen_ = on_disk.identity;
  read_ = true;
  return answers_;
}

void AnswersFile::remember(const std::string& origin, Capability capability, Answer answer) {
  if (!worth_remembering(capability, answer)) return;
  // Works on a copy, so unsaved_ keeps its old content until the outcome of the write is known.
  RememberedAnswers newer = unsaved_;
  newer.remember(origin, capability, answer);
  if (auto merged = merge_into_file(path_, newer)) {
    answers_ = std::move(merged->answers);
    seen_ = merged->identity;
    read_ = true;
    unsaved_ = {};
    return;
  }
  (void)answers();
  // Done after the refresh above, which still used the old unsaved_; the merge that follows puts
  // the new answer on top.
  unsaved_ = std::move(newer);
  answers_.merge(unsaved_);
}

}  // namespace shell::detail
