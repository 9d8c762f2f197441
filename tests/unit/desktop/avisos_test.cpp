#include "avisos.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fakes.hpp"
#include "navegacion.hpp"
#include "url/url.hpp"

namespace {

using fakes::Notification;

const std::string kDefaultTitle = "Velmora BrightDock";

std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// A notification request as the page's navigation carries it, and the one notification that
// must be shown for it.
struct RequestCase {
  std::string url;
  Notification shown;
};

std::vector<RequestCase> request_cases() {
  const std::string show = "brightdock-notify://show";
  return {
      {show, {kDefaultTitle, ""}},
      {show + "?", {kDefaultTitle, ""}},
      {show + "?title=Hola&body=Mundo", {"Hola", "Mundo"}},
      {show + "?body=Mundo&title=Hola", {"Hola", "Mundo"}},
      {"brightdock-notify://elsewhere/a/b/?title=T&body=B", {"T", "B"}},
      {"brightdock-notify:opaque?title=T", {"T", ""}},

      // The last pair of each name wins; a last piece without "=" is an empty value.
      {show + "?title=uno&title=dos", {"dos", ""}},
      {show + "?title=uno&body=x&title=", {kDefaultTitle, "x"}},
      {show + "?title=uno&title", {kDefaultTitle, ""}},
      {show + "?title&body", {kDefaultTitle, ""}},
      {show + "?body=uno&title=t&body=dos", {"t", "dos"}},
      {show + "?body=uno&body", {kDefaultTitle, ""}},

      // Names are compared after decoding, and exactly.
      {show + "?Title=uno&TITLE=dos&body=b", {kDefaultTitle, "b"}},
      {show + "?%74itle=uno&%62%6F%64%79=dos", {"uno", "dos"}},
      {show + "?title+=uno&+body=dos", {kDefaultTitle, ""}},
      {show + "?icon=i.png&tag=t&title=x&lang=es&body=b&requireInteraction=true", {"x", "b"}},
      {show + "?&&title=x&&body=y&", {"x", "y"}},
      {show + "?=x&title=y", {"y", ""}},

      // Decoding of the values.
      {show + "?title=a+b&body=1%2B1", {"a b", "1+1"}},
      {show + "?title=a=b&body==", {"a=b", "="}},
      {show + "?title=%26body%3Dx", {"&body=x", ""}},
      {show + "?title=%zz&body=100%", {"%zz", "100%"}},
      {show + "?title=%FF&body=%C3", {"\uFFFD", "\uFFFD"}},
      {show + "?title=%c3%a9&body=%E2%82%AC", {"é", "€"}},
      {show + "?title=ñandú&body=日本 語", {"ñandú", "日本 語"}},
      {show + "?title=%3Cb%3E%22x%22%3C%2Fb%3E", {"<b>\"x\"</b>", ""}},

      // An unencoded number sign ends the query.
      {show + "?title=a#&body=b", {"a", ""}},
      {show + "?title=a&body=b#&title=c", {"a", "b"}},
      {show + "?title=a%23b", {"a#b", ""}},

      // A blank title gives way to the display name; a blank or empty body stays.
      {show + "?title=+++&body=", {kDefaultTitle, ""}},
      {show + "?title=%20%09%0A%0B%0C%0D&body=+", {kDefaultTitle, " "}},
      {show + "?title=%C2%A0%C2%85%E3%80%80%E2%80%A8%E2%80%A9", {kDefaultTitle, ""}},
      {show + "?title=%E2%80%8B", {"\u200B", ""}},  // zero-width space is not White_Space
      {show + "?title=++hola%09", {"  hola\t", ""}},

      // Limits, in characters after decoding.
      {show + "?title=" + repeat("a", 121) + "&body=" + repeat("b", 401),
       {repeat("a", 120), repeat("b", 400)}},
      {show + "?title=" + repeat("a", 120) + "&body=" + repeat("b", 400),
       {repeat("a", 120), repeat("b", 400)}},
      {show + "?title=" + repeat("é", 121) + "&body=" + repeat("%E2%82%AC", 401),
       {repeat("é", 120), repeat("€", 400)}},
      {show + "?title=" + repeat("😀", 121) + "&body=" + repeat("日", 400),
       {repeat("😀", 120), repeat("日", 400)}},
      {show + "?title=" + repeat("é", 100) + "&body=" + repeat("日", 300),
       {repeat("é", 100), repeat("日", 300)}},
      {show + "?title=" + repeat("a", 119) + "éb", {repeat("a", 119) + "é", ""}},
      {show + "?title=" + repeat("%FF", 121), {repeat("\uFFFD", 120), ""}},
      {show + "?title=" + repeat("+", 119) + "x", {repeat(" ", 119) + "x", ""}},
      // Whether the title is blank is decided before it is cut.
      {show + "?title=" + repeat("+", 120) + "x", {repeat(" ", 120), ""}},
  };
}

// Each request shows exactly one notification, whether the handler is called directly or
// through the navigation hook, which also cancels the navigation.
TEST(MostrarAviso, ShowsOneNotificationPerRequest) {
  for (const RequestCase& c : request_cases()) {
    SCOPED_TRACE(c.url.size() > 200 ? c.url.substr(0, 200) + "…" : c.url);
    const auto parsed = url::parse(c.url);
    ASSERT_TRUE(parsed) << url::name(parsed.error());

    fakes::RecordingApp direct;
    avisos::mostrar_aviso(*parsed, direct.handle);
    EXPECT_EQ(direct.notifications->shown, std::vector<Notification>{c.shown});

    fakes::RecordingApp hooked;
    EXPECT_FALSE(navegacion::decidir_navegacion(*parsed, hooked.handle));
    EXPECT_EQ(hooked.notifications->shown, std::vector<Notification>{c.shown});
    EXPECT_TRUE(hooked.browser->opened.empty());
  }
}

// A request far beyond the limits still shows only the first 120 and 400 characters.
TEST(MostrarAviso, CutsAMegabyteRequestToTheLimits) {
  const std::string title = repeat("%F0%9F%98%80", 1 << 16);  // U+1F600, 64 Ki times
  const std::string body = repeat("%E2%82%AC", 1 << 16);      // U+20AC, 64 Ki times
  const auto parsed = url::parse("brightdock-notify://show?title=" + title + "&body=" + body);
  ASSERT_TRUE(parsed);
  fakes::RecordingApp app;
  avisos::mostrar_aviso(*parsed, app.handle);
  EXPECT_EQ(app.notifications->shown,
            (std::vector<Notification>{{repeat("😀", 120), repeat("€", 400)}}));
}

struct CutCase {
  std::string text;
  std::size_t n;
  std::string expected;
};

TEST(Recortar, CutsAfterTheNthCharacter) {
  const CutCase cases[] = {
      {"", 0, ""},
      {"", 5, ""},
      {"abc", 0, ""},
      {"abc", 2, "ab"},
      {"abc", 3, "abc"},
      {"abc", 4, "abc"},
      {"é", 1, "é"},
      {"éé", 1, "é"},
      {"aé", 1, "a"},
      {"ééé", 2, "éé"},
      {"ééé", 3, "ééé"},
      {"ééé", 4, "ééé"},  // six bytes, but three characters: nothing to cut
      {"日本語", 2, "日本"},
      {"a😀b", 2, "a😀"},
      {"😀😀", 1, "😀"},
      {"e\u0301x", 1, "e"},  // a combining mark is a character of its own
      {repeat("€", 1000), 400, repeat("€", 400)},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" to " << c.n);
    std::string text = c.text;
    avisos::recortar(text, c.n);
    EXPECT_EQ(text, c.expected);
  }
}

}  // namespace
