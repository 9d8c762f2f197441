/*
 * Turns text typed into pages into JSON and back, holds it in a bounded map ordered by document,
 * frame and field, and shares it between copies of the program through one file. Input from a page
 * or from the file has to pass keepable() before it enters the map, which is what lets the size
 * accounting serialize an entry without an exception. KeptTextFile applies a change at once to
 * kept_ and also notes it in unsaved_ or drops_. When another copy replaces the file, or at a
 * save, those notes are replayed over what the file holds then. save() clears them once the file
 * agrees with the merged result.
 */
#include "kept_text/kept_text.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>

#include "support/data_file.hpp"
#include "url/encoding.hpp"
#include "url/url.hpp"

namespace shell::detail {

namespace {

using Json = nlohmann::json;

// parse() gives no fields for a file with another number here, so changing it makes text already
// on users' disks unreadable to this code.
constexpr int kVersion = 1;

struct KindName {
  FieldKind kind;
  std::string_view name;
};
// Serves both directions, name_of() and field_kind_named(). A kind without a row here would be
// written with an empty name, and from_json() would then leave its entries out.
constexpr std::array<KindName, 3> kKindNames = {{
    {FieldKind::textarea, "textarea"},
    {FieldKind::input, "input"},
    {FieldKind::contenteditable, "contenteditable"},
}};

Json to_json(const KeptEntry& entry) {
  Json json = Json::object();
  json["document"] = entry.where.document;
  json["frame"] = entry.where.frame;
  json["kind"] = std::string(name_of(entry.where.field.kind));
  // Writes one way to find the field, in the order of preference FieldIdentity::of() uses;
  // from_json() refuses an entry with two of them or none.
  const FieldIdentity& field = entry.where.field;
  if (!field.id.empty()) {
    json["id"] = field.id;
  } else if (!field.name.empty()) {
    json["name"] = field.name;
  } else {
    json["place"] = field.place;
  }
  json["text"] = entry.text;
  json["written"] = entry.written_s;
  return json;
}

// The entry's length in the file, as serialize() writes it. Only for entries whose strings are
// UTF-8 (dump() throws on others).
std::size_t bytes_in_file(const KeptEntry& entry) { return to_json(entry).dump().size(); }

// The pointer goes into `object` and is valid while that is unchanged; null stands for both a
// missing member and one that is not a string.
const std::string* string_member(const Json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

// The entry a member of the file's "fields" describes; nothing when it is not one serialize()
// writes.
std::optional<KeptEntry> from_json(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  const std::string* document = string_member(json, "document");
  const std::string* frame = string_member(json, "frame");
  const std::string* kind_name = string_member(json, "kind");
  const std::string* text = string_member(json, "text");
  const auto written = json.find("written");
  // The time is read as unsigned and held against the int64 maximum before the cast below, so a
  // huge number in the file leaves the entry out and cannot turn into a negative time.
  if (document == nullptr || frame == nullptr || kind_name == nullptr || text == nullptr ||
      written == json.end() || !written->is_number_unsigned() ||
      written->get<std::uint64_t>() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  const auto kind = field_kind_named(*kind_name);
  if (!kind) return std::nullopt;

  // Exactly one of the ways to find the field, as FieldIdentity::of() leaves it.
  const bool has_id = json.contains("id");
  const bool has_name = json.contains("name");
  const bool has_place = json.contains("place");
  if (int{has_id} + int{has_name} + int{has_place} != 1) return std::nullopt;
  FieldIdentity field{*kind, {}, {}, 0};
  if (has_id) {
    const std::string* id = string_member(json, "id");
    if (id == nullptr || id->empty()) return std::nullopt;
    field.id = *id;
  } else if (has_name) {
    const std::string* name = string_member(json, "name");
    if (name == nullptr || name->empty()) return std::nullopt;
    field.name = *name;
  } else {
    const Json& place = json.at("place");
    // Checked before narrowing: 4294967296 would otherwise wrap to 0 and give the text to the
    // first field of its kind.
    if (!place.is_number_unsigned() ||
        place.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
      return std::nullopt;
    }
    field.place = static_cast<std::uint32_t>(place.get<std::uint64_t>());
  }
  return KeptEntry{{*document, *frame, std::move(field)},
                   *text,
                   static_cast<std::int64_t>(written->get<std::uint64_t>())};
}

}  // namespace

std::string_view name_of(FieldKind kind) {
  for (const auto& entry : kKindNames) {
    if (entry.kind == kind) return entry.name;
  }
  return {};
}

std::optional<FieldKind> field_kind_named(std::string_view name) {
  for (const auto& entry : kKindNames) {
    if (entry.name == name) return entry.kind;
  }
  return std::nullopt;
}

std::optional<std::string> address_key(std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed) return std::nullopt;
  url::Url key = *parsed;
  // The credentials go for two reasons: the key is written to the file, and the same page opened
  // with and without them must find the same text. The query stays, so pages that differ in it
  // have separate fields.
  key.username.clear();
  key.password.clear();
  key.fragment.reset();
  return key.serialize(url::ExcludeFragment::yes);
}

FieldIdentity FieldIdentity::of(FieldKind kind, std::string id, std::string name,
                                std::uint32_t place) {
  // Blanking the unused parts makes the default comparison work as a lookup: a field with id
  // "note" has the same identity at place 2 and at place 5, since both are stored with place 0.
  if (!id.empty()) return {kind, std::move(id), {}, 0};
  if (!name.empty()) return {kind, {}, std::move(name), 0};
  return {kind, {}, {}, place};
}

bool KeptScope::covers(const KeptField& where) const {
  if (where.document != document) return false;
  if (frame && where.frame != *frame) return false;
  return !field || where.field == *field;
}

bool keepable(const KeptEntry& entry) {
  const KeptField& where = entry.where;
  if (entry.text.empty() || entry.text.size() > kLargestKeptField || entry.written_s < 0 ||
      where.document.empty() || where.frame.empty()) {
    return false;
  }
  // Refuses an identity that of() would have reduced, such as one with both an id and a name. It
  // would be a different map key from the same field's reduced identity, and would not come back
  // equal from the file.
  if (where.field !=
      FieldIdentity::of(where.field.kind, where.field.id, where.field.name, where.field.place)) {
    return false;
  }
  for (const std::string* text :
       {&entry.text, &where.document, &where.frame, &where.field.id, &where.field.name}) {
    // Has to come before bytes_in_file() below, whose dump() throws on strings that are not UTF-8.
    if (!url::is_valid_utf8(*text)) return false;
  }
  // The limit on the text alone does not ensure this, because JSON escaping can lengthen it:
  // 262144 bytes of the control character 1 become six bytes each, 1572864 in all, over the
  // 1048576 allowed. Such an entry would make trim() drop the other fields and then the entry
  // itself.
  return bytes_in_file(entry) <= kMostKeptBytes;
}

KeptText KeptText::parse(std::string_view text) {
  KeptText kept;
  // With exceptions off, malformed JSON gives a discarded value, which is not an object and so
  // ends at the next check.
  const Json root = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object()) return kept;
  const auto version = root.find("version");
  const auto fields = root.find("fields");
  if (version == root.end() || !version->is_number_unsigned() ||
      version->get<std::uint64_t>() != kVersion || fields == root.end() || !fields->is_array()) {
    return kept;
  }
  for (const Json& member : *fields) {
    auto entry = from_json(member);
    if (!entry || !keepable(*entry)) continue;
    // Goes through merge() because keep() replaces whatever the time: when a file names the same
    // field twice, the later written text wins, and the later member if the times are equal.
    KeptText one;
    one.keep(std::move(*entry));
    kept.merge(one);
  }
  return kept;
}

std::string KeptText::serialize() const {
  Json fields = Json::array();
  for (const KeptEntry& entry : entries()) fields.push_back(to_json(entry));
  return Json{{"version", kVersion}, {"fields", std::move(fields)}}.dump() + "\n";
}

// Removal from fields_ goes through here so that bytes_ stays the sum of the fields' lengths. The
// length is subtracted first, as the iterator is invalid after the erase.
void KeptText::erase(std::map<KeptField, Kept>::iterator field) {
  bytes_ -= field->second.bytes;
  fields_.erase(field);
}

bool KeptText::keep(KeptEntry entry) {
  const auto previous = fields_.find(entry.where);
  if (!keepable(entry)) {
    if (previous == fields_.end()) return false;
    erase(previous);
    return true;
  }
  if (previous != fields_.end()) {
    // The same text with another time still counts as a change, because the time decides merges,
    // expiry and which field is trimmed first.
    if (previous->second.text == entry.text && previous->second.written_s == entry.written_s) {
      return false;
    }
    erase(previous);
  }
  // Measured before the moves on the next line empty the entry.
  const std::size_t bytes = bytes_in_file(entry);
  fields_.emplace(std::move(entry.where), Kept{std::move(entry.text), entry.written_s, bytes});
  bytes_ += bytes;
  trim();
  return true;
}

bool KeptText::drop(const KeptScope& scope, std::int64_t at_s) {
  bool dropped = false;
  // The map sorts by document, then frame. keepable() refuses an empty frame, so this key sorts
  // before the document's kept fields and the loop meets them in one run.
  for (auto field = fields_.lower_bound(KeptField{scope.document, {}, {}});
       field != fields_.end();) {
    if (field->first.document != scope.document) break;
    // Taken before a possible erase, which invalidates the iterator to the erased field and no
    // other.
    const auto next = std::next(field);
    if (scope.covers(field->first) && field->second.written_s <= at_s) {
      erase(field);
      dropped = true;
    }
    field = next;
  }
  return dropped;
}

bool KeptText::expire(std::int64_t now_s) {
  bool expired = false;
  for (auto field = fields_.begin(); field != fields_.end();) {
    const auto next = std::next(field);
    // The limit itself is still kept, in agreement with restorable(): with a lifetime of 604800
    // seconds and now_s at 1000000, a field written at 395200 stays and one written at 395199
    // goes.
    if (field->second.written_s < now_s - kKeptTextLifetimeS) {
      erase(field);
      expired = true;
    }
    field = next;
  }
  return expired;
}

void KeptText::merge(const KeptText& newer) {
  for (const auto& [where, kept] : newer.fields_) {
    const auto previous = fields_.find(where);
    if (previous != fields_.end()) {
      // On equal times the field from `newer` wins, so a change made within the same second as the
      // file's text is not lost.
      if (previous->second.written_s > kept.written_s) continue;
      erase(previous);
    }
    fields_.emplace(where, kept);
    bytes_ += kept.bytes;
  }
  trim();
}

void KeptText::trim() {
  // An empty map has a size and a byte count of 0, so begin() below refers to a field whenever the
  // loop runs.
  while (fields_.size() > kMostKeptFields || bytes_ > kMostKeptBytes) {
    // The oldest; among as old, the first in the map's order, so that every copy lets the same
    // one go.
    auto oldest = fields_.begin();
    for (auto field = fields_.begin(); field != fields_.end(); ++field) {
      if (field->second.written_s < oldest->second.written_s) oldest = field;
    }
    erase(oldest);
  }
}

std::vector<KeptEntry> KeptText::restorable(std::string_view document, std::int64_t now_s) const {
  std::vector<KeptEntry> found;
  for (auto field = fields_.lower_bound(KeptField{std::string(document), {}, {}});
       field != fields_.end() && field->first.document == document; ++field) {
    if (field->second.written_s >= now_s - kKeptTextLifetimeS) {
      found.push_back({field->first, field->second.text, field->second.written_s});
    }
  }
  return found;
}

std::optional<KeptEntry> KeptText::find(const KeptField& where) const {
  const auto field = fields_.find(where);
  if (field == fields_.end()) return std::nullopt;
  return KeptEntry{field->first, field->second.text, field->second.written_s};
}

std::vector<KeptEntry> KeptText::entries() const {
  std::vector<KeptEntry> all;
  all.reserve(fields_.size());
  for (const auto& [where, kept] : fields_) all.push_back({where, kept.text, kept.written_s});
  return all;
}

KeptText read_kept_text(const std::string& path) {
  const auto text = read_data_file(path, kLargestKeptTextFile);
  return text ? KeptText::parse(*text) : KeptText{};
}

void KeptTextFile::read_if_replaced() {
  // seen_ starts empty, so read_ is what makes the first call read the file.
  if (read_ && identity_of(path_) == seen_) return;
  SharedFileRead read = read_shared_data_file(path_, kLargestKeptTextFile);
  // This copy's unsaved changes are laid over the new content again; taking the file as it is
  // would make them vanish from kept_ until the next save.
  kept_ = with_changes(read.text ? KeptText::parse(*read.text) : KeptText{});
  seen_ = read.identity;
  read_ = true;
}

KeptText KeptTextFile::with_changes(KeptText on_disk) const {
  // Drops come before the merge so that text typed after a drop survives it. With a drop at 50,
  // the file's text of 40 goes while unsaved text of 50 stays; in the other order the drop would
  // take both.
  for (const auto& [scope, at_s] : drops_) on_disk.drop(scope, at_s);
  on_disk.merge(unsaved_);
  return on_disk;
}

const KeptText& KeptTextFile::kept() {
  read_if_replaced();
  return kept_;
}

bool KeptTextFile::keep(KeptEntry entry) {
  if (!keepable(entry)) return drop(entry.where, entry.written_s);
  read_if_replaced();
  // New text makes the field eligible for restorable() again, even when it was written in the same
  // second as the text given back.
  taken_.erase(entry.where);
  unsaved_.keep(entry);
  return kept_.keep(std::move(entry));
}

namespace {

// A scope's drop noted at `at_s`, after any earlier drop of the same scope.
void note_drop(std::map<KeptScope, std::int64_t>& drops, KeptScope scope, std::int64_t at_s) {
  auto [noted, added] = drops.emplace(std::move(scope), at_s);
  // Keeps the later time: a drop at 50 followed by one noted at 40 still covers text written at
  // 45.
  if (!added) noted->second = std::max(noted->second, at_s);
}

}  // namespace

bool KeptTextFile::drop(const KeptField& where, std::int64_t now_s) {
  return drop_within(KeptScope{where.document, where.frame, where.field}, now_s);
}

bool KeptTextFile::drop_document(std::string_view document, std::int64_t now_s) {
  return drop_within(KeptScope{std::string(document), std::nullopt, std::nullopt}, now_s);
}

bool KeptTextFile::drop_frame(std::string_view document, std::string_view frame,
                              std::int64_t now_s) {
  return drop_within(KeptScope{std::string(document), std::string(frame), std::nullopt}, now_s);
}

bool KeptTextFile::drop_within(KeptScope scope, std::int64_t now_s) {
  read_if_replaced();
  unsaved_.drop(scope, now_s);
  // Nothing of the scope in the file as it is now (read again just above when another copy had
  // replaced it): nothing to write.
  if (!kept_.drop(scope, now_s)) return false;
  note_drop(drops_, std::move(scope), now_s);
  return true;
}

std::vector<KeptEntry> KeptTextFile::restorable(std::string_view document, std::int64_t now_s) {
  read_if_replaced();
  std::vector<KeptEntry> found = kept_.restorable(document, now_s);
  std::erase_if(found, [this](const KeptEntry& entry) {
    const auto taken = taken_.find(entry.where);
    // Hides the text that was given back, not the field: after text of 50 was taken, text of 60
    // arriving from another copy is offered.
    return taken != taken_.end() && taken->second >= entry.written_s;
  });
  return found;
}

void KeptTextFile::taken(const KeptField& where) {
  const auto entry = kept().find(where);
  if (entry) taken_[where] = entry->written_s;
}

bool KeptTextFile::save(std::int64_t now_s) {
  if (!unsaved()) {
    // With no changes of its own, this copy still has a reason to write when a field has outlived
    // its lifetime, as expired text leaves the file at a write.
    const auto entries = kept().entries();
    const bool expired = std::any_of(entries.begin(), entries.end(), [now_s](const auto& entry) {
      return entry.written_s < now_s - kKeptTextLifetimeS;
    });
    if (!expired) return true;
  }
  const auto lock = WriterLock::take(path_, kKeptTextLockWaitMs);
  if (!lock) return false;
  // Read again under the lock, whatever kept_ holds: another copy may have written since the last
  // read, and its fields would be overwritten.
  SharedFileRead read = read_shared_data_file(path_, kLargestKeptTextFile);
  const KeptText on_disk = read.text ? KeptText::parse(*read.text) : KeptText{};
  KeptText merged = with_changes(on_disk);
  merged.expire(now_s);
  // What the file already says needs no write (a damaged file reads as empty, so it differs).
  if (!(read.identity && read.text && merged == on_disk)) {
    // A failure returns before the members below are touched, so unsaved_ and drops_ are replayed
    // at the next save.
    if (!write_data_file(path_, merged.serialize())) return false;
    // Still under the lock: the file there now is the one just written.
    read.identity = identity_of(path_);
  }
  kept_ = std::move(merged);
  seen_ = read.identity;
  read_ = true;
  unsaved_ = {};
  drops_.clear();
  // Marks for fields that are no longer kept are forgotten, so taken_ does not grow beyond the
  // kept fields over a long run.
  std::erase_if(taken_, [this](const auto& taken) { return !kept_.find(taken.first); });
  return true;
}

}  // namespace shell::detail
