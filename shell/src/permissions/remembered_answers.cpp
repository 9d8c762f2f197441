#include "permissions/remembered_answers.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <utility>

#include "support/c_boundary.hpp"
#include "support/data_file.hpp"

namespace shell::detail {

namespace {

using Json = nlohmann::json;

constexpr int kVersion = 1;

struct CapabilityName {
  Capability capability;
  std::string_view name;
};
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
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (text == "allow") return Answer::allow;
  if (text == "deny") return Answer::deny;
  return std::nullopt;
}

}  // namespace

RememberedAnswers RememberedAnswers::parse(std::string_view text) {
  RememberedAnswers book;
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

std::optional<Answer> RememberedAnswers::find(std::string_view origin,
                                              Capability capability) const {
  const auto entry = origins_.find(origin);
  if (entry == origins_.end()) return std::nullopt;
  const auto answer = entry->second.find(capability);
  if (answer == entry->second.end()) return std::nullopt;
  return answer->second;
}

void RememberedAnswers::merge(const RememberedAnswers& newer) {
  for (const auto& [origin, capabilities] : newer.origins_) {
    for (const auto& [capability, answer] : capabilities) remember(origin, capability, answer);
  }
}

bool RememberedAnswers::remember(const std::string& origin, Capability capability, Answer answer) {
  if (!worth_remembering(capability, answer)) return false;
  auto& kept = origins_[origin];
  const auto previous = kept.find(capability);
  if (previous != kept.end() && previous->second == answer) return false;
  kept[capability] = answer;
  return true;
}

namespace {

FileIdentity identity_from(const struct stat& status) {
  return {static_cast<unsigned long long>(status.st_dev),
          static_cast<unsigned long long>(status.st_ino),
          static_cast<long long>(status.st_size),
          static_cast<long long>(status.st_mtim.tv_sec),
          static_cast<long long>(status.st_mtim.tv_nsec),
          static_cast<long long>(status.st_ctim.tv_sec),
          static_cast<long long>(status.st_ctim.tv_nsec)};
}

// A descriptor closed when it goes out of scope (closing also drops a flock() taken on it).
class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  [[nodiscard]] int get() const noexcept { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<FileIdentity> identity_of(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return identity_from(status);
}

AnswersOnDisk read_answers_file(const std::string& path) {
  // Read through one descriptor, so that the identity is that of the file whose text was read,
  // even when another copy replaces it meanwhile.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return {};
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return {};
  AnswersOnDisk read{{}, identity_from(status)};
  if (!S_ISREG(status.st_mode) || static_cast<std::size_t>(status.st_size) > kLargestAnswersFile) {
    return read;
  }
  std::string text(kLargestAnswersFile + 1, '\0');
  std::size_t length = 0;
  while (length < text.size()) {
    const ssize_t got = ::read(file.get(), text.data() + length, text.size() - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return read;
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  // Grown past the limit since fstat(): not a book this program wrote.
  if (length > kLargestAnswersFile) return read;
  read.answers = RememberedAnswers::parse(std::string_view(text.data(), length));
  return read;
}

RememberedAnswers read_answers(const std::string& path) { return read_answers_file(path).answers; }

bool write_answers(const std::string& path, const RememberedAnswers& answers) {
  return write_data_file(path, answers.serialize());
}

std::string answers_lock_path(const std::string& path) { return path + ".lock"; }

std::optional<MergedAnswers> merge_into_file(const std::string& path,
                                             const RememberedAnswers& newer) {
  const auto folder = adopt(g_path_get_dirname(path.c_str()));
  if (g_mkdir_with_parents(folder.get(), 0700) != 0) return std::nullopt;
  const Descriptor lock(
      ::open(answers_lock_path(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return std::nullopt;
  // Another copy holds the lock only for the moment of its own write; a copy that keeps it
  // longer (stopped, or hung on a slow disk) must not freeze this one's window.
  constexpr int kStepMs = 10;
  for (int waited = 0;; waited += kStepMs) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) break;
    if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= kAnswersLockWaitMs) {
      return std::nullopt;
    }
    g_usleep(kStepMs * G_TIME_SPAN_MILLISECOND);
  }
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
  if (read_ && identity_of(path_) == seen_) return answers_;
  AnswersOnDisk on_disk = read_answers_file(path_);
  answers_ = std::move(on_disk.answers);
  answers_.merge(unsaved_);
  seen_ = on_disk.identity;
  read_ = true;
  return answers_;
}

void AnswersFile::remember(const std::string& origin, Capability capability, Answer answer) {
  if (!worth_remembering(capability, answer)) return;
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
  unsaved_ = std::move(newer);
  answers_.merge(unsaved_);
}

}  // namespace shell::detail
