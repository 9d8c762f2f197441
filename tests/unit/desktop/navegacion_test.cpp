#include "navegacion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "ajustes.hpp"
#include "fakes.hpp"
#include "url/url.hpp"

namespace {

using fakes::Notification;

enum class Decision { allow, cancel };

const char* to_text(Decision d) { return d == Decision::allow ? "allow" : "cancel"; }

// A navigation, as the page writes its URL, and everything the hook must do about it: its answer,
// the exact texts handed to the browser launcher and the notifications asked for, in order.
struct NavigationCase {
  std::string url;
  Decision decision;
  std::vector<std::string> opened;
  std::vector<Notification> shown;
};

const std::string kDefaultTitle = "Velmora BrightDock";

std::string upper_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return text;
}

bool is_domain(std::string_view host) {
  const auto parsed = url::parse("https://" + std::string(host) + "/");
  return parsed && parsed->host && parsed->host->kind == url::HostKind::domain;
}

// The hosts come from the build settings, so that the table holds for every build of the program.
std::vector<NavigationCase> navigation_cases() {
  const std::string app(ajustes::HOSTS_PERMITIDOS[0]);
  const std::string api(ajustes::HOSTS_PERMITIDOS[1]);
  const Decision allow = Decision::allow;
  const Decision cancel = Decision::cancel;

  std::vector<NavigationCase> cases = {
      // 1. Notification requests: cancelled and shown, whatever the host, path or query.
      {"brightdock-notify://show?title=Hola&body=Mundo", cancel, {}, {{"Hola", "Mundo"}}},
      {"brightdock-notify://" + app + "/any/path?title=T", cancel, {}, {{"T", ""}}},
      {"brightdock-notify:opaque?body=B", cancel, {}, {{kDefaultTitle, "B"}}},
      {"BRIGHTDOCK-NOTIFY://SHOW", cancel, {}, {{kDefaultTitle, ""}}},
      {"brightdock-notify://show?title=a#title=b", cancel, {}, {{"a", ""}}},

      // 2. The allowed hosts, on either web scheme; port, user information, path, query and
      // fragment are not looked at.
      {"https://" + app + "/", allow, {}, {}},
      {"https://" + api + "/v1/items?x=1", allow, {}, {}},
      {"http://" + app + "/", allow, {}, {}},
      {"http://" + api + ":80/", allow, {}, {}},
      {"https://" + app + ":8443/a/b?q=1#frag", allow, {}, {}},
      {"https://user:secret@" + app + "/", allow, {}, {}},
      {"https://" + app + "/?brightdock-notify://show", allow, {}, {}},
      {"HTTPS://" + upper_ascii(app) + "/PATH", allow, {}, {}},
      {"https://" + upper_ascii(api) + "/", allow, {}, {}},

      // 3. Hosts under the local host suffix; the bare name has no label before the suffix.
      {"http://x.brightdock.localhost/", allow, {}, {}},
      {"https://a.b.brightdock.localhost:8080/p?q#f", allow, {}, {}},
      {"http://X.BrightDock.LOCALHOST/", allow, {}, {}},
      {"http://brightdock.localhost/", cancel, {"http://brightdock.localhost/"}, {}},
      {"http://xbrightdock.localhost/", cancel, {"http://xbrightdock.localhost/"}, {}},
      {"http://x.brightdock.localhost./", cancel, {"http://x.brightdock.localhost./"}, {}},
      {"http://x.brightdock.localhost.evil.example/",
       cancel,
       {"http://x.brightdock.localhost.evil.example/"},
       {}},

      // 4. Every other web host goes to the browser, as the URL serializes.
      {"https://example.org", cancel, {"https://example.org/"}, {}},
      {"HTTP://Example.ORG:80/a/../b?q#f", cancel, {"http://example.org/b?q#f"}, {}},
      {"https://user:pw@example.org:8443/p", cancel, {"https://user:pw@example.org:8443/p"}, {}},
      {"http://192.0.2.7:8080/", cancel, {"http://192.0.2.7:8080/"}, {}},
      {"http://3232235777/", cancel, {"http://192.168.1.1/"}, {}},
      {"https://[2001:DB8:0:0::1]/x", cancel, {"https://[2001:db8::1]/x"}, {}},
      {"https://bücher.example/ü?ü#ü",
       cancel,
       {"https://xn--bcher-kva.example/%C3%BC?%C3%BC#%C3%BC"},
       {}},

      // 5. The shell's local scheme, any host or path, and every about URL.
      {"brightdock://localhost/", allow, {}, {}},
      {"brightdock://localhost/index.html?x=1#y", allow, {}, {}},
      {"BRIGHTDOCK://other/", allow, {}, {}},
      {"brightdock:opaque", allow, {}, {}},
      {"about:blank", allow, {}, {}},
      {"about:srcdoc", allow, {}, {}},
      {"about:", allow, {}, {}},
      {"ABOUT:BLANK", allow, {}, {}},

      // 6. Every other scheme: cancelled, nothing started, even on an allowed host.
      {"mailto:ana@example.org", cancel, {}, {}},
      {"tel:+34600000000", cancel, {}, {}},
      {"data:text/html,<b>hi</b>", cancel, {}, {}},
      {"file:///etc/passwd", cancel, {}, {}},
      {"file://" + app + "/x", cancel, {}, {}},
      {"blob:https://" + app + "/0d2e", cancel, {}, {}},
      {"javascript:alert(1)", cancel, {}, {}},
      {"ftp://example.org/", cancel, {}, {}},
      {"ws://" + app + "/socket", cancel, {}, {}},
      {"wss://" + api + "/socket", cancel, {}, {}},
      {"view-source:https://" + app + "/", cancel, {}, {}},
      {"brightdock-notifyx://show?title=x", cancel, {}, {}},
      {"brightdockx://localhost/", cancel, {}, {}},
      {"aboutx:blank", cancel, {}, {}},
      {"httpx://" + app + "/", cancel, {}, {}},
  };

  // Names that only differ from the application host as domains do: skipped in a build whose
  // application host is an IP address.
  if (is_domain(app)) {
    const std::vector<NavigationCase> domain_cases = {
        {"https://sub." + app + "/", cancel, {"https://sub." + app + "/"}, {}},
        {"https://" + app + "./x", cancel, {"https://" + app + "./x"}, {}},
        {"https://" + app + ".evil.example/", cancel, {"https://" + app + ".evil.example/"}, {}},
        {"https://evil" + app + "/", cancel, {"https://evil" + app + "/"}, {}},
        {"https://" + app + "@evil.example/", cancel, {"https://" + app + "@evil.example/"}, {}},
    };
    cases.insert(cases.end(), domain_cases.begin(), domain_cases.end());
  }
  return cases;
}

TEST(DecidirNavegacion, AnswersAndSideEffectsFollowTheUrl) {
  for (const NavigationCase& c : navigation_cases()) {
    SCOPED_TRACE(c.url);
    const auto parsed = url::parse(c.url);
    ASSERT_TRUE(parsed) << url::name(parsed.error());
    fakes::RecordingApp app;

    const Decision decision =
        navegacion::decidir_navegacion(*parsed, app.handle) ? Decision::allow : Decision::cancel;

    EXPECT_STREQ(to_text(decision), to_text(c.decision));
    EXPECT_EQ(app.browser->opened, c.opened);
    EXPECT_EQ(app.notifications->shown, c.shown);
  }
}

// The hook keeps nothing between calls: the same handle, asked about every URL twice over, sees
// exactly what separate handles saw, in order, one notification per notification request.
TEST(DecidirNavegacion, CallsDoNotDependOnEarlierOnes) {
  fakes::RecordingApp app;
  std::vector<std::string> expected_opened;
  std::vector<Notification> expected_shown;
  for (int round = 0; round < 2; ++round) {
    for (const NavigationCase& c : navigation_cases()) {
      SCOPED_TRACE(c.url);
      const auto parsed = url::parse(c.url);
      ASSERT_TRUE(parsed);
      EXPECT_EQ(navegacion::decidir_navegacion(*parsed, app.handle), c.decision == Decision::allow);
      expected_opened.insert(expected_opened.end(), c.opened.begin(), c.opened.end());
      expected_shown.insert(expected_shown.end(), c.shown.begin(), c.shown.end());
    }
  }
  EXPECT_EQ(app.browser->opened, expected_opened);
  EXPECT_EQ(app.notifications->shown, expected_shown);
}

// When no browser can be started, the launcher does nothing; the hook does not look at that.
class BrowserThatNeverStarts final : public shell::BrowserLauncher {
 public:
  void open(std::string_view) override {}
};

TEST(DecidirNavegacion, CancelsWebLinksWhenNoBrowserStarts) {
  const shell::AppHandle app(std::make_shared<fakes::RecordingNotifications>(),
                             std::make_shared<BrowserThatNeverStarts>());
  for (const NavigationCase& c : navigation_cases()) {
    if (c.opened.empty()) continue;
    SCOPED_TRACE(c.url);
    const auto parsed = url::parse(c.url);
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(navegacion::decidir_navegacion(*parsed, app));
  }
}

// The documents whose permission requests the user is asked about: the application's web pages,
// not everything the window keeps (the local host suffix, the local origin, about:).
TEST(EsDeLaAplicacion, OnlyTheApplicationsWebPages) {
  const std::string app(ajustes::HOSTS_PERMITIDOS[0]);
  const std::string api(ajustes::HOSTS_PERMITIDOS[1]);
  const struct {
    std::string url;
    bool de_la_aplicacion;
  } cases[] = {
      {"https://" + app + "/", true},
      {"http://" + api + ":8080/v1?x#y", true},
      {"https://user:secret@" + upper_ascii(app) + "/", true},
      {"http://x.brightdock.localhost/", false},
      {"brightdock://localhost/", false},
      {"about:blank", false},
      {"ws://" + app + "/", false},
      {"file://" + app + "/x", false},
      {"blob:https://" + app + "/0d2e", false},
      {"https://" + app + ".evil.example/", false},
      {"https://" + app + "@evil.example/", false},
      {"https://example.org/", false},
  };
  for (const auto& c : cases) {
    const auto parsed = url::parse(c.url);
    ASSERT_TRUE(parsed) << c.url;
    EXPECT_EQ(navegacion::es_de_la_aplicacion(*parsed), c.de_la_aplicacion) << c.url;
  }
}

}  // namespace
