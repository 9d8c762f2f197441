// The application badge's decisions: what setAppBadge()'s contents make of the badge, what a dock
// is sent for each badge, which origins may set it, what the isolated world's message sets, the
// launcher entry's object path, and the pace of the signals. Time is passed in, never waited for.

#include "desktop_integration/app_badge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using shell::detail::AppBadge;
using shell::detail::badge_from_contents;
using shell::detail::badge_from_message;
using shell::detail::BadgePacer;
using shell::detail::launcher_entry_path;
using shell::detail::launcher_entry_properties;
using shell::detail::LauncherEntryProperties;
using shell::detail::may_set_badge;
using shell::detail::MessageMember;
using Kind = AppBadge::Kind;

// An empty result means the contents were refused, which is not the same as AppBadge{}: a refused
// call must leave the badge alone, while 0 clears it.
TEST(AppBadge, ContentsMakeTheBadgeTheBadgingApiSays) {
  struct Case {
    const char* name;
    std::optional<double> contents;
    std::optional<AppBadge> badge;
  };
  // NaN compares false with any number, so a check written only as "below 0 or above the limit"
  // would let it through. It needs a condition that holds for good values.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // The limit is the largest integer below which no two integers share a double: 2^53 + 1 already
  // rounds to 2^53. The largest double is a whole number, so a test for fractions does not stop
  // it; the upper bound has to, and before any conversion to an integer type, which is undefined
  // for a value out of range.
  const Case cases[] = {
      {"omitted: the flag", std::nullopt, AppBadge{Kind::flag, 0}},
      {"0 clears", 0.0, AppBadge{}},
      {"-0 clears", -0.0, AppBadge{}},
      {"1", 1.0, AppBadge{Kind::count, 1}},
      {"2^53 - 1", 9007199254740991.0, AppBadge{Kind::count, 9007199254740991}},
      {"2^53", 9007199254740992.0, std::nullopt},
      {"-1", -1.0, std::nullopt},
      {"a fraction", 2.5, std::nullopt},
      {"NaN", nan, std::nullopt},
      {"Infinity", infinity, std::nullopt},
      {"-Infinity", -infinity, std::nullopt},
      {"the largest double", std::numeric_limits<double>::max(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(badge_from_contents(c.contents), c.badge);
  }
}

// A flag and a cleared badge both carry the count 0, so the visible member alone tells them apart.
TEST(AppBadge, DocksAreSentACountAndWhetherItShows) {
  EXPECT_EQ(launcher_entry_properties(AppBadge{}), (LauncherEntryProperties{0, false}));
  EXPECT_EQ(launcher_entry_properties(AppBadge{Kind::flag, 0}), (LauncherEntryProperties{0, true}));
  EXPECT_EQ(launcher_entry_properties(AppBadge{Kind::count, 3}),
            (LauncherEntryProperties{3, true}));
  // The count does not fit in 32 bits, so narrowing it on the way to the dock would show here.
  EXPECT_EQ(launcher_entry_properties(AppBadge{Kind::count, 9007199254740991}),
            (LauncherEntryProperties{9007199254740991, true}));
}

// The four members are the count, whether it shows, the progress and whether that shows. Badge and
// progress are independent: either can be hidden while the other stays.
TEST(AppBadge, TheDownloadsProgressGoesWithTheBadgeInOneSignal) {
  using shell::detail::LauncherEntry;
  EXPECT_EQ(launcher_entry_properties(LauncherEntry{}),
            (LauncherEntryProperties{0, false, 0, false}));
  EXPECT_EQ(launcher_entry_properties(LauncherEntry{AppBadge{Kind::count, 3}, 0.25}),
            (LauncherEntryProperties{3, true, 0.25, true}));
  EXPECT_EQ(launcher_entry_properties(LauncherEntry{AppBadge{Kind::count, 3}, std::nullopt}),
            (LauncherEntryProperties{3, true, 0, false}));
  // Held within 0 to 1.
  EXPECT_EQ(launcher_entry_properties(LauncherEntry{AppBadge{}, 1.5}),
            (LauncherEntryProperties{0, false, 1, true}));
  // A progress out of range is moved to the nearest end and the bar still shows; only an absent
  // progress hides it.
  EXPECT_EQ(launcher_entry_properties(LauncherEntry{AppBadge{}, -0.5}),
            (LauncherEntryProperties{0, false, 0, true}));
  // std::clamp would hand NaN back, since both its comparisons are false, and NaN would then equal
  // nothing, itself included. It has to become 0 explicitly.
  EXPECT_EQ(launcher_entry_properties(
                LauncherEntry{AppBadge{}, std::numeric_limits<double>::quiet_NaN()}),
            (LauncherEntryProperties{0, false, 0, true}));
}

// request() returns what to send now, or nothing when the value has to wait or is already shown;
// take_due() later hands over the waiting value. Here 101 requests within 100 ms come to two
// signals, at 0 and 250 ms.
TEST(AppBadge, TheProgressIsPacedWithTheBadgeAndItsEndAlwaysGoes) {
  using shell::detail::LauncherEntry;
  shell::detail::Pacer<LauncherEntry> pacer{250ms};
  // This is the clock's epoch, so the first request also shows that a new pacer does not take time
  // zero for an earlier signal.
  const BadgePacer::Clock::time_point t0{};
  const AppBadge two{Kind::count, 2};
  EXPECT_EQ(pacer.request(LauncherEntry{two, 0.0}, t0), (LauncherEntry{two, 0.0}));
  for (int i = 1; i < 100; ++i) {
    // Each value replaces the one waiting, from 0.01 up to 0.99; none of them is queued.
    EXPECT_EQ(pacer.request(LauncherEntry{two, i / 100.0}, t0 + i * 1ms), std::nullopt);
  }
  // The download ends within the interval: the hidden bar goes at its end, the badge kept.
  EXPECT_EQ(pacer.request(LauncherEntry{two, std::nullopt}, t0 + 100ms), std::nullopt);
  EXPECT_EQ(pacer.take_due(t0 + 250ms), (LauncherEntry{two, std::nullopt}));
}

TEST(AppBadge, OnlyTheApplicationsWebOriginsMaySetIt) {
  // Hosts are listed without scheme or port, so any port passes, and an IPv6 address keeps its
  // brackets as in a URL.
  const std::vector<std::string> hosts = {"app.brightdock.example", "127.0.0.1", "[::1]"};
  struct Case {
    const char* origin;
    bool allowed;
  };
  const Case cases[] = {
      {"https://app.brightdock.example", true},
      {"http://app.brightdock.example:8080", true},
      {"http://127.0.0.1:18467", true},
      {"http://[::1]:18467", true},
      {"https://evil.example", false},
      // A host that only starts or ends like an allowed one.
      {"https://app.brightdock.example.evil.example", false},
      {"https://xapp.brightdock.example", false},
      {"http://127.0.0.10", false},
      // Another scheme on an allowed host.
      {"ftp://app.brightdock.example", false},
      {"brightdock://localhost", false},
      {"file://", false},
      // An opaque origin, and what is no origin at all.
      {"null", false},
      {"", false},
      {"app.brightdock.example", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    EXPECT_EQ(may_set_badge(c.origin, hosts), c.allowed);
  }
  // An empty list allows no origin; it does not mean "no restriction".
  EXPECT_FALSE(may_set_badge("https://app.brightdock.example", {}));
}

// The message {origin, contents} sets a badge only when its origin is that of the document the
// view has committed at top level, an application origin, and its contents are null or a number.
TEST(AppBadge, AMessageSetsTheBadgeOnlyFromTheTopLevelDocumentsOrigin) {
  using Type = MessageMember::Type;
  const std::vector<std::string> hosts = {"localhost", "127.0.0.1"};
  const auto text = [](const char* value) { return MessageMember{Type::string, 0, value}; };
  const auto number = [](double value) { return MessageMember{Type::number, value, ""}; };
  // Null stands for contents left out and gives the flag. Undefined contents or a missing member
  // are refused, so the sender has to write null itself.
  const MessageMember null{Type::null, 0, ""};
  const char* top = "http://localhost:18467";
  struct Case {
    const char* name;
    MessageMember origin;
    MessageMember contents;
    std::optional<std::string> top;
    std::optional<AppBadge> badge;
  };
  const Case cases[] = {
      {"the top document's count", text("http://localhost:18467"), number(5), top,
       AppBadge{Kind::count, 5}},
      {"the top document's flag", text("http://localhost:18467"), null, top,
       AppBadge{Kind::flag, 0}},
      {"the top document clears", text("http://localhost:18467"), number(0), top, AppBadge{}},
      {"written as the URL parser would not", text("HTTP://LOCALHOST:18467/"), number(5), top,
       AppBadge{Kind::count, 5}},
      {"a frame of the other application host", text("http://127.0.0.1:18467"), number(5), top,
       std::nullopt},
      {"another port of the top host", text("http://localhost:18468"), number(5), top,
       std::nullopt},
      {"another scheme of the top host", text("https://localhost:18467"), number(5), top,
       std::nullopt},
      {"no top document", text("http://localhost:18467"), number(5), std::nullopt, std::nullopt},
      {"a top document of no application host", text("https://evil.example"), number(5),
       std::string("https://evil.example"), std::nullopt},
      {"an opaque origin", text("null"), number(5), std::string("null"), std::nullopt},
      {"an origin that is no string", number(1), number(5), top, std::nullopt},
      {"no origin", MessageMember{}, number(5), top, std::nullopt},
      {"contents as text", text("http://localhost:18467"), text("5"), top, std::nullopt},
      {"contents missing", text("http://localhost:18467"), MessageMember{}, top, std::nullopt},
      {"contents undefined", text("http://localhost:18467"), MessageMember{Type::undefined, 0, ""},
       top, std::nullopt},
      {"contents true", text("http://localhost:18467"), MessageMember{Type::boolean, 1, ""}, top,
       std::nullopt},
      {"contents an object", text("http://localhost:18467"), MessageMember{Type::other, 0, ""}, top,
       std::nullopt},
      {"a negative count", text("http://localhost:18467"), number(-1), top, std::nullopt},
      {"NaN", text("http://localhost:18467"), number(std::nan("")), top, std::nullopt},
      {"a fraction", text("http://localhost:18467"), number(1.5), top, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The view borrows the string held in the case, which outlives the call.
    const std::optional<std::string_view> top_origin =
        c.top ? std::optional<std::string_view>(*c.top) : std::nullopt;
    EXPECT_EQ(badge_from_message(c.origin, c.contents, top_origin, hosts), c.badge);
  }
}

// Dots separate path elements, empty elements are dropped and '-' becomes '_', because a D-Bus
// object path allows neither empty elements nor hyphens.
TEST(AppBadge, TheLauncherEntrysPathComesFromTheIdentifier) {
  EXPECT_EQ(launcher_entry_path("my.velmora.brightdock"), "/my/velmora/brightdock/LauncherEntry");
  EXPECT_EQ(launcher_entry_path("com.example.my-app"), "/com/example/my_app/LauncherEntry");
  EXPECT_EQ(launcher_entry_path(".a..b."), "/a/b/LauncherEntry");
  EXPECT_EQ(launcher_entry_path(""), "/LauncherEntry");
}

// GoogleTest builds a new fixture object for each test, so no pacer state carries over from one to
// the next.
class Pacer : public ::testing::Test {
 protected:
  static AppBadge count(std::uint64_t n) { return {Kind::count, n}; }
  BadgePacer pacer_{250ms};
  BadgePacer::Clock::time_point t0_{};
};

TEST_F(Pacer, SendsTheFirstChangeAtOnceAndTheLastOfABurstAtTheEndOfTheInterval) {
  EXPECT_EQ(pacer_.request(count(1), t0_ + 1s), count(1));
  EXPECT_EQ(pacer_.due(), std::nullopt);
  for (int i = 2; i <= 1000; ++i) {
    EXPECT_EQ(pacer_.request(count(i), t0_ + 1s + i * 100us), std::nullopt);
  }
  // The due time counts from the last signal, 1 s + 250 ms, not from the last request; otherwise a
  // steady burst could put it off forever.
  ASSERT_EQ(pacer_.due(), t0_ + 1250ms);
  // Asking 1 ms early returns nothing and keeps the value waiting for the next call.
  EXPECT_EQ(pacer_.take_due(t0_ + 1249ms), std::nullopt);
  EXPECT_EQ(pacer_.take_due(t0_ + 1250ms), count(1000));
  EXPECT_EQ(pacer_.due(), std::nullopt);
  EXPECT_EQ(pacer_.shown(), count(1000));
  // The next change waits for the interval after that signal.
  EXPECT_EQ(pacer_.request(AppBadge{}, t0_ + 1300ms), std::nullopt);
  EXPECT_EQ(pacer_.due(), t0_ + 1500ms);
  EXPECT_EQ(pacer_.take_due(t0_ + 1510ms), AppBadge{});
}

TEST_F(Pacer, AChangeBackToWhatTheDockShowsSendsNothing) {
  EXPECT_EQ(pacer_.request(count(3), t0_), count(3));
  // The interval is long over, yet nothing goes: a value equal to the one shown is dropped
  // whatever the time.
  EXPECT_EQ(pacer_.request(count(3), t0_ + 1s), std::nullopt);
  EXPECT_EQ(pacer_.due(), std::nullopt);
  // 4 then 3 within the interval: the dock already shows 3.
  EXPECT_EQ(pacer_.request(count(4), t0_ + 2s), count(4));
  // The 5 waits until 2.25 s. Asking for 4 again, which the dock already shows, discards it, so
  // neither value is sent then.
  EXPECT_EQ(pacer_.request(count(5), t0_ + 2s + 10ms), std::nullopt);
  EXPECT_EQ(pacer_.request(count(4), t0_ + 2s + 20ms), std::nullopt);
  EXPECT_EQ(pacer_.due(), std::nullopt);
  EXPECT_EQ(pacer_.take_due(t0_ + 3s), std::nullopt);
}

TEST_F(Pacer, NeverSendsTwiceWithinAnInterval) {
  // A page that asks every 7 ms for 10 s, each time something new.
  std::vector<BadgePacer::Clock::time_point> sent;
  auto now = t0_;
  for (int i = 1; i <= 1430; ++i, now += 7ms) {
    // Plays the timer's part: a waiting value is taken at its due time, before the request made at
    // this later or equal moment, which keeps the times in sent ascending. For example, the value
    // due at 250 ms is taken in the step at 252 ms.
    if (const auto due = pacer_.due(); due && *due <= now) {
      ASSERT_TRUE(pacer_.take_due(*due));
      sent.push_back(*due);
    }
    if (pacer_.request(count(i), now)) sent.push_back(now);
  }
  // The last request, at 10003 ms, falls just after the signal at 10000 ms, so its value is still
  // waiting when the loop ends.
  if (const auto due = pacer_.due()) {
    EXPECT_EQ(pacer_.take_due(*due), count(1430));
    sent.push_back(*due);
  }
  EXPECT_EQ(pacer_.shown(), count(1430));
  for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_GE(sent[i] - sent[i - 1], 250ms);
  // One at the start of each interval of the run, and the trailing one.
  const auto intervals = (now - t0_) / 250ms;
  EXPECT_LE(sent.size(), intervals + 2);
  EXPECT_GE(sent.size(), intervals);
}

}  // namespace
