// What the shell takes of the isolated world's message about the fields it read: only the
// document the view shows now (its number), only addresses of the application's hosts, for the
// page and for its frames, and only fields it understands.

#include "kept_text/typed_text_message.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "permissions/permission_policy.hpp"

namespace {

using nlohmann::json;
using shell::detail::FieldIdentity;
using shell::detail::FieldKind;
using shell::detail::KeptField;
using shell::detail::kMostFieldsInAMessage;
using shell::detail::read_typed_text_message;

// Both hosts count as the application's: the page address in message() is on app.example, and a
// frame is read from api.example. The same predicate goes into every call below, so a refusal for
// an address comes from these two names.
const auto kIsApplication = shell::detail::is_application_document({"app.example", "api.example"});
constexpr unsigned kSerial = 7;

// Members passed in replace the defaults of the same name; none can be removed this way, and a
// nullptr stays in the field as a JSON null. field({}) passes null, not an empty object, and
// update() would throw on it, hence the is_object() check.
json field(json members) {
  json base = {{"frame", "top"}, {"kind", "textarea"}, {"id", "carta"}, {"text", "hola"}};
  if (members.is_object()) base.update(members);
  return base;
}

// A message that is accepted as it stands, so a test changes only the member it is about. `extra`
// works on the top level as `members` does in field(): it can replace the serial or the address,
// or add "given" and "now".
json message(json changes, json extra = json::object()) {
  json base = {{"serial", kSerial}, {"href", "https://app.example/redactar?x=1#abajo"},
               {"changes", std::move(changes)}};
  if (extra.is_object()) base.update(extra);
  return base;
}

TEST(TypedTextMessage, TakesTheFieldsOfTheDocumentShownNow) {
  json given = field({{"kind", "contenteditable"}, {"id", ""}, {"place", 2}});
  // An entry of "given" is read for its identity alone, so it must be accepted without text.
  given.erase("text");
  const auto read = read_typed_text_message(
      message(json::array({field({}), field({{"kind", "input"}, {"id", ""}, {"name", "asunto"},
                                             {"text", ""}})}),
              {{"given", json::array({given})}, {"now", true}})
          .dump(),
      kSerial, kIsApplication);
  ASSERT_TRUE(read);
  // The fragment is cut off and the query kept, so "#abajo" makes no other document of the same
  // page.
  EXPECT_EQ(read->document, "https://app.example/redactar?x=1");
  ASSERT_EQ(read->changes.size(), 2u);
  EXPECT_EQ(read->changes[0].where,
            (KeptField{"https://app.example/redactar?x=1", "top",
                       FieldIdentity::of(FieldKind::textarea, "carta", "", 0)}));
  EXPECT_EQ(read->changes[0].text, "hola");
  // With an empty id the field is known by its name; the last entry below, with neither, is known
  // by its place, 2.
  EXPECT_EQ(read->changes[1].where.field, FieldIdentity::of(FieldKind::input, "", "asunto", 0));
  EXPECT_EQ(read->changes[1].text, "");  // emptied: the caller drops what was kept
  ASSERT_EQ(read->given.size(), 1u);
  EXPECT_EQ(read->given[0].field, FieldIdentity::of(FieldKind::contenteditable, "", "", 2));
  EXPECT_TRUE(read->now);
}

TEST(TypedTextMessage, TakesAFrameOfTheApplicationUnderItsOwnAddress) {
  const auto read = read_typed_text_message(
      message(json::array({field({{"frame", "https://api.example/marco#x"}, {"id", ""},
                                  {"place", 3}})}))
          .dump(),
      kSerial, kIsApplication);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->changes.size(), 1u);
  // The frame's address loses its fragment as the page's does, and stands where "top" stands for
  // the page itself.
  EXPECT_EQ(read->changes[0].where.frame, "https://api.example/marco");
  EXPECT_EQ(read->changes[0].where.field, FieldIdentity::of(FieldKind::textarea, "", "", 3));
}

TEST(TypedTextMessage, RefusesAMessageOfAnotherDocumentOrAddress) {
  // Each row spoils one member of an otherwise accepted message, so the refusal can only come from
  // that member. -7 has the digits of the right serial, and "evilapp.example" ends in
  // "app.example", which a comparison of endings would let through.
  const struct {
    const char* name;
    json extra;
  } rows[] = {
      {"an earlier document's", {{"serial", kSerial - 1}}},
      {"no document number", {{"serial", nullptr}}},
      {"a document number that is no count", {{"serial", -7}}},
      {"another host", {{"href", "https://elsewhere.example/redactar"}}},
      {"a host that ends like the application's", {{"href", "https://evilapp.example/"}}},
      {"the local origin", {{"href", "brightdock://localhost/index.html"}}},
      {"about:blank", {{"href", "about:blank"}}},
      {"a data: document", {{"href", "data:text/html,<textarea>"}}},
      {"no address", {{"href", 3}}},
  };
  for (const auto& row : rows) {
    EXPECT_FALSE(read_typed_text_message(message(json::array({field({})}), row.extra).dump(),
                                         kSerial, kIsApplication))
        << row.name;
  }
  // Text that does not parse, or is no object, must give an empty result and not an exception. The
  // last one has the right serial but neither address nor changes.
  for (const char* text : {"", "[]", "{", "null", "\"texto\"", "{\"serial\": 7}"}) {
    EXPECT_FALSE(read_typed_text_message(text, kSerial, kIsApplication)) << text;
  }
}

TEST(TypedTextMessage, LeavesOutAFieldItDoesNotUnderstand) {
  // The rows about places empty the id as well, so that the place is what identifies the field.
  // 4294967296 is 2^32, one past the largest 32-bit value; cut to 32 bits it would become 0 and
  // pass for the first place.
  const struct {
    const char* name;
    json members;
  } rows[] = {
      {"a frame of another host", {{"frame", "https://elsewhere.example/marco"}}},
      {"an about: frame", {{"frame", "about:blank"}}},
      {"a frame that is no address", {{"frame", "marco"}}},
      {"a kind that is not kept", {{"kind", "password"}}},
      {"no kind", {{"kind", nullptr}}},
      {"a place past 32 bits", {{"id", ""}, {"place", 4294967296ULL}}},
      {"a place below zero", {{"id", ""}, {"place", -1}}},
      {"text that is no string", {{"text", 12}}},
  };
  for (const auto& row : rows) {
    // A good field follows the bad one: the message must still be read, with "queda" as its only
    // change.
    const auto read = read_typed_text_message(
        message(json::array({field(row.members), field({{"id", "queda"}})})).dump(), kSerial,
        kIsApplication);
    ASSERT_TRUE(read) << row.name;
    ASSERT_EQ(read->changes.size(), 1u) << row.name;
    EXPECT_EQ(read->changes[0].where.field.id, "queda") << row.name;
  }
}

TEST(TypedTextMessage, ReadsNoMoreThanItsBoundOfFields) {
  json changes = json::array();
  for (std::size_t i = 0; i < kMostFieldsInAMessage + 5; ++i) {
    // Every id is different, so the count below comes from the bound and not from fields that are
    // the same. Too many fields shorten the list; they do not refuse the message.
    changes.push_back(field({{"id", "campo" + std::to_string(i)}}));
  }
  const auto read = read_typed_text_message(message(changes).dump(), kSerial, kIsApplication);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->changes.size(), kMostFieldsInAMessage);
}

}  // namespace
