#pragma once

// What a person typed into the application's pages (the text of textareas, of text inputs and of
// editable regions), kept in a file of the data folder so that an end the person did not choose (a
// web process that died, the program killed, the machine stopped) does not lose it. The file is
// the user's alone and holds only text the user typed: it is never sent anywhere or logged.
//
// A field is known by the address of the document it was typed into (scheme, host, port, path and
// query: the address key), the frame it is in, and the field's own identity in that frame. The
// kept text is bounded: a field's text over kLargestKeptField is not kept, at most kMostKeptFields
// fields and kMostKeptBytes in all, the oldest going first; nothing older than kKeptTextLifetimeS
// is given back.
//
// Reading never fails: a file that is missing, unreadable, too large or not one this program wrote
// holds nothing. Writing replaces the file as a whole, so that a reader finds the old text or the
// new, never part of either.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/shared_data_file.hpp"

namespace shell::detail {

// A field's text longer than this (in UTF-8 bytes) is not kept.
inline constexpr std::size_t kLargestKeptField = std::size_t{256} * 1024;
// At most this many fields are kept, the oldest going first.
inline constexpr std::size_t kMostKeptFields = 100;
// The kept fields together take at most this much of the file (each field's text, escaped as JSON,
// with its address, frame and identity), the oldest going first.
inline constexpr std::size_t kMostKeptBytes = std::size_t{1024} * 1024;
// Text written longer ago than this is not given back, and goes at the next write.
inline constexpr std::int64_t kKeptTextLifetimeS = std::int64_t{7} * 24 * 60 * 60;
// Larger files are not read: a file this program writes holds at most kMostKeptBytes of fields and
// a few bytes around them.
inline constexpr std::size_t kLargestKeptTextFile = kMostKeptBytes + 4096;

// The file's name in the web data folder.
inline constexpr std::string_view kKeptTextFileName = "typed-text.json";

// The frame key of a top document's own fields; a frame's fields have the frame's address key.
inline constexpr std::string_view kTopFrame = "top";

// The address key of the document at `address`: its URL without the fragment and without a
// user name or password, serialized as the WHATWG URL Standard serializes a URL;
// nothing when it is no URL.
[[nodiscard]] std::optional<std::string> address_key(std::string_view address);

enum class FieldKind { textarea, input, contenteditable };

// "textarea", "input", "contenteditable", as the file and the documents' half name the kinds.
[[nodiscard]] std::string_view name_of(FieldKind kind);
[[nodiscard]] std::optional<FieldKind> field_kind_named(std::string_view name);

// How a field is found again in a document of the same address: by its id when it has one, else
// by its name, else by its place among the fields of its kind in its frame (0 for the first).
struct FieldIdentity {
  FieldKind kind = FieldKind::input;
  std::string id;
  std::string name;
  std::uint32_t place = 0;

  // The identity a field with these properties has: what is not needed to find it is left out.
  [[nodiscard]] static FieldIdentity of(FieldKind kind, std::string id, std::string name,
                                        std::uint32_t place);

  friend auto operator<=>(const FieldIdentity&, const FieldIdentity&) = default;
};

// Which field: of the document of address key `document`, in frame `frame` (kTopFrame or the
// frame's address key).
struct KeptField {
  std::string document;
  std::string frame{kTopFrame};
  FieldIdentity field;

  friend auto operator<=>(const KeptField&, const KeptField&) = default;
};

struct KeptEntry {
  KeptField where;
  std::string text;            // UTF-8
  std::int64_t written_s = 0;  // when the text was last written, in seconds since the epoch

  friend bool operator==(const KeptEntry&, const KeptEntry&) = default;
};

// What is dropped: a field, every field of a frame of a document, or every field of a document.
struct KeptScope {
  std::string document;
  std::optional<std::string> frame;
  std::optional<FieldIdentity> field;  // only with a frame

  [[nodiscard]] bool covers(const KeptField& where) const;
  friend auto operator<=>(const KeptScope&, const KeptScope&) = default;
};

// Whether the entry can be kept: text that is not empty, UTF-8, at most kLargestKeptField long,
// of a field with a document and a frame, in UTF-8, written at a time since the epoch, and taking
// no more than kMostKeptBytes of the file.
[[nodiscard]] bool keepable(const KeptEntry& entry);

// The kept fields, within the bounds.
class KeptText {
 public:
  // The fields in `text`, as serialize() writes it. Text that is not such a file gives none; a
  // field whose entry is not understood (a wrong type, a missing member, text that is not kept) is
  // left out, the others kept, within the bounds.
  [[nodiscard]] static KeptText parse(std::string_view text);
  // JSON (RFC 8259), UTF-8: {"version": 1, "fields": [{"document": "<address key>",
  //   "frame": "top" | "<address key>", "kind": "textarea" | "input" | "contenteditable",
  //   "id": "<id>" | "name": "<name>" | "place": <n>, "text": "<text>", "written": <s>}, …]}
  [[nodiscard]] std::string serialize() const;

  // Keeps the field's text, over what was kept for it. Text that is not keepable() is not kept,
  // and what was kept for the field goes. Returns whether anything changed.
  bool keep(KeptEntry entry);
  // Drops the fields within `scope` written at `at_s` or before; returns whether any went.
  bool drop(const KeptScope& scope, std::int64_t at_s);
  // Drops what was written longer than kKeptTextLifetimeS before `now_s`.
  bool expire(std::int64_t now_s);
  // Takes each field of `newer`, over this one's own unless that one is newer.
  void merge(const KeptText& newer);

  // The fields of the document with address key `document` still to be given back at `now_s`.
  [[nodiscard]] std::vector<KeptEntry> restorable(std::string_view document,
                                                  std::int64_t now_s) const;
  [[nodiscard]] std::optional<KeptEntry> find(const KeptField& where) const;

  [[nodiscard]] bool empty() const noexcept { return fields_.empty(); }
  [[nodiscard]] std::size_t size() const noexcept { return fields_.size(); }
  // What the fields take of the file (counted against kMostKeptBytes).
  [[nodiscard]] std::size_t bytes() const noexcept { return bytes_; }
  [[nodiscard]] std::vector<KeptEntry> entries() const;

  friend bool operator==(const KeptText& a, const KeptText& b) { return a.fields_ == b.fields_; }

 private:
  struct Kept {
    std::string text;
    std::int64_t written_s = 0;
    std::size_t bytes = 0;  // the entry's length in the file
    friend bool operator==(const Kept& a, const Kept& b) {
      return a.text == b.text && a.written_s == b.written_s;
    }
  };
  void erase(std::map<KeptField, Kept>::iterator field);
  // Lets the oldest fields go until the bounds hold.
  void trim();

  std::map<KeptField, Kept> fields_;
  std::size_t bytes_ = 0;
};

// The kept text in the file at `path`, shared with the other copies of the program that use the
// same file. Changes are made in memory, where restorable() sees them at once, and reach the
// file at the next save(): a save is a read, a merge and a whole write under the lock, so changes
// come to it coalesced (the documents send what was typed at most once a second), and a key costs
// no write. keep() and the drops return whether a save is due; a drop that ends a document (left,
// submitted, reloaded on purpose, its window closed by the user) is saved at once, so that its
// text is on disk no longer than it must be.
//
// Each save merges what the file holds then (other copies' fields) with this copy's changes: the
// newer text wins for the same field, and this copy's drops since its last save are applied to
// what it reads, so that a field this copy dropped does not come back from the file.
class KeptTextFile {
 public:
  explicit KeptTextFile(std::string path) : path_(std::move(path)) {}

  // The field's text as the page has it now. Text that is not keepable() (emptied, or over
  // kLargestKeptField) drops what was kept for the field.
  bool keep(KeptEntry entry);
  // The page emptied the field.
  bool drop(const KeptField& where, std::int64_t now_s);
  // The document was left, submitted, reloaded on purpose or closed by the user.
  bool drop_document(std::string_view document, std::int64_t now_s);
  // A frame of the document was left.
  bool drop_frame(std::string_view document, std::string_view frame, std::int64_t now_s);

  // What a document of address key `document` loaded at `now_s` gets back: the fields kept for it
  // (the file read again when another copy has replaced it), less those taken already.
  [[nodiscard]] std::vector<KeptEntry> restorable(std::string_view document, std::int64_t now_s);
  // The field's text was given back (or the field was found with text of its own): it is not
  // offered again until new text is kept for it. It stays in the file meanwhile, so that a crash
  // before the person types again still finds it.
  void taken(const KeptField& where);

  // Whether this copy has changes the file has not taken.
  [[nodiscard]] bool unsaved() const noexcept { return !unsaved_.empty() || !drops_.empty(); }
  // Writes this copy's changes into the file, merged with what it holds, dropping what is older
  // than kKeptTextLifetimeS at `now_s`. False when the file could not be locked or written: the
  // changes stay for the next save.
  bool save(std::int64_t now_s);

  // The kept fields as this copy sees them: the file as last read, with its changes over it.
  [[nodiscard]] const KeptText& kept();
  [[nodiscard]] const std::string& path() const noexcept { return path_; }

 private:
  void read_if_replaced();
  bool drop_within(KeptScope scope, std::int64_t now_s);
  // `on_disk` with this copy's drops and unsaved fields over it.
  [[nodiscard]] KeptText with_changes(KeptText on_disk) const;

  std::string path_;
  bool read_ = false;
  std::optional<FileIdentity> seen_;
  KeptText kept_;     // the file as last seen, with this copy's changes over it
  KeptText unsaved_;  // fields this copy kept that the file has not taken
  std::map<KeptScope, std::int64_t> drops_;  // this copy's drops the file has not taken, and when
  std::map<KeptField, std::int64_t> taken_;  // fields given back, and the time of the text given
};

// How long a save waits for another copy's write to end before it gives up.
inline constexpr int kKeptTextLockWaitMs = 1000;

// The fields in the file at `path`; none when it cannot be read or is not such a file.
[[nodiscard]] KeptText read_kept_text(const std::string& path);

}  // namespace shell::detail
