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

bool RememberedAnswers::remember(const std::string& origin, Capability capability, Answer answer) {
  if (!worth_remembering(capability, answer)) return false;
  auto& kept = origins_[origin];
  const auto previous = kept.find(capability);
  if (previous != kept.end() && previous->second == answer) return false;
  kept[capability] = answer;
  return true;
}

RememberedAnswers read_answers(const std::string& path) {
  const auto text = read_data_file(path, kLargestAnswersFile);
  return text ? RememberedAnswers::parse(*text) : RememberedAnswers{};
}

bool write_answers(const std::string& path, const RememberedAnswers& answers) {
  return write_data_file(path, answers.serialize());
}

const RememberedAnswers& AnswersFile::answers() {
  if (!answers_) answers_ = read_answers(path_);
  return *answers_;
}

void AnswersFile::remember(const std::string& origin, Capability capability, Answer answer) {
  (void)answers();
  if (answers_->remember(origin, capability, answer)) (void)write_answers(path_, *answers_);
}

}  // namespace shell::detail
