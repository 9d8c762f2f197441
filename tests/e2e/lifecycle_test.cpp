// Copies side by side, and the end of a run: closing the window ends the process with status 0,
// and so do the signals that a desktop session, a service manager or a terminal sends to end a
// program (SIGTERM, SIGINT, SIGHUP), whenever they come, through the same path: notifications
// already asked for still arrive.

#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "harness.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

using Lifecycle = E2eTest;

TEST_F(Lifecycle, TwoCopiesRunSideBySideAndClosingAWindowEndsItsProcessWithStatusZero) {
  auto& one = session().start_client();
  auto& two = session().start_client();

  auto windows = session().wait_for_windows(2);
  ASSERT_EQ(windows.size(), 2u) << "expected a window of each copy";
  EXPECT_TRUE(session().wait_until([&] {
    return session().count_requests("/?bd_client=desktop", "localhost:" + std::to_string(kPort)) ==
           2;
  }));

  // Close the first window as the user does, then the other: each ends its own process only.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("window " + std::to_string(round + 1));
    const auto owner = session().window_pid(windows[0]);
    ASSERT_TRUE(owner);
    ASSERT_TRUE(*owner == one.pid() || *owner == two.pid()) << "window of pid " << *owner;
    auto& closing = *owner == one.pid() ? one : two;
    auto& staying = *owner == one.pid() ? two : one;

    session().x().request_close(windows[0]);
    const auto status = closing.wait_exit();
    ASSERT_TRUE(status) << "the process did not end";
    EXPECT_FALSE(status->signaled) << describe(*status);
    EXPECT_EQ(status->code, 0);

    if (round == 0) {
      EXPECT_TRUE(staying.running()) << "closing one copy's window ended the other";
      windows = session().wait_for_windows(1);
      ASSERT_EQ(windows.size(), 1u);
      EXPECT_EQ(session().window_pid(windows[0]), staying.pid());
    }
  }
  EXPECT_TRUE(session().find_windows().empty());
}

// --- signals

struct ClosingSignal {
  const char* name;
  int number;
};
void PrintTo(const ClosingSignal& signal, std::ostream* out) { *out << signal.name; }

class SignalClosing : public E2eTest, public ::testing::WithParamInterface<ClosingSignal> {};

TEST_P(SignalClosing, ANotificationMadeJustBeforeArrivesAndTheClientEndsWithStatusZero) {
  session().start_notification_server();
  auto& client = session().start_client();
  const auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
  ASSERT_TRUE(page) << "the application page never loaded";
  ASSERT_TRUE(session().run(*page,
                            "new Notification('última', {body: 'antes de la señal'}); "
                            "return true;"));
  // The signal comes 50 ms after the page made the notification (the run's answer took a few of
  // them already): this is the scenario, not a wait for something.
  std::this_thread::sleep_for(50ms);
  ASSERT_EQ(::kill(client.pid(), GetParam().number), 0);

  const auto status = client.wait_exit();
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_FALSE(status->signaled) << describe(*status);
  EXPECT_EQ(status->code, 0);
  const auto calls = session().wait_for_notifications(1, 10s);
  ASSERT_EQ(calls.size(), 1u) << "the notification was lost";
  EXPECT_EQ(calls[0].value("summary", ""), "última");
  EXPECT_EQ(calls[0].value("body", ""), "antes de la señal");
}

// A program started with the signal ignored (nohup's SIGHUP, a shell's SIGINT for a job in the
// background) keeps ignoring it; another closing signal still closes it.
TEST_P(SignalClosing, IgnoredWhenTheClientStartedItStaysIgnored) {
  const int ignored = GetParam().number;
  const int other = ignored == SIGTERM ? SIGINT : SIGTERM;
  auto& client = session().start_client(ClientOptions().ignoring(ignored));
  const auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
  ASSERT_TRUE(page) << "the application page never loaded";

  ASSERT_EQ(::kill(client.pid(), ignored), 0);
  EXPECT_EQ(session().run(*page, "await probe.sleep(500); return true;", 15s), Json(true))
      << "the page went away";
  EXPECT_TRUE(client.running());
  EXPECT_EQ(session().find_windows().size(), 1u);

  ASSERT_EQ(::kill(client.pid(), other), 0);
  const auto status = client.wait_exit();
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_FALSE(status->signaled) << describe(*status);
  EXPECT_EQ(status->code, 0);
}

INSTANTIATE_TEST_SUITE_P(Signal, SignalClosing,
                         ::testing::Values(ClosingSignal{"SIGTERM", SIGTERM},
                                           ClosingSignal{"SIGINT", SIGINT},
                                           ClosingSignal{"SIGHUP", SIGHUP}),
                         ::testing::PrintToStringParamName());

// Whether the program runs in `pid` (past exec) and has a handler for `signal` (SigCgt in
// /proc/PID/status): from then on the signal no longer ends it by itself. (SigBlk says nothing:
// every thread creation blocks all signals for a moment.)
bool takes_signal(pid_t pid, int signal) {
  const fs::path proc = fs::path("/proc") / std::to_string(pid);
  std::error_code error;
  if (fs::read_symlink(proc / "exe", error) != fs::canonical(kProgram, error)) return false;
  std::ifstream status(proc / "status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigCgt:")) {
      return (std::stoull(line.substr(7), nullptr, 16) & (1ULL << (signal - 1))) != 0;
    }
  }
  return false;
}

// Every file under `folder`, recursively.
std::size_t files_under(const fs::path& folder) {
  std::size_t count = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file()) ++count;
  }
  return count;
}

// Where the client is when SIGTERM comes.
enum class Stage {
  kStartUp,            // as soon as the process has taken the signal over, before any window
  kPageLoading,        // the application page's answer has begun and stalls
  kFileChooserOpen,    // a download asks where to save it
  kTwiceInARow,        // the page has loaded; two signals, one right after the other
  kAgainWhileClosing,  // the page has loaded; another signal once the window has gone
  kWithItsWebProcess,  // the page has loaded; its web process gets SIGTERM at the same moment,
                       // as when the whole session ends
};

struct StageCase {
  const char* name;
  Stage stage;
};
void PrintTo(const StageCase& row, std::ostream* out) { *out << row.name; }

class SignalAtEachStage : public E2eTest, public ::testing::WithParamInterface<StageCase> {};

TEST_P(SignalAtEachStage, EndsTheClientWithStatusZeroLeavingNothingBehind) {
  const Stage stage = GetParam().stage;
  const fs::path home = session().root() / "home";
  fs::create_directories(home);
  if (stage == Stage::kPageLoading) {
    // The page's answer promises more than it sends, and the connection stays open.
    loopback::Response stalled;
    stalled.body =
        "<!doctype html><title>" + std::string(kTitle) + "</title>" + std::string(64 * 1024, ' ');
    stalled.hold_after = 32;
    session().serve_response("/", stalled);
  }
  if (stage == Stage::kFileChooserOpen) {
    loopback::Response attachment;
    attachment.content_type = "text/plain; charset=utf-8";
    attachment.body = "informe";
    attachment.headers = {{"Content-Disposition", "attachment; filename=\"informe.txt\""}};
    session().serve_response("/informe", attachment);
  }
  session().start_notification_server();
  keep_orphans_in_view();
  auto& client = session().start_client();
  std::set<pid_t> before_signal;
  const auto terminate = [&] {
    if (before_signal.empty()) before_signal = client.process_ids();
    ASSERT_EQ(::kill(client.pid(), SIGTERM), 0);
  };

  switch (stage) {
    case Stage::kStartUp:
      ASSERT_TRUE(
          session().wait_until([&] { return takes_signal(client.pid(), SIGTERM); }, kPatience, 1ms))
          << "the client never took SIGTERM over";
      terminate();
      break;
    case Stage::kPageLoading:
      ASSERT_TRUE(session().wait_for_request("/?bd_client=desktop"));
      terminate();
      break;
    case Stage::kFileChooserOpen: {
      const auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
      ASSERT_TRUE(page) << "the application page never loaded";
      session().post(*page, "location.href = '/informe';");
      ASSERT_NE(session().wait_for_window("^Guardar descarga$"), 0u) << "no file chooser opened";
      terminate();
      break;
    }
    case Stage::kTwiceInARow:
    case Stage::kAgainWhileClosing: {
      const auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
      ASSERT_TRUE(page) << "the application page never loaded";
      terminate();
      if (stage == Stage::kAgainWhileClosing) {
        session().wait_until([&] { return session().find_windows().empty() || !client.running(); },
                             kPatience, 1ms);
      }
      // A process that has ended but is not reaped yet still takes a signal, harmlessly.
      terminate();
      break;
    }
    case Stage::kWithItsWebProcess: {
      const auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
      ASSERT_TRUE(page) << "the application page never loaded";
      const auto web = client.web_processes();
      ASSERT_FALSE(web.empty()) << "no web process";
      terminate();
      for (const WebProcess& process : web) ::kill(process.pid, SIGTERM);
      break;
    }
  }

  // The engine's processes seen from the signal until the client has ended, and what it left
  // running then, other than those it had before: a closing program starts none (each would
  // slow the session's end and the program's next start). At start-up the engine may still be
  // starting its first ones when the signal comes, which is no fault.
  std::map<pid_t, std::string> started_after;
  const auto note_new_processes = [&] {
    if (stage == Stage::kStartUp) return;
    for (const auto& [pid, command] : engine_processes_left()) {
      if (!before_signal.contains(pid)) started_after.emplace(pid, command);
    }
  };
  session().wait_until(
      [&] {
        note_new_processes();
        return !client.running();
      },
      kPatience, 1ms);
  const auto status = client.wait_exit();
  note_new_processes();
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_FALSE(status->signaled) << describe(*status);
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(session().find_windows().empty());
  EXPECT_EQ(files_under(home), 0u) << "the client left files in its home folder";
  std::string listed;
  for (const auto& [pid, command] : started_after) listed += " " + command;
  EXPECT_TRUE(started_after.empty()) << "the client started after the signal:" << listed;
}

INSTANTIATE_TEST_SUITE_P(Stage, SignalAtEachStage,
                         ::testing::Values(StageCase{"StartUp", Stage::kStartUp},
                                           StageCase{"PageLoading", Stage::kPageLoading},
                                           StageCase{"FileChooserOpen", Stage::kFileChooserOpen},
                                           StageCase{"TwiceInARow", Stage::kTwiceInARow},
                                           StageCase{"AgainWhileClosing",
                                                     Stage::kAgainWhileClosing},
                                           StageCase{"WithItsWebProcess",
                                                     Stage::kWithItsWebProcess}),
                         ::testing::PrintToStringParamName());

}  // namespace
}  // namespace e2e
