/*
 * Turns the JSON text of one message into a TypedTextMessage, checking the envelope first and then
 * the fields one by one. A wrong serial or an address outside the application rejects the whole
 * message, while a malformed field is skipped and the others still count. The top document's key
 * is worked out once and every field is filed under it; a frame's own address goes through the
 * same check. No state is kept between calls, and the caller stamps the time and stores the
 * result.
 */
#include "kept_text/typed_text_message.hpp"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "url/url.hpp"

namespace shell::detail {

namespace {

using Json = nlohmann::json;

std::string string_member(const Json& object, const char* name) {
  const auto value = object.find(name);
  return value != object.end() && value->is_string() ? value->get<std::string>() : std::string();
}

// The field a change or a given field names, in the document of key `document`.
std::optional<KeptField> field_of(const std::string& document, const Json& field,
                                  const std::function<bool(const url::Url&)>& is_application) {
  if (!field.is_object()) return std::nullopt;
  const auto frame = field.find("frame");
  const auto kind_name = field.find("kind");
  if (frame == field.end() || !frame->is_string() || kind_name == field.end() ||
      !kind_name->is_string()) {
    return std::nullopt;
  }
  const auto kind = field_kind_named(kind_name->get_ref<const std::string&>());
  if (!kind) return std::nullopt;
  KeptField where{document, std::string(kTopFrame), {}};
  // The top frame's marker is not an address, so it skips the address check; any other frame is
  // stored by its key, not by the address sent.
  if (frame->get_ref<const std::string&>() != kTopFrame) {
    const auto frame_key =
        application_address_key(frame->get_ref<const std::string&>(), is_application);
    if (!frame_key) return std::nullopt;
    where.frame = *frame_key;
  }
  std::uint32_t place = 0;
  if (const auto value = field.find("place"); value != field.end()) {
    // The range is tested on the 64-bit value before narrowing: 4294967296 would otherwise become
    // 0 and name another field. A negative or fractional place fails the type test, and a missing
    // one leaves 0.
    if (!value->is_number_unsigned() ||
        value->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
      return std::nullopt;
    }
    place = value->get<std::uint32_t>();
  }
  where.field =
      FieldIdentity::of(*kind, string_member(field, "id"), string_member(field, "name"), place);
  return where;
}

// The members of the array `name` of `message`, at most kMostFieldsInAMessage of them.
template <class Each>
void for_each_field(const Json& message, const char* name, Each each) {
  const auto fields = message.find(name);
  if (fields == message.end() || !fields->is_array()) return;
  std::size_t read = 0;
  for (const Json& field : *fields) {
    // Entries are counted before they are checked, so malformed ones use up the limit too: entry
    // 1000 is still read, entry 1001 ends the loop.
    if (++read > kMostFieldsInAMessage) return;
    each(field);
  }
}

}  // namespace

std::optional<std::string> application_address_key(
    std::string_view address, const std::function<bool(const url::Url&)>& is_application) {
  const auto parsed = url::parse(address);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") ||
      !is_application(*parsed)) {
    return std::nullopt;
  }
  return address_key(address);
}

std::optional<TypedTextMessage> read_typed_text_message(
    std::string_view text, unsigned serial,
    const std::function<bool(const url::Url&)>& is_application) {
  // With exceptions off, text that is not JSON gives a discarded value, which is not an object and
  // so is turned away below.
  const Json json = Json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto sent_for = json.find("serial");
  if (sent_for == json.end() || !sent_for->is_number_unsigned() ||
      sent_for->get<std::uint64_t>() != serial) {
    return std::nullopt;
  }
  const auto href = json.find("href");
  if (href == json.end() || !href->is_string()) return std::nullopt;
  auto document = application_address_key(href->get_ref<const std::string&>(), is_application);
  if (!document) return std::nullopt;

  TypedTextMessage message{std::move(*document), {}, {}, false};
  for_each_field(json, "changes", [&](const Json& change) {
    const auto where = field_of(message.document, change, is_application);
    const auto field_text = change.is_object() ? change.find("text") : change.end();
    // An empty text passes, since it reports an emptied field; a missing or non-string one drops
    // the change.
    if (!where || field_text == change.end() || !field_text->is_string()) return;
    message.changes.push_back(KeptEntry{*where, field_text->get<std::string>(), 0});
  });
  for_each_field(json, "given", [&](const Json& field) {
    if (auto where = field_of(message.document, field, is_application)) {
      message.given.push_back(std::move(*where));
    }
  });
  const auto now = json.find("now");
  message.now = now != json.end() && now->is_boolean() && now->get<bool>();
  return message;
}

}  // namespace shell::detail
