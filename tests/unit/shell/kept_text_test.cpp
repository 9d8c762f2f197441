// What was typed into pages and its file in the data folder: what an entry is and how it is found
// again, the bounds (a field's size, the number of fields, the bytes in all, the age), that
// anything but a file this program wrote holds nothing, that the file is replaced whole for the
// user only and keeps nothing of a dropped field or document, and that copies of the program
// sharing the file keep each other's text and their own drops. Files live in a temporary folder of
// each test's own.

#include "kept_text/kept_text.hpp"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "two_copies.hpp"

namespace {

using shell::detail::address_key;
using shell::detail::FieldIdentity;
using shell::detail::FieldKind;
using shell::detail::KeptEntry;
using shell::detail::KeptField;
using shell::detail::KeptText;
using shell::detail::KeptTextFile;
using shell::detail::kKeptTextLifetimeS;
using shell::detail::kLargestKeptField;
using shell::detail::kLargestKeptTextFile;
using shell::detail::kMostKeptBytes;
using shell::detail::kMostKeptFields;
using shell::detail::read_kept_text;
using shell::detail::writer_lock_path;

constexpr const char* kInbox = "https://app.example/inbox?folder=2";
constexpr std::int64_t kNow = 1'700'000'000;

KeptField textarea(const std::string& id, const std::string& document = kInbox) {
  return {document, "top", FieldIdentity::of(FieldKind::textarea, id, {}, 0)};
}

KeptEntry typed(const KeptField& where, std::string text, std::int64_t written_s = kNow) {
  return {where, std::move(text), written_s};
}

KeptText sample() {
  KeptText kept;
  kept.keep(typed(textarea("reply"), "Hola,\n\"quoted\" \\ tab\t ñ € 𝄞 \x01 end", kNow - 5));
  kept.keep(
      typed({kInbox, "top", FieldIdentity::of(FieldKind::input, {}, "subject", 0)}, "Re: informe"));
  kept.keep(typed({kInbox, "https://app.example/compose",
                   FieldIdentity::of(FieldKind::contenteditable, {}, {}, 3)},
                  "<b>not markup</b>", kNow - 1));
  kept.keep(typed(textarea("reply", "https://app.example/other"), "other document"));
  return kept;
}

// The file's text, written by hand: `entries` are the members of its "fields".
std::string file_with(const std::vector<std::string>& entries) {
  std::string text = R"({"version": 1, "fields": [)";
  for (std::size_t i = 0; i < entries.size(); ++i) text += (i == 0 ? "" : ", ") + entries[i];
  return text + "]}";
}

// A member of the file's "fields": field `id` of kInbox.
std::string entry_text(const std::string& id, const std::string& text, std::int64_t written_s) {
  return R"({"document": ")" + std::string(kInbox) +
         R"(", "frame": "top", "kind": "textarea", "id": ")" + id + R"(", "text": ")" + text +
         R"(", "written": )" + std::to_string(written_s) + "}";
}

// Field `f<number>`, written `number` seconds after the first of them.
KeptField numbered(std::size_t number) { return textarea("f" + std::to_string(number)); }
KeptEntry numbered_entry(std::size_t number) {
  return typed(numbered(number), "text " + std::to_string(number),
               kNow - 1000 + static_cast<std::int64_t>(number));
}

// Ages as the README gives them, in days rather than through the bound's constant: text up to
// seven days old, to the second, comes back.
constexpr std::int64_t kDay = std::int64_t{24} * 60 * 60;
struct Age {
  const char* id;
  std::int64_t age_s;
  bool given_back;
};
constexpr Age kAges[] = {
    {"a-second", 1, true},
    {"a-day", kDay, true},
    {"six-days", 6 * kDay, true},
    {"seven-days", 7 * kDay, true},
    {"seven-days-and-a-second", 7 * kDay + 1, false},
    {"eight-days", 8 * kDay, false},
};

std::set<std::string> ids_given_back() {
  std::set<std::string> ids;
  for (const Age& age : kAges) {
    if (age.given_back) ids.insert(age.id);
  }
  return ids;
}

std::set<std::string> ids_of(const std::vector<KeptEntry>& entries) {
  std::set<std::string> ids;
  for (const KeptEntry& entry : entries) ids.insert(entry.where.field.id);
  return ids;
}

std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(KeptText, WhatIsSerializedParsesBackTheSame) {
  const KeptText kept = sample();
  ASSERT_EQ(kept.size(), 4u);
  const KeptText again = KeptText::parse(kept.serialize());
  EXPECT_EQ(again, kept);
  EXPECT_EQ(again.entries(), kept.entries());
  EXPECT_EQ(again.find(textarea("reply"))->text, "Hola,\n\"quoted\" \\ tab\t ñ € 𝄞 \x01 end");
  EXPECT_EQ(again.find(textarea("reply"))->written_s, kNow - 5);
  EXPECT_EQ(again.restorable(kInbox, kNow).size(), 3u);
  EXPECT_EQ(again.restorable("https://app.example/inbox", kNow).size(), 0u);
}

TEST(KeptText, AFieldIsFoundByItsIdElseItsNameElseItsPlace) {
  struct Case {
    std::string id;
    std::string name;
    std::uint32_t place;
    FieldIdentity expected;
  };
  const std::vector<Case> cases = {
      {"reply", "body", 4, {FieldKind::input, "reply", {}, 0}},
      {{}, "body", 4, {FieldKind::input, {}, "body", 0}},
      {{}, {}, 4, {FieldKind::input, {}, {}, 4}},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(FieldIdentity::of(FieldKind::input, test.id, test.name, test.place), test.expected)
        << test.id << "/" << test.name;
  }
  // A field whose identity keeps more than it needs is not kept (it could not be found again).
  KeptText kept;
  EXPECT_FALSE(kept.keep(typed({kInbox, "top", {FieldKind::input, "reply", "body", 0}}, "x")));
}

TEST(KeptText, TheAddressKeyIsTheAddressWithoutFragmentOrCredentials) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://app.example/inbox?folder=2#message-7", "https://app.example/inbox?folder=2"},
      {"https://user:secret@app.example:8443/a/../b?q#", "https://app.example:8443/b?q"},
      {"HTTPS://APP.example:443/Inbox", "https://app.example/Inbox"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/"},
      {"not an address", std::nullopt},
  };
  for (const auto& [address, expected] : cases) {
    EXPECT_EQ(address_key(address), expected) << address;
  }
}

// Text that is no file of this program's holds nothing; a file's entries that are not understood
// are left out one by one.
TEST(KeptText, AnythingElseHoldsNothing) {
  const std::string entry =
      R"({"document": "https://app.example/", "frame": "top", "kind": "textarea", "id": "r", )"
      R"("text": "hola", "written": 1700000000})";
  for (const std::string& text : {
           std::string(),
           std::string("{"),
           std::string("null"),
           std::string("[]"),
           R"({"fields": [)" + entry + "]}",
           R"({"version": 2, "fields": [)" + entry + "]}",
           R"({"version": "1", "fields": [)" + entry + "]}",
           R"({"version": 1.5, "fields": [)" + entry + "]}",
           R"({"version": 1, "fields": {"0": )" + entry + "}}",
           R"({"version": 1, "fields": [)" + entry,
           std::string("\xff\xfe{}"),
           // Not UTF-8 inside a string.
           std::string(R"({"version": 1, "fields": [{"document": "https://app.example/", )"
                       R"("frame": "top", "kind": "textarea", "id": "r", "text": "ho)"
                       "\xc3\x28"
                       R"(la", "written": 1}]})"),
       }) {
    EXPECT_EQ(KeptText::parse(text), KeptText{}) << text;
  }

  const KeptText partly =
      KeptText::parse(R"({"version": 1, "extra": true, "fields": [)" + entry + R"(,
      {"document": "https://app.example/", "frame": "top", "kind": "select", "id": "a", "text": "x", "written": 1},
      {"document": "https://app.example/", "frame": "top", "kind": "input", "id": "a", "name": "b", "text": "x", "written": 1},
      {"document": "https://app.example/", "frame": "top", "kind": "input", "id": "", "text": "x", "written": 1},
      {"document": "https://app.example/", "frame": "top", "kind": "input", "text": "x", "written": 1},
      {"document": "https://app.example/", "frame": "top", "kind": "input", "place": -1, "text": "x", "written": 1},
      {"document": "https://app.example/", "frame": "top", "kind": "input", "place": 4294967296, "text": "x", "written": 1},
      {"document": "https://app.example/", "frame": "top", "kind": "input", "id": "b", "text": "x", "written": -1},
      {"document": "https://app.example/", "frame": "top", "kind": "input", "id": "b", "text": "x", "written": "1"},
      {"document": "https://app.example/", "frame": "top", "kind": "input", "id": "b", "text": 7, "written": 1},
      {"document": "https://app.example/", "frame": "top", "kind": "input", "id": "b", "text": "", "written": 1},
      {"document": "", "frame": "top", "kind": "input", "id": "b", "text": "x", "written": 1},
      {"document": "https://app.example/", "kind": "input", "id": "b", "text": "x", "written": 1},
      "text",
      {"document": "https://app.example/", "frame": "top", "kind": "input", "place": 2, "text": "kept too", "written": 5}]})");
  KeptText expected;
  expected.keep(typed(textarea("r", "https://app.example/"), "hola", 1700000000));
  expected.keep(
      typed({"https://app.example/", "top", FieldIdentity::of(FieldKind::input, {}, {}, 2)},
            "kept too", 5));
  EXPECT_EQ(partly, expected);
}

TEST(KeptText, AFieldOverItsBoundIsNotKeptAndTakesWhatWasKeptWithIt) {
  KeptText kept;
  const std::string largest(kLargestKeptField, 'a');
  EXPECT_TRUE(kept.keep(typed(textarea("reply"), largest)));
  EXPECT_EQ(kept.find(textarea("reply"))->text, largest);
  // Not UTF-8 (RFC 3629) either: cut short, an overlong form, a surrogate, past U+10FFFF.
  for (const std::string& not_kept :
       {largest + "a", std::string(), std::string("\xc3"), std::string("\xc0\xaf"),
        std::string("\xed\xa0\x80"), std::string("\xf4\x90\x80\x80")}) {
    ASSERT_TRUE(kept.keep(typed(textarea("reply"), "draft")));
    EXPECT_TRUE(kept.keep(typed(textarea("reply"), not_kept))) << not_kept.size();
    EXPECT_EQ(kept.find(textarea("reply")), std::nullopt);
    EXPECT_TRUE(kept.empty());
  }
  // U+FFFD itself and U+10FFFF are UTF-8.
  EXPECT_TRUE(kept.keep(typed(textarea("reply"), "\xef\xbf\xbd \xf4\x8f\xbf\xbf")));
}

// Past the bounds the oldest fields go first, whatever the order they were kept in.
TEST(KeptText, AtMostAHundredFieldsAndAMebibyteTheOldestGoingFirst) {
  struct Case {
    const char* name;
    std::size_t fields;
    std::size_t text_size;
  };
  for (const Case& test : {Case{"many small fields", kMostKeptFields + 20, 10},
                           Case{"a few large fields", 12, kLargestKeptField / 2}}) {
    SCOPED_TRACE(test.name);
    KeptText kept;
    // Kept newest first, then oldest, so that the order of keeping is not the order of age.
    for (std::size_t i = 0; i < test.fields; ++i) {
      const std::size_t age = i % 2 == 0 ? i : test.fields - i;
      kept.keep(typed(textarea("f" + std::to_string(age)), std::string(test.text_size, 'x'),
                      kNow - static_cast<std::int64_t>(age)));
    }
    EXPECT_LE(kept.size(), kMostKeptFields);
    EXPECT_LE(kept.bytes(), kMostKeptBytes);
    EXPECT_LE(kept.serialize().size(), kLargestKeptTextFile);
    ASSERT_FALSE(kept.empty());
    // What stays is the newest ones: every field younger than the oldest kept is kept.
    std::int64_t oldest = kNow;
    for (const KeptEntry& entry : kept.entries()) oldest = std::min(oldest, entry.written_s);
    EXPECT_EQ(kept.size(), static_cast<std::size_t>(kNow - oldest + 1));
    EXPECT_EQ(KeptText::parse(kept.serialize()), kept);
  }
}

// The bound is exact (the README's 100): the hundredth field stays beside the 99 before it, and
// the 101st pushes out the oldest alone, whether kept here, merged from another copy's or read
// from a file that holds one too many.
TEST(KeptText, TheHundredthFieldStaysTheHundredAndFirstPushesOutTheOldest) {
  KeptText kept;
  for (std::size_t number = 0; number < 100; ++number) kept.keep(numbered_entry(number));
  EXPECT_EQ(kept.size(), 100u);
  for (std::size_t number = 0; number < 100; ++number) {
    EXPECT_TRUE(kept.find(numbered(number))) << number;
  }

  KeptText merged = kept;
  EXPECT_TRUE(kept.keep(numbered_entry(100)));
  EXPECT_EQ(kept.size(), 100u);
  EXPECT_FALSE(kept.find(numbered(0)));
  for (std::size_t number = 1; number <= 100; ++number) {
    EXPECT_TRUE(kept.find(numbered(number))) << number;
  }

  KeptText other;
  other.keep(numbered_entry(100));
  merged.merge(other);
  EXPECT_EQ(merged, kept);

  // The oldest written last in the file: what goes is the oldest, not the last read.
  std::vector<std::string> entries;
  for (std::size_t number = 1; number <= 100; ++number) {
    const KeptEntry entry = numbered_entry(number);
    entries.push_back(entry_text(entry.where.field.id, entry.text, entry.written_s));
  }
  const KeptEntry oldest = numbered_entry(0);
  entries.push_back(entry_text(oldest.where.field.id, oldest.text, oldest.written_s));
  EXPECT_EQ(KeptText::parse(file_with(entries)), kept);
}

TEST(KeptText, NothingOlderThanSevenDaysIsGivenBack) {
  KeptText kept;
  kept.keep(typed(textarea("week"), "just a week", kNow - kKeptTextLifetimeS));
  kept.keep(typed(textarea("older"), "a week and a second", kNow - kKeptTextLifetimeS - 1));
  const auto restorable = kept.restorable(kInbox, kNow);
  ASSERT_EQ(restorable.size(), 1u);
  EXPECT_EQ(restorable.front().text, "just a week");
  EXPECT_TRUE(kept.expire(kNow));
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_FALSE(kept.expire(kNow));
}

TEST(KeptText, TextUpToSevenDaysOldComesBackOlderTextGoes) {
  KeptText kept;
  for (const Age& age : kAges) kept.keep(typed(textarea(age.id), age.id, kNow - age.age_s));
  EXPECT_EQ(ids_of(kept.restorable(kInbox, kNow)), ids_given_back());
  kept.expire(kNow);
  EXPECT_EQ(ids_of(kept.entries()), ids_given_back());
}

TEST(KeptText, MergingKeepsTheFieldsOfBothAndTheNewerText) {
  KeptText older;
  older.keep(typed(textarea("a"), "a from the first", kNow - 10));
  older.keep(typed(textarea("b"), "b from the first, newer", kNow - 1));
  KeptText newer;
  newer.keep(typed(textarea("b"), "b from the second, older", kNow - 2));
  newer.keep(typed(textarea("c"), "c from the second", kNow - 3));
  older.merge(newer);
  KeptText expected;
  expected.keep(typed(textarea("a"), "a from the first", kNow - 10));
  expected.keep(typed(textarea("b"), "b from the first, newer", kNow - 1));
  expected.keep(typed(textarea("c"), "c from the second", kNow - 3));
  EXPECT_EQ(older, expected);
}

class KeptTextOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    char* made = g_dir_make_tmp("kept-text-XXXXXX", nullptr);
    ASSERT_NE(made, nullptr);
    folder_ = made;
    g_free(made);
    file_ = folder_ / "data" / "typed-text.json";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  static void write_text(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

  std::filesystem::path folder_;
  std::filesystem::path file_;
};

TEST_F(KeptTextOnDisk, AFileThatCannotBeReadHoldsNothing) {
  EXPECT_EQ(read_kept_text(folder_ / "missing.json"), KeptText{});
  std::filesystem::create_directory(folder_ / "a-folder.json");
  EXPECT_EQ(read_kept_text(folder_ / "a-folder.json"), KeptText{});
  // Cut short, as a crash in the middle of a write without the atomic replacement would leave it.
  const std::string whole = sample().serialize();
  write_text(folder_ / "cut.json", whole.substr(0, whole.size() - 3));
  EXPECT_EQ(read_kept_text(folder_ / "cut.json"), KeptText{});
  // A valid file, but larger than any this program writes.
  write_text(folder_ / "large.json",
             whole + std::string(kLargestKeptTextFile - whole.size() + 1, ' '));
  EXPECT_EQ(read_kept_text(folder_ / "large.json"), KeptText{});
  write_text(folder_ / "just.json", whole + std::string(kLargestKeptTextFile - whole.size(), ' '));
  EXPECT_EQ(read_kept_text(folder_ / "just.json"), sample());
  // A copy starting on such a file has nothing to give back, and replaces it at its first save.
  KeptTextFile copy(folder_ / "large.json");
  EXPECT_TRUE(copy.restorable(kInbox, kNow).empty());
  copy.keep(typed(textarea("reply"), "new"));
  ASSERT_TRUE(copy.save(kNow));
  EXPECT_EQ(read_kept_text(folder_ / "large.json").size(), 1u);
}

TEST_F(KeptTextOnDisk, SavingReplacesTheFileWholeForTheUserOnly) {
  KeptTextFile copy(file_);
  for (const KeptEntry& entry : sample().entries()) EXPECT_TRUE(copy.keep(entry));
  EXPECT_TRUE(copy.unsaved());
  EXPECT_FALSE(std::filesystem::exists(file_));
  ASSERT_TRUE(copy.save(kNow));
  EXPECT_FALSE(copy.unsaved());
  EXPECT_EQ(read_kept_text(file_), sample());
  struct stat status {};
  ASSERT_EQ(::stat(file_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file_.parent_path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  // Nothing beside it but the writers' lock (the new file is made under another name and renamed).
  for (const auto& entry : std::filesystem::directory_iterator(file_.parent_path())) {
    EXPECT_TRUE(entry.path() == file_ || entry.path() == writer_lock_path(file_)) << entry.path();
  }
  // A new copy on the same folder gives the text back, as a start after a crash does.
  KeptTextFile next(file_);
  EXPECT_EQ(next.restorable(kInbox, kNow), sample().restorable(kInbox, kNow));
}

// The byte bound holds for the file as written, whatever the text escapes to there (a control
// character to 6 bytes, a quote or a backslash to 2): the fields are counted as the file holds
// them, the oldest go until they fit and no more, fields that fill the bound to the byte are all
// kept, and the file of a full KeptText stays within what the reader takes and reads back whole.
TEST_F(KeptTextOnDisk, TheMebibyteHoldsForTheFileAsWrittenWhateverTheTextEscapesTo) {
  const std::size_t empty_file = KeptText{}.serialize().size();
  // What the entry takes in a file.
  const auto in_file = [&](const KeptEntry& entry) {
    KeptText one;
    one.keep(entry);
    return one.serialize().size() - empty_file;
  };
  struct Case {
    const char* name;
    std::string unit;  // repeated to make the fields' text
  };
  const std::vector<Case> cases = {
      {"control characters", std::string("\0\x01\x1f", 3)},
      {"quotes and backslashes", "\"\\"},
      {"both, beside UTF-8 of several bytes", "\x02\"\\\n é𝄞\x7f"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::string text;
    while (text.size() + test.unit.size() <= std::size_t{40} * 1024) text += test.unit;
    std::vector<KeptEntry> entries;
    KeptText kept;
    for (std::size_t number = 0; number < 20; ++number) {
      entries.push_back(numbered_entry(number));
      entries.back().text = text;
      kept.keep(entries.back());
    }
    EXPECT_LE(kept.bytes(), kMostKeptBytes);
    // The fields' own text, a comma between each two, in the frame of a file with none.
    EXPECT_EQ(kept.serialize().size(), empty_file + kept.bytes() + kept.size() - 1);
    ASSERT_LT(kept.size(), entries.size());
    ASSERT_FALSE(kept.empty());
    const std::size_t first_kept = entries.size() - kept.size();
    for (std::size_t number = first_kept; number < entries.size(); ++number) {
      EXPECT_TRUE(kept.find(numbered(number))) << number;
    }
    EXPECT_GT(kept.bytes() + in_file(entries[first_kept - 1]), kMostKeptBytes);

    // One more field, newest, whose text brings the fields to the bound to the byte.
    const std::size_t room = kMostKeptBytes - kept.bytes();
    KeptEntry last = numbered_entry(entries.size());
    last.text = test.unit;
    const std::size_t per_unit = in_file(last);
    last.text += test.unit;
    const std::size_t with_two = in_file(last);
    last.text = "x";
    const std::size_t around = in_file(last) - 1;
    ASSERT_GT(room, around + 1);
    last.text.clear();
    for (std::size_t unit = 0; unit < (room - around - 1) / (with_two - per_unit); ++unit) {
      last.text += test.unit;
    }
    do {
      last.text += 'x';
    } while (in_file(last) < room);
    ASSERT_EQ(in_file(last), room);

    KeptText full = kept;
    EXPECT_TRUE(full.keep(last));
    EXPECT_EQ(full.size(), kept.size() + 1);
    EXPECT_EQ(full.bytes(), kMostKeptBytes);
    const std::string written = full.serialize();
    EXPECT_EQ(written.size(), empty_file + kMostKeptBytes + full.size() - 1);
    EXPECT_LE(written.size(), kLargestKeptTextFile);
    EXPECT_EQ(KeptText::parse(written), full);

    std::filesystem::remove_all(file_.parent_path());
    KeptTextFile copy(file_);
    for (const KeptEntry& entry : full.entries()) copy.keep(entry);
    ASSERT_TRUE(copy.save(kNow));
    EXPECT_EQ(std::filesystem::file_size(file_), written.size());
    EXPECT_EQ(read_kept_text(file_), full);

    // A byte more, and the oldest goes.
    last.text += 'x';
    KeptText over = kept;
    over.keep(last);
    EXPECT_EQ(over.size(), kept.size());
    EXPECT_FALSE(over.find(numbered(first_kept)));
  }
  // A field within its own bound whose text escapes to more than the file's is not kept.
  KeptText kept;
  const std::string escapes_past(std::size_t{200} * 1024, '\x01');
  EXPECT_FALSE(kept.keep(typed(textarea("reply"), escapes_past)));
  EXPECT_TRUE(kept.empty());
}

// The hundred fields go through the file and back; another copy's 101st, merged at its save with
// the hundred in the file, pushes out the oldest there.
TEST_F(KeptTextOnDisk, AHundredFieldsGoThroughTheFileAndAnotherCopysNextPushesOutTheOldest) {
  KeptTextFile first(file_);
  for (std::size_t number = 0; number < 100; ++number) first.keep(numbered_entry(number));
  ASSERT_TRUE(first.save(kNow));
  EXPECT_EQ(read_kept_text(file_).size(), 100u);

  KeptTextFile second(file_);
  EXPECT_EQ(second.restorable(kInbox, kNow).size(), 100u);
  second.keep(numbered_entry(100));
  ASSERT_TRUE(second.save(kNow));
  const KeptText on_disk = read_kept_text(file_);
  EXPECT_EQ(on_disk.size(), 100u);
  EXPECT_FALSE(on_disk.find(numbered(0)));
  for (std::size_t number = 1; number <= 100; ++number) {
    EXPECT_TRUE(on_disk.find(numbered(number))) << number;
  }
  EXPECT_EQ(read_bytes(file_).find(R"("f0")"), std::string::npos);
  EXPECT_EQ(first.restorable(kInbox, kNow).size(), 100u);
}

// After a drop and the save that follows it, the file's bytes hold nothing of the dropped text,
// and the text of what was not dropped is still there.
TEST_F(KeptTextOnDisk, ADropLeavesNothingOfItsTextInTheFile) {
  const KeptField reply = textarea("reply");
  const KeptField framed{kInbox, "https://app.example/frame",
                         FieldIdentity::of(FieldKind::contenteditable, {}, {}, 0)};
  const KeptField elsewhere = textarea("reply", "https://app.example/other");
  struct Case {
    const char* name;
    bool (*drop)(KeptTextFile&, std::int64_t);
    std::vector<std::string> gone;
    std::vector<std::string> stays;
  };
  const std::vector<Case> cases = {
      {"the page emptied a field",
       [](KeptTextFile& copy, std::int64_t now) { return copy.drop(textarea("reply"), now); },
       {"reply-secret"},
       {"subject-secret", "frame-secret", "elsewhere-secret"}},
      {"a frame left",
       [](KeptTextFile& copy, std::int64_t now) {
         return copy.drop_frame(kInbox, "https://app.example/frame", now);
       },
       {"frame-secret"},
       {"reply-secret", "subject-secret", "elsewhere-secret"}},
      {"the document left",
       [](KeptTextFile& copy, std::int64_t now) { return copy.drop_document(kInbox, now); },
       {"reply-secret", "subject-secret", "frame-secret"},
       {"elsewhere-secret"}},
      {"text over the bound",
       [](KeptTextFile& copy, std::int64_t now) {
         return copy.keep(typed(textarea("reply"), std::string(kLargestKeptField + 1, 'z'), now));
       },
       {"reply-secret", "zzzz"},
       {"subject-secret", "frame-secret", "elsewhere-secret"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::filesystem::remove_all(file_.parent_path());
    {
      KeptTextFile writer(file_);
      writer.keep(typed(reply, "reply-secret", kNow - 2));
      writer.keep(typed({kInbox, "top", FieldIdentity::of(FieldKind::input, {}, "s", 0)},
                        "subject-secret", kNow - 2));
      writer.keep(typed(framed, "frame-secret", kNow - 2));
      writer.keep(typed(elsewhere, "elsewhere-secret", kNow - 2));
      ASSERT_TRUE(writer.save(kNow - 2));
    }
    // A copy started on that file (as after a crash) is the one that drops.
    KeptTextFile copy(file_);
    EXPECT_TRUE(test.drop(copy, kNow));
    ASSERT_TRUE(copy.save(kNow));
    const std::string bytes = read_bytes(file_);
    for (const std::string& text : test.gone)
      EXPECT_EQ(bytes.find(text), std::string::npos) << text;
    for (const std::string& text : test.stays)
      EXPECT_NE(bytes.find(text), std::string::npos) << text;
  }
}

// Given back once: a field taken is not offered again, though it stays in the file until new text
// is kept for it.
TEST_F(KeptTextOnDisk, TextIsGivenBackOnceUntilTypedAgain) {
  {
    KeptTextFile before_the_crash(file_);
    before_the_crash.keep(typed(textarea("reply"), "borrador", kNow - 60));
    ASSERT_TRUE(before_the_crash.save(kNow - 60));
  }
  KeptTextFile copy(file_);
  const auto restorable = copy.restorable(kInbox, kNow);
  ASSERT_EQ(restorable.size(), 1u);
  copy.taken(restorable.front().where);
  EXPECT_TRUE(copy.restorable(kInbox, kNow).empty());
  EXPECT_TRUE(copy.save(kNow));
  EXPECT_EQ(read_kept_text(file_).find(textarea("reply"))->text, "borrador");

  copy.keep(typed(textarea("reply"), "borrador y más", kNow + 1));
  ASSERT_EQ(copy.restorable(kInbox, kNow + 1).size(), 1u);
  EXPECT_EQ(copy.restorable(kInbox, kNow + 1).front().text, "borrador y más");
}

// Two copies on one file, in turn: each keeps the other's text, the newer text of a field wins, and
// a field one copy dropped is not brought back by the other's save, though the other had read it.
TEST_F(KeptTextOnDisk, TwoCopiesKeepEachOthersTextAndDrops) {
  KeptTextFile first(file_);
  KeptTextFile second(file_);
  first.keep(typed(textarea("a"), "a by the first", kNow));
  first.keep(typed(textarea("shared"), "shared by the first", kNow));
  ASSERT_TRUE(first.save(kNow));
  EXPECT_EQ(second.kept().size(), 2u);

  second.keep(typed(textarea("b"), "b by the second", kNow + 1));
  second.keep(typed(textarea("shared"), "shared by the second", kNow + 1));
  first.drop(textarea("a"), kNow + 2);
  ASSERT_TRUE(first.save(kNow + 2));
  ASSERT_TRUE(second.save(kNow + 2));

  KeptText expected;
  expected.keep(typed(textarea("b"), "b by the second", kNow + 1));
  expected.keep(typed(textarea("shared"), "shared by the second", kNow + 1));
  EXPECT_EQ(read_kept_text(file_), expected);
  EXPECT_EQ(first.kept(), expected);
  EXPECT_EQ(second.kept(), expected);

  // The document's window closed by the user in the second copy: nothing of it is left in the
  // file, nor offered by the first copy.
  second.drop_document(kInbox, kNow + 3);
  ASSERT_TRUE(second.save(kNow + 3));
  EXPECT_EQ(read_kept_text(file_), KeptText{});
  EXPECT_TRUE(first.restorable(kInbox, kNow + 3).empty());
}

// Two copies saving at the same moment, many times over: every save replaces the file, yet the
// writers exclude each other, so that neither writes over a file that the other has just replaced
// without the other's text in it. Each copy is a process of its own, as two runs of the program
// are; both start together.
TEST_F(KeptTextOnDisk, TwoCopiesSavingAtOnceKeepEveryField) {
  constexpr int kFieldsEach = 45;
  const auto field = [](int copy, int number) {
    return textarea("copy" + std::to_string(copy) + "-" + std::to_string(number));
  };
  test_support::run_two_copies_at_once([&](int copy) {
    KeptTextFile kept(file_);
    for (int number = 0; number < kFieldsEach; ++number) {
      kept.keep(typed(field(copy, number), "text " + std::to_string(number)));
      // A save that waited past its bound for the other copy's writes keeps its changes for the
      // next one, as the program's next save does.
      (void)kept.save(kNow);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!kept.save(kNow)) {
      if (std::chrono::steady_clock::now() > until) return 3;
    }
    return 0;
  });

  const KeptText kept = read_kept_text(file_);
  std::vector<std::string> lost;
  for (int copy = 0; copy < 2; ++copy) {
    for (int number = 0; number < kFieldsEach; ++number) {
      if (!kept.find(field(copy, number))) lost.push_back(field(copy, number).field.id);
    }
  }
  EXPECT_TRUE(lost.empty()) << lost.size() << " fields lost, among them "
                            << (lost.empty() ? std::string() : lost.front());
}

// While another copy holds the lock past the wait, nothing is written; the changes wait for the
// next save.
TEST_F(KeptTextOnDisk, WhileAnotherCopyHoldsTheLockTheChangesWaitForTheNextSave) {
  KeptTextFile copy(file_);
  copy.keep(typed(textarea("reply"), "first"));
  ASSERT_TRUE(copy.save(kNow));
  const int lock = ::open(writer_lock_path(file_).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);

  copy.drop(textarea("reply"), kNow + 1);
  copy.keep(typed(textarea("other"), "second", kNow + 1));
  EXPECT_FALSE(copy.save(kNow + 1));
  EXPECT_TRUE(copy.unsaved());
  EXPECT_TRUE(read_kept_text(file_).find(textarea("reply")));

  ::close(lock);
  ASSERT_TRUE(copy.save(kNow + 2));
  const KeptText on_disk = read_kept_text(file_);
  EXPECT_FALSE(on_disk.find(textarea("reply")));
  EXPECT_EQ(on_disk.find(textarea("other"))->text, "second");
}

TEST_F(KeptTextOnDisk, TextOlderThanSevenDaysGoesAtTheNextSave) {
  KeptTextFile copy(file_);
  copy.keep(typed(textarea("old"), "old-secret", kNow - kKeptTextLifetimeS - 1));
  copy.keep(typed(textarea("new"), "new-text", kNow));
  ASSERT_TRUE(copy.save(kNow));
  const std::string bytes = read_bytes(file_);
  EXPECT_EQ(bytes.find("old-secret"), std::string::npos);
  EXPECT_NE(bytes.find("new-text"), std::string::npos);
}

// A copy started on a file written days before gives back what is up to seven days old, and the
// older text goes at its first save though it changed nothing.
TEST_F(KeptTextOnDisk, ACopyStartedDaysLaterGivesBackUpToSevenDaysAndDropsTheRestAtItsSave) {
  std::vector<std::string> entries;
  for (const Age& age : kAges) {
    entries.push_back(entry_text(age.id, std::string(age.id) + "-secret", kNow - age.age_s));
  }
  write_text(file_, file_with(entries));
  ASSERT_EQ(read_kept_text(file_).size(), std::size(kAges));

  KeptTextFile copy(file_);
  EXPECT_EQ(ids_of(copy.restorable(kInbox, kNow)), ids_given_back());
  ASSERT_TRUE(copy.save(kNow));
  EXPECT_EQ(ids_of(read_kept_text(file_).entries()), ids_given_back());
  const std::string bytes = read_bytes(file_);
  for (const Age& age : kAges) {
    EXPECT_EQ(bytes.find(std::string(age.id) + "-secret") != std::string::npos, age.given_back)
        << age.id;
  }
}

}  // namespace
