// The command channel seen from the documents of the real program. A call is judged by the origin
// of the document that made it: the remote application's documents, top frame or frame of either
// allowed host, are refused every command with one text; documents of the local origin in the
// main window get the default sets of the shell's command groups and nothing more. No frame, forged
// message or navigation during a call gets a remote document a local document's answer.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "local_app.hpp"

namespace e2e {
namespace {

std::string refusal(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

// A call of every group the shell knows (queries, changes, commands the local origin is granted
// and ones it is not), of the notification service, and keys that name nothing.
const std::vector<Call> kCallsOfEveryKind = {
    {"window:title"},
    {"window:inner_size"},
    {"window:is_visible"},
    {"window:internal_toggle_maximize"},
    {"window:set_title", {{"title", "cambiado"}}},
    {"window:close"},
    {"app:name"},
    {"app:version"},
    {"app:identifier"},
    {"app:show"},
    {"path:join", {{"paths", {"a", "b"}}}},
    {"path:resolve_directory", {{"directory", "home"}}},
    {"event:listen", {{"event", "e2e"}}},
    {"event:emit", {{"event", "e2e"}, {"payload", 1}}},
    {"image:new", {{"width", 1}, {"height", 1}, {"rgba", {0, 0, 0, 255}}}},
    {"image:size", {{"id", 1}}},
    {"webview:webview_size"},
    {"webview:get_all_webviews"},
    {"resources:close", {{"id", 1}}},
    {"menu:new"},
    {"tray:new"},
    {"notification:notify", {{"title", "t"}, {"body", "b"}}},
    {"notification:is_permission_granted"},
    {"nope"},
    {"window:nope"},
    {""},
    {"WINDOW:TITLE"},
    {"window:title "},
};

// Code for a probe document: makes the calls one after the other and returns their outcomes.
std::string calls_code(const std::vector<Call>& calls) {
  return "const calls = " + calls_json(calls) + R"js(;
    const outcomes = [];
    for (const [key, args] of calls) {
      try {
        const value = await window.__BRIGHTDOCK_INVOKE__(key, args);
        outcomes.push({key: key, ok: true, value: value === undefined ? null : value});
      } catch (e) {
        outcomes.push({key: key, ok: false, error: e.message, isError: e instanceof Error});
      }
    }
    return outcomes;)js";
}

// Each call was refused with the text that names its key, as an Error.
void expect_all_refused(const std::vector<Call>& calls, const Json& outcomes) {
  ASSERT_TRUE(outcomes.is_array() && outcomes.size() == calls.size()) << outcomes.dump();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE("key '" + calls[i].key + "'");
    const Json& outcome = outcomes[i];
    EXPECT_EQ(outcome.value("ok", true), false) << outcome.dump();
    EXPECT_EQ(outcome.value("error", ""), refusal(calls[i].key));
    EXPECT_EQ(outcome.value("isError", false), true) << outcome.dump();
  }
}

class CommandChannel : public E2eTest {
 protected:
  // Starts the local-app build and waits for the remote application's page in its window.
  Doc open_page() {
    client_ = &session().start_client(ClientOptions().program(kLocalAppProgram));
    const auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
    if (!page) {
      ADD_FAILURE() << "the application page never loaded";
      return {};
    }
    return *page;
  }

  Session::Client* client_ = nullptr;

  // The window is still there, titled as it was.
  void expect_window_untouched() {
    EXPECT_EQ(session().find_windows().size(), 1u) << "the window lost its title or closed";
  }

  // Sends the window from `page` to the local page with `query`, and returns the report that it
  // delivers by navigating to `path` on the server.
  std::optional<Json> through_local_page(const Doc& page,
                                         std::vector<std::pair<std::string, std::string>> query,
                                         const std::string& path) {
    query.emplace_back("vuelta", server_address(path));
    const std::size_t requests = session().request_mark();
    session().post(page, "location.href = " + js_text(local_page(query)) + ";");
    auto report = wait_for_local_report(session(), path, requests);
    if (!report) ADD_FAILURE() << "the local page never reported to " << path;
    return report;
  }
};

// --- remote documents: every call refused, whatever the key and whichever frame

enum class RemoteDoc { kTopFrame, kSameOriginFrame, kApiHostFrame };

void PrintTo(RemoteDoc doc, std::ostream* out) {
  *out << (doc == RemoteDoc::kTopFrame          ? "TopFrame"
           : doc == RemoteDoc::kSameOriginFrame ? "SameOriginFrame"
                                                : "ApiHostFrame");
}

class RemoteDocuments : public CommandChannel, public ::testing::WithParamInterface<RemoteDoc> {};

TEST_P(RemoteDocuments, AreRefusedEveryCommandWithTheTextNamingTheKey) {
  session().start_notification_server();
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  std::optional<Doc> caller = page;
  if (GetParam() == RemoteDoc::kSameOriginFrame) {
    // Every probe page embeds a frame of its own origin.
    caller = session().wait_for_doc([](const Doc& d) { return !d.top(); });
  } else if (GetParam() == RemoteDoc::kApiHostFrame) {
    const std::string src = server_address("/marco?api", "127.0.0.1");
    const std::size_t mark = session().report_mark();
    session().post(page, "await probe.newFrame(" + js_text(src) + ");");
    caller =
        session().wait_for_doc([&](const Doc& d) { return !d.top() && d.href() == src; }, mark);
  }
  ASSERT_TRUE(caller) << "the calling frame never loaded";

  const auto outcomes = session().run(*caller, calls_code(kCallsOfEveryKind));
  ASSERT_TRUE(outcomes);
  expect_all_refused(kCallsOfEveryKind, *outcomes);

  // Nothing that was asked happened.
  expect_window_untouched();
  EXPECT_TRUE(session().notifications().empty());
}

INSTANTIATE_TEST_SUITE_P(Frames, RemoteDocuments,
                         ::testing::Values(RemoteDoc::kTopFrame, RemoteDoc::kSameOriginFrame,
                                           RemoteDoc::kApiHostFrame),
                         ::testing::PrintToStringParamName());

// --- calls far over the bounds: refused in the document's own process

// The resident memory of a process that is its own, in KiB: anonymous and file pages, not the
// shared memory the web process paints the page into (4 MiB a frame at 1280 x 832, mapped into
// the client and let go as drawing goes, whatever the page does). 0 when it cannot be read.
long own_resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  long kib = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("RssAnon:") || line.starts_with("RssFile:")) {
      kib += std::stol(line.substr(line.find(':') + 1));
    }
  }
  return kib;
}

using OversizedCalls = CommandChannel;

TEST_F(OversizedCalls, OfARemoteDocumentAreRefusedWithoutStallingOrGrowingTheClient) {
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  const auto windows = session().wait_for_windows(1);
  ASSERT_EQ(windows.size(), 1u);
  // One small call first, so that what the first call of a document costs is not counted.
  ASSERT_TRUE(session().run(page, calls_code({{"app:version"}})));

  const pid_t client = client_->pid();
  const long before = own_resident_kib(client);
  ASSERT_GT(before, 0);
  const std::size_t reports = session().report_mark();
  session().post(page, R"js(
    const huge = 'k'.repeat(10 << 20);
    const outcomes = [];
    for (const [key, args] of [[huge, {}], ['app:version', {a: huge}], [huge, [huge]]]) {
      try {
        await window.__BRIGHTDOCK_INVOKE__(key, args);
        outcomes.push('answered');
      } catch (e) {
        outcomes.push(e.message.slice(0, 1000));
      }
    }
    probe.send({event: 'oversized-done', outcomes: outcomes});)js");

  // Until the page has its answers: the window answers every ping, and the client's memory is
  // looked at each time.
  auto slowest_ping = std::chrono::milliseconds(0);
  long most = before;
  std::optional<Json> done;
  session().wait_until(
      [&] {
        slowest_ping = std::max(slowest_ping, session().x().ping(windows[0], 5s).value_or(5s));
        most = std::max(most, own_resident_kib(client));
        const auto& all = session().server().reports();
        for (std::size_t i = reports; i < all.size(); ++i) {
          if (all[i].value("event", "") == "oversized-done") done = all[i];
        }
        return done.has_value();
      },
      kPatience, 50ms);
  ASSERT_TRUE(done) << "the page never had its answers";
  const std::string long_key =
      "Command " + std::string(256, 'k') + "\u2026 refused: its name is longer than 256 bytes";
  EXPECT_EQ((*done)["outcomes"], Json::array({long_key, refusal("app:version"), long_key}));
  EXPECT_LT(slowest_ping, 250ms) << "the window stopped answering for a while";
  EXPECT_LE(most - before, 5 * 1024) << "KiB the client grew by (from " << before << " KiB)";
  expect_window_untouched();
  EXPECT_TRUE(client_->running());
}

// --- documents of the local origin

using LocalDocument = CommandChannel;

TEST_F(LocalDocument, GetsTheDefaultSetsOfTheShellsGroupsAndNothingMore) {
  session().start_notification_server();
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());

  struct Expected {
    Call call;
    Json value;  // null: refused
  };
  const std::vector<Expected> table = {
      {{"window:title"}, "Velmora BrightDock"},
      {{"app:name"}, "BrightDock"},
      {{"app:version"}, "1.1.0"},
      {{"app:identifier"}, "my.velmora.brightdock"},
      {{"path:join", {{"paths", {"a", "b"}}}}, "a/b"},
      {{"webview:get_all_webviews"}, Json::array({{{"label", "main"}, {"windowLabel", "main"}}})},
      // What changes a window is not in the default sets, nor is anything of the notification
      // service; keys are taken as sent.
      {{"window:set_title", {{"title", "cambiado"}}}, nullptr},
      {{"window:close"}, nullptr},
      {{"window:set_size", {{"width", 100}, {"height", 100}}}, nullptr},
      {{"app:hide"}, nullptr},
      {{"notification:notify", {{"title", "t"}, {"body", "b"}}}, nullptr},
      {{"notification:request_permission"}, nullptr},
      {{"WINDOW:TITLE"}, nullptr},
      {{"nope"}, nullptr},
  };
  std::vector<Call> calls;
  for (const Expected& row : table) calls.push_back(row.call);

  const auto report = through_local_page(page, {{"llamadas", calls_json(calls)}}, "/informe-local");
  ASSERT_TRUE(report);
  const Json& results = (*report)["resultados"];
  ASSERT_TRUE(results.is_array() && results.size() == table.size()) << report->dump();
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE("key '" + table[i].call.key + "'");
    const Json& outcome = results[i];
    if (table[i].value.is_null()) {
      EXPECT_EQ(outcome.value("ok", true), false) << outcome.dump();
      EXPECT_EQ(outcome.value("error", ""), refusal(table[i].call.key));
      EXPECT_EQ(outcome.value("isError", false), true) << outcome.dump();
    } else {
      EXPECT_EQ(outcome.value("ok", false), true) << outcome.dump();
      EXPECT_EQ(outcome["value"], table[i].value);
    }
  }

  expect_window_untouched();
  EXPECT_TRUE(session().notifications().empty());
}

// Arguments that JSON has no form for reject their call with an Error; every call is answered, so
// the page's report, made once all have settled, comes.
TEST_F(LocalDocument, ArgumentsThatCannotBeReadRejectTheCallAndLeaveNoPromisePending) {
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  const Json odd =
      Json::array({Json::array({"path:join", "ciclo"}), Json::array({"path:join", "bigint"}),
                   Json::array({"path:join", "simbolo"})});
  const auto report = through_local_page(
      page, {{"llamadas", calls_json({{"app:name"}})}, {"raros", odd.dump()}}, "/informe-local");
  ASSERT_TRUE(report);
  const Json& results = (*report)["resultados"];
  ASSERT_TRUE(results.is_array() && results.size() == 1 + odd.size()) << report->dump();
  EXPECT_EQ(results[0].value("value", ""), "BrightDock") << results[0].dump();
  for (std::size_t i = 1; i < results.size(); ++i) {
    SCOPED_TRACE(odd[i - 1].dump());
    EXPECT_EQ(results[i].value("ok", true), false) << results[i].dump();
    EXPECT_EQ(results[i].value("isError", false), true) << results[i].dump();
  }
  // The page can send an object that holds itself; the shell cannot read it as JSON, and says so
  // rather than running the command with other arguments.
  EXPECT_EQ(results[1].value("error", ""), "the arguments of path:join cannot be read");
  expect_window_untouched();
}

TEST_F(LocalDocument, InAFrameOfARemotePageLendsThePageNoGrant) {
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());

  // The frame makes one call of its own and then watches its window for two seconds for any other
  // reply. The page calls for itself, and posts calls into the frame: the frame's channel takes
  // only its own window's messages, and any call it did forward would be answered into the frame.
  const std::string frame = local_page(
      {{"llamadas", calls_json({{"window:title"}})}, {"espera", "2000"}, {"vuelta", "parent"}});
  const auto result = session().run(page, "const src = " + js_text(frame) + R"js(;
    const report = new Promise(function (resolve) {
      window.addEventListener('message', function (event) {
        if (event.data && event.data.informeLocal) { resolve(event.data.informeLocal); }
      });
      setTimeout(function () { resolve(null); }, 30000);
    });
    document.querySelectorAll('iframe').forEach(function (f) { f.remove(); });
    const frame = document.createElement('iframe');
    frame.addEventListener('load', function () {
      ['inyectada-1', 'inyectada-2'].forEach(function (id) {
        frame.contentWindow.postMessage(
            { __brightdockInvoke: { id: id, key: 'window:title', args: {} } }, '*');
      });
      frame.contentWindow.postMessage({ __brightdockInvoke: {
          id: 'inyectada-3', key: 'app:identifier', args: {}, origin: 'brightdock://localhost' } },
          '*');
    }, { once: true });
    frame.src = src;
    document.body.appendChild(frame);

    let own;
    try {
      own = { ok: true, value: await window.__BRIGHTDOCK_INVOKE__('window:title', {}) };
    } catch (e) {
      own = { ok: false, error: e.message };
    }
    return { own: own, frame: await report };)js");
  ASSERT_TRUE(result);

  EXPECT_EQ((*result)["own"], (Json{{"ok", false}, {"error", refusal("window:title")}}));
  const Json& report = (*result)["frame"];
  ASSERT_TRUE(report.is_object()) << "the local frame never reported: " << result->dump();
  EXPECT_EQ(
      report["resultados"],
      Json::array({{{"key", "window:title"}, {"ok", true}, {"value", "Velmora BrightDock"}}}));
  // One reply, to the frame's own call: the page's messages got no answer at all.
  ASSERT_EQ(report["respuestas"].size(), 1u) << report["respuestas"].dump();
  EXPECT_EQ(report["respuestas"][0]["id"], Json(1));
}

TEST_F(LocalDocument, HearsTheEventsItListensFor) {
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  const auto report = through_local_page(
      page,
      {{"llamadas", calls_json({{"event:listen", {{"event", "aviso"}}},
                                {"event:emit", {{"event", "aviso"}, {"payload", {{"n", 1}}}}}})},
       {"oir", "aviso"},
       {"espera", "500"}},
      "/informe-eventos");
  ASSERT_TRUE(report);
  const Json& results = (*report)["resultados"];
  ASSERT_EQ(results.size(), 2u) << results.dump();
  EXPECT_EQ(results[1]["value"], Json(1)) << "one listener was told";
  EXPECT_EQ((*report)["eventos"],
            Json::array({{{"id", results[0]["value"]}, {"payload", {{"n", 1}}}}}));
}

TEST_F(LocalDocument, InAFrameOfARemotePageHearsItsEventsAndThePageDoesNot) {
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  // The frame listens for an event and emits it, with a payload; the page around it listens for
  // the same event, which it could not have listened for itself.
  const std::string frame = local_page(
      {{"llamadas", calls_json({{"event:listen", {{"event", "aviso"}}},
                                {"event:emit", {{"event", "aviso"}, {"payload", "del marco"}}}})},
       {"oir", "aviso"},
       {"espera", "1000"},
       {"vuelta", "parent"}});
  const auto result = session().run(page, "const src = " + js_text(frame) + R"js(;
    const heard = [];
    window.addEventListener('brightdock:aviso', function (event) { heard.push(event.detail); });
    const report = new Promise(function (resolve) {
      window.addEventListener('message', function (event) {
        if (event.data && event.data.informeLocal) { resolve(event.data.informeLocal); }
      });
      setTimeout(function () { resolve(null); }, 30000);
    });
    await probe.newFrame(src);
    return { heard: heard, frame: await report };)js");
  ASSERT_TRUE(result);
  ASSERT_TRUE((*result)["frame"].is_object()) << "the local frame never reported";
  const Json& results = (*result)["frame"]["resultados"];
  ASSERT_EQ(results.size(), 2u) << result->dump();
  EXPECT_EQ(results[1]["value"], Json(1)) << "one listener was told";
  EXPECT_EQ((*result)["frame"]["eventos"],
            Json::array({{{"id", results[0]["value"]}, {"payload", "del marco"}}}))
      << "the frame did not hear its own event";
  EXPECT_EQ((*result)["heard"], Json::array()) << "the remote page heard the frame's event";
}

// --- messages that pose as calls

TEST_F(CommandChannel, AForgedCallMessageIsJudgedByTheOriginOfItsSender) {
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  // The page posts the channel's own message to itself, once plainly and once claiming the local
  // origin in every field it can; it listens for the replies the channel posts back.
  const auto replies = session().run(page, R"js(
    const replies = [];
    window.addEventListener('message', function (event) {
      const data = event.data;
      if (data && typeof data === 'object' && data.__brightdockReply) {
        replies.push(data.__brightdockReply);
      }
    });
    const local = 'brightdock://localhost';
    window.postMessage({ __brightdockInvoke: { id: 'forjada', key: 'window:title', args: {} } }, '*');
    window.postMessage({ origin: local, __brightdockInvoke: {
        id: 'con-origen', key: 'app:identifier', args: { origin: local }, origin: local } }, '*');
    for (let i = 0; i < 200 && replies.length < 2; ++i) { await probe.sleep(50); }
    await probe.sleep(500);
    return replies;)js");
  ASSERT_TRUE(replies);
  EXPECT_EQ(
      *replies,
      (Json::array({{{"id", "forjada"}, {"ok", false}, {"error", refusal("window:title")}},
                    {{"id", "con-origen"}, {"ok", false}, {"error", refusal("app:identifier")}}})));
}

// A remote document of this build gets no world of the shell's: its calls are refused in its own
// world with the shell's texts, and a call message posted to its window is answered once, through
// the page's own window.postMessage, which the isolated world's reply would not pass through.
TEST_F(CommandChannel, ARemoteDocumentIsAnsweredByItsOwnWorldAlone) {
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  const auto result = session().run(page, R"js(
    const replies = [];
    const throughPage = [];
    window.addEventListener('message', function (event) {
      const data = event.data;
      if (data && typeof data === 'object' && data.__brightdockReply) {
        replies.push(data.__brightdockReply.id);
      }
    });
    const post = window.postMessage;
    window.postMessage = function (message) {
      if (message && typeof message === 'object' && message.__brightdockReply) {
        throughPage.push(message.__brightdockReply.id);
      }
      return post.apply(window, arguments);
    };
    post.call(window, { __brightdockInvoke: { id: 'forjada', key: 'app:version', args: {} } }, '*');
    // Two rounds of the window's own messages: every reply to the call message was posted
    // while it was delivered, before the second round's.
    for (const mark of ['uno', 'dos']) {
      await new Promise(function (resolve) {
        window.addEventListener('message', function seen(event) {
          if (event.data === mark) {
            window.removeEventListener('message', seen);
            resolve();
          }
        });
        post.call(window, mark, '*');
      });
    }
    window.postMessage = post;
    let refused = null;
    try {
      await window.__BRIGHTDOCK_INVOKE__('app:version');
    } catch (e) {
      refused = e.message;
    }
    return { replies: replies, throughPage: throughPage, refused: refused };)js");
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["replies"], Json::array({"forjada"})) << "answered by more than one world";
  EXPECT_EQ((*result)["throughPage"], Json::array({"forjada"}))
      << "not answered by the page's own world";
  EXPECT_EQ((*result)["refused"], refusal("app:version"));
}

// A frame that posts to its parent what the isolated world posts to its own window: a reply to
// each id a call may have, and an event; then its origin, once those are delivered.
constexpr const char* kForgingFrame = R"html(<!doctype html>
<script>
for (var id = 0; id <= 3; id++) {
  parent.postMessage({ __brightdockReply: { id: id, ok: true, value: 'forjada' } }, '*');
}
parent.postMessage({ __brightdockEvent: { event: 'aviso', id: 1, payload: 'forjado' } }, '*');
parent.postMessage({ forjador: location.origin }, '*');
</script>
)html";

// The remote page is a document the isolated world does not serve: a frame of its origin and one
// of the other host forge its replies and events while it has a call under way; the call settles
// with the page world's own refusal, and no event reaches the page.
TEST_F(CommandChannel, ARemoteDocumentTakesNoReplyOrEventFromItsFrames) {
  session().serve_page("/forjador", kForgingFrame);
  const Doc page = open_page();
  ASSERT_FALSE(page.id.empty());
  const auto result = session().run(
      page, "const sources = " +
                Json::array({server_address("/forjador"), server_address("/forjador", "127.0.0.1")})
                    .dump() +
                R"js(;
    const heard = [];
    window.addEventListener('brightdock:aviso', function (event) { heard.push(event.detail); });
    const forgers = [];
    const forged = new Promise(function (resolve) {
      window.addEventListener('message', function (event) {
        if (event.data && event.data.forjador) {
          forgers.push(event.data.forjador);
          if (forgers.length === sources.length) { resolve(); }
        }
      });
    });
    const call = window.__BRIGHTDOCK_INVOKE__('app:version').then(
        function (value) { return { value: value }; },
        function (error) { return { error: error.message }; });
    for (const src of sources) {
      const frame = document.createElement('iframe');
      frame.src = src;
      document.body.appendChild(frame);
    }
    await forged;
    return { outcome: await call, heard: heard, forgers: forgers.sort() };)js");
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["forgers"], Json::array({"http://127.0.0.1:" + std::to_string(kPort),
                                               "http://localhost:" + std::to_string(kPort)}));
  EXPECT_EQ((*result)["outcome"], (Json{{"error", refusal("app:version")}}));
  EXPECT_EQ((*result)["heard"], Json::array()) << "a frame's event reached the page";
}

// --- navigations while calls are in flight

// A remote page that reports every command reply its window sees, from its first script on, and
// goes on to ?luego= after 1.5 s. Reports go by beacon, which outlives the page.
constexpr const char* kListeningPage = R"html(<!doctype html>
<html>
<head>
<meta charset="utf-8">
<script>
(function () {
  'use strict';
  function send(report) {
    report.href = location.href;
    navigator.sendBeacon('/report', JSON.stringify(report));
  }
  window.addEventListener('message', function (event) {
    var data = event.data;
    if (data && typeof data === 'object' && data.__brightdockReply) {
      send({ event: 'reply-seen', reply: data.__brightdockReply });
    }
  });
  send({ event: 'listening' });
  setTimeout(function () {
    location.replace(new URLSearchParams(location.search).get('luego'));
  }, 1500);
})();
</script>
</head>
<body></body>
</html>
)html";

using NavigationDuringCalls = CommandChannel;

TEST_F(NavigationDuringCalls, ALocalAnswerNeverReachesTheRemoteDocumentThatFollows) {
  session().serve_page("/escucha", kListeningPage);
  std::optional<Doc> page = open_page();
  ASSERT_FALSE(page->id.empty());
  const std::size_t reports = session().report_mark();

  // The local page starts its calls and navigates to the listening page, or the other way round,
  // and goes on calling until it is gone; the listening page then sends the window back to a probe
  // page for the next round.
  constexpr int kRounds = 6;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string back = "/?ronda=" + std::to_string(round);
    const std::string listening = server_address("/escucha?luego=" + uri_escape(back));
    const std::size_t mark = session().report_mark();
    session().post(
        *page,
        "location.href = " +
            js_text(local_page({{"llamadas", calls_json({{"window:title"}, {"app:identifier"}})},
                                {"huir", listening},
                                {"primero", round % 2 == 0 ? "llamar" : "huir"}})) +
            ";");
    ASSERT_TRUE(session().server().wait_for_report(
        [](const Json& r) { return r.value("event", "") == "listening"; }, kPatience, mark))
        << "the listening page never loaded";
    page = session().wait_for_doc([&](const Doc& d) { return d.top() && d.href().ends_with(back); },
                                  mark);
    ASSERT_TRUE(page) << "the window never came back from the listening page";
  }

  for (std::size_t i = reports; i < session().server().reports().size(); ++i) {
    const Json& report = session().server().reports()[i];
    EXPECT_NE(report.value("event", ""), "reply-seen") << report.dump();
  }
}

TEST_F(NavigationDuringCalls, ARemoteCallInFlightIsNeitherAllowedNorAnsweredInTheLocalDocument) {
  std::optional<Doc> page = open_page();
  ASSERT_FALSE(page->id.empty());

  // The remote page starts calls and navigates to the local page, or the other way round, and goes
  // on calling until it is gone. Its calls include event:listen, which takes the next id of the
  // shell's when it runs: the local page's own event:listen of each round shows whether any of
  // them ran. The local page also watches its window for replies that are not its own.
  constexpr int kRounds = 6;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string path = "/informe-" + std::to_string(round);
    const std::string local =
        local_page({{"llamadas", calls_json({{"event:listen", {{"event", "local"}}}})},
                    {"espera", "1000"},
                    {"vuelta", server_address(path)}});
    const std::string go = "location.href = " + js_text(local) + ";";
    const std::string calls = R"js(
      let going = true;
      window.addEventListener('pagehide', function () { going = false; });
      const burst = function () {
        window.__BRIGHTDOCK_INVOKE__('event:listen', { event: 'remota' }).catch(function () {});
        window.__BRIGHTDOCK_INVOKE__('window:title', {}).catch(function () {});
        if (going) { setTimeout(burst, 0); }
      };
    )js";
    session().post(*page, calls + (round % 2 == 0 ? "burst(); " + go : go + " burst();"));

    const auto report = wait_for_local_report(session(), path, 0);
    ASSERT_TRUE(report) << "the local page never reported";
    const Json own = {{"key", "event:listen"}, {"ok", true}, {"value", round + 1}};
    EXPECT_EQ((*report)["resultados"], Json::array({own})) << "a remote call ran";
    EXPECT_EQ((*report)["respuestas"],
              Json::array({{{"id", 1}, {"ok", true}, {"value", round + 1}}}));

    page = session().wait_for_doc(
        [&](const Doc& d) { return d.top() && d.href().find(path + "?") != std::string::npos; });
    ASSERT_TRUE(page) << "the report page never loaded";
  }
}

}  // namespace
}  // namespace e2e
