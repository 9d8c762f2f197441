#pragma once

// The end-to-end harness: everything a test needs around the real brightdock-desktop, started
// by the test and stopped with it, so that nothing is left behind.
//
// - an Xvfb of its own (1920x1080x24, display number chosen with -displayfd) and a session bus of
//   its own (a private dbus-daemon that activates nothing);
// - the loopback server on kPort and kOtherPort as the remote application: every page it serves
//   carries the probe script, which reports to the server and takes commands from the test; on
//   request (serve_https) also HTTPS on kTlsPort with a self-signed certificate made for the
//   session;
// - a recording default browser: XDG settings that make brightdock-e2e-recorder the handler of
//   http, https, mailto and tel links, and of folders and text files, logging every launch;
// - clients: the program in its own process group, with its own temporary XDG_DATA_HOME; what
//   runs under it (its web processes, their sandbox), its CPU time, and keys typed at its window.
//
// Waiting is always for a condition with a bounded timeout, while the server keeps answering.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "loopback_server/loopback_server.hpp"

namespace e2e {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// The port of the test builds' URL_APP, a second one the same server answers on, and the port
// of the https build's URL_APP (served once Session::serve_https() is called).
inline constexpr std::uint16_t kPort = BRIGHTDOCK_E2E_PORT;
inline constexpr std::uint16_t kOtherPort = kPort + 1;
inline constexpr std::uint16_t kTlsPort = kPort + 2;

// What a test waits for things that should happen: generous, for a loaded 2-core machine.
inline constexpr std::chrono::milliseconds kPatience = 60s;

// Where a session's clients open their windows: an X server (Xvfb), or a Wayland compositor with
// an X server beside it that the clients are not told about. The compositor is weston: with its
// headless backend, or, for the tests that type, in a window of the session's X server (its x11
// backend), which gives it that server's keyboard to pass on to the window it has focused.
enum class DisplayServer { x11, wayland, wayland_with_keyboard };

inline constexpr const char* kTitle = "Velmora BrightDock";

// What every client finds in its environment for the identity record.
inline constexpr const char* kComputerName = "EQUIPO-PRUEBAS";
inline constexpr const char* kUserName = "usuaria";

// The test builds of the program (they differ from the product in build settings only): the
// usual one, on http://localhost:kPort/, and one on https://localhost:kTlsPort/.
inline const std::filesystem::path kProgram = BRIGHTDOCK_E2E_PROGRAM;
inline const std::filesystem::path kTlsProgram = BRIGHTDOCK_E2E_TLS;

struct ExitStatus {
  bool signaled = false;
  int code = 0;    // exit status, when not signaled
  int signal = 0;  // the signal, when signaled
};
std::string describe(const ExitStatus& status);

// A child process in a process group of its own, which dies with the test process.
class Process {
 public:
  struct Options {
    std::vector<std::string> argv;
    std::vector<std::string> environment;  // NAME=value
    std::filesystem::path directory;
    std::filesystem::path out;  // standard output and error go to these files
    std::filesystem::path err;
    std::map<int, int> fds;  // descriptor in the child -> descriptor of ours that it copies
    // Folders the child sees read-only, whoever it runs as: it runs in a mount namespace of its
    // own, where each is bound read-only onto itself. Nobody else sees the change.
    std::vector<std::filesystem::path> read_only;
    // Signals the child starts with ignored, as nohup starts a program with SIGHUP.
    std::vector<int> ignored_signals;
  };
  explicit Process(const Options& options);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  [[nodiscard]] pid_t pid() const noexcept { return pid_; }
  // Reaps the process if it has ended.
  [[nodiscard]] std::optional<ExitStatus> poll();
  // Kills the whole process group and reaps the leader.
  void kill_group();
  // Asks the process group to end (SIGTERM), and kills it if it has not within `grace`.
  void terminate(std::chrono::milliseconds grace);

 private:
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
};

// What a tool printed and how it ended.
struct ToolResult {
  int status = -1;
  std::string out;
};

// A document that runs the probe, as its first report described it.
struct Doc {
  std::string id;
  Json load;  // href, top, desktop (typeof the identity record), record, permission, cookie
  [[nodiscard]] std::string href() const { return load.value("href", ""); }
  [[nodiscard]] bool top() const { return load.value("top", false); }
};

// A web process of a client, as /proc shows it.
struct WebProcess {
  pid_t pid = 0;
  pid_t parent = 0;
  std::string parent_command;   // the parent's command name (comm), e.g. "bwrap"
  std::string mount_namespace;  // the link /proc/PID/ns/mnt, e.g. "mnt:[4026532281]"
};
std::ostream& operator<<(std::ostream& out, const WebProcess& process);

// From now on this test's process takes in the processes its descendants leave running when they
// end (a subreaper), so that what outlives the client stays in view: see engine_processes_left().
void keep_orphans_in_view();
// The processes below this test's process that are alive now and are a web engine's own (its web
// and network processes, bubblewrap, the bus proxy), with their command names.
[[nodiscard]] std::map<pid_t, std::string> engine_processes_left();

struct Geometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Geometry&, const Geometry&) = default;
};
std::ostream& operator<<(std::ostream& out, const Geometry& geometry);

class XConnection;

// How a client starts, e.g. ClientOptions().with("GDK_SCALE", "2").
class ClientOptions {
 public:
  // Adds a variable to the client's environment, or replaces it.
  ClientOptions& with(std::string name, std::string value) {
    environment_.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  // Leaves a variable out of the client's environment, e.g. one the harness sets.
  ClientOptions& without(std::string name) {
    environment_.emplace_back(std::move(name), std::nullopt);
    return *this;
  }
  // Runs the client where `folder` is read-only, for root as well: see Process::Options.
  ClientOptions& read_only(std::filesystem::path folder) {
    read_only_.push_back(std::move(folder));
    return *this;
  }
  // Starts the client with `signal` ignored: see Process::Options.
  ClientOptions& ignoring(int signal) {
    ignored_signals_.push_back(signal);
    return *this;
  }
  ClientOptions& program(std::filesystem::path program) {
    program_ = std::move(program);
    return *this;
  }
  // Reused to see what an earlier run left there; by default a new, empty folder.
  ClientOptions& data_home(std::filesystem::path folder) {
    data_home_ = std::move(folder);
    return *this;
  }

 private:
  friend class Session;
  std::filesystem::path program_ = kProgram;
  std::optional<std::filesystem::path> data_home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> environment_;
  std::vector<std::filesystem::path> read_only_;
  std::vector<int> ignored_signals_;
};

class Session {
 public:
  explicit Session(DisplayServer display_server = DisplayServer::x11);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  class Client {
   public:
    [[nodiscard]] const std::filesystem::path& data_home() const { return data_home_; }
    [[nodiscard]] pid_t pid() const { return process_->pid(); }
    // The client's standard error (on Wayland without the protocol log).
    [[nodiscard]] std::string error_output() const;
    // On Wayland: the arguments of every `request` the client made of its toplevel (the
    // xdg_toplevel interface), oldest first, as the protocol log writes them: set_app_id gives
    // {"\"my.velmora.brightdock\""}, set_min_size {"960, 637"}.
    [[nodiscard]] std::vector<std::string> toplevel_requests(std::string_view request) const;
    [[nodiscard]] bool running() { return !process_->poll().has_value(); }
    // The threads of the client's own process (Threads: in /proc/PID/status), while it runs.
    [[nodiscard]] std::optional<int> threads() const;
    // How the client ended, waiting for it up to `timeout`.
    [[nodiscard]] std::optional<ExitStatus> wait_exit(
        std::chrono::milliseconds timeout = kPatience);

    // The web processes (WebKitWebProcess) among the client's descendants that are alive (not
    // zombies), oldest pid first, each with its parent and its mount namespace.
    [[nodiscard]] std::vector<WebProcess> web_processes() const;
    // The client's own mount namespace, as WebProcess::mount_namespace; empty once it has ended.
    [[nodiscard]] std::string mount_namespace() const;
    // The pids of the client and of every process below it that is alive now.
    [[nodiscard]] std::set<pid_t> process_ids() const;
    // Kills every web process of the client with SIGKILL, as a crash ends it; returns their pids.
    std::vector<pid_t> kill_web_processes();
    // CPU time (user and system) used so far by the client's own process, all threads.
    [[nodiscard]] std::chrono::milliseconds cpu_time() const;
    // The same summed over the client and its descendants that are alive now (web and network
    // processes, bubblewrap, the bus proxy). Processes that have ended count no more, so the
    // growth over an interval is what the processes alive at its end used in it, at most.
    [[nodiscard]] std::chrono::milliseconds tree_cpu_time() const;

   private:
    friend class Session;
    Session* session_ = nullptr;
    std::unique_ptr<Process> process_;
    std::filesystem::path data_home_;
    std::filesystem::path output_;
  };

  Client& start_client(const ClientOptions& options = ClientOptions());

  [[nodiscard]] loopback::Server& server() { return *server_; }
  [[nodiscard]] const std::string& display() const { return display_; }
  [[nodiscard]] DisplayServer display_server() const { return kind_; }
  // On Wayland with a keyboard: weston's own window on the X server, where keys for the focused
  // Wayland window are typed (press_keys).
  [[nodiscard]] std::optional<unsigned long> compositor_window();
  [[nodiscard]] const std::filesystem::path& root() const { return root_; }
  [[nodiscard]] XConnection& x() { return *x_; }

  bool wait_until(const std::function<bool()>& condition,
                  std::chrono::milliseconds timeout = kPatience,
                  std::chrono::milliseconds check_every = 20ms);

  // Each client's pid and whether it still runs or how it ended, one a line.
  [[nodiscard]] std::string client_states();

  // --- the remote application's side

  // The requests the server has seen since `from` (an index into server().requests()) that
  // match `target` (path and query) and, when given, the Host header.
  [[nodiscard]] std::size_t count_requests(std::string_view target,
                                           std::optional<std::string_view> host = {},
                                           std::size_t from = 0) const;
  bool wait_for_request(std::string_view target, std::optional<std::string_view> host = {},
                        std::size_t from = 0);
  [[nodiscard]] std::size_t request_mark() const { return server_->requests().size(); }
  // Serves `html` at `path` (without query) instead of the probe page, on every port.
  void serve_page(std::string path, std::string html) { pages_[std::move(path)] = std::move(html); }
  // The probe page with `html` at the end of its body: a page of the test's own that the test can
  // still run code in (serve it with serve_page).
  [[nodiscard]] static std::string probe_page_with(std::string_view html);
  // Answers GET `path` (without query) with `status` instead of 200, still with its page (the
  // probe page, or what serve_page set) as the body.
  void serve_status(std::string path, unsigned status) { statuses_[std::move(path)] = status; }
  // Answers GET `path` (without query) with `response`, ahead of everything above.
  void serve_response(std::string path, loopback::Response response) {
    responses_[std::move(path)] = std::move(response);
  }
  // Makes a self-signed certificate for localhost and 127.0.0.1 with the openssl tool (in the
  // session's folder), and serves everything over HTTPS on kTlsPort with it, as on the other
  // ports. Throws when it cannot.
  void serve_https();
  [[nodiscard]] std::size_t report_mark() const { return server_->reports().size(); }

  // The first document at or after report `from` whose load report matches.
  std::optional<Doc> wait_for_doc(const std::function<bool(const Doc&)>& match,
                                  std::size_t from = 0);
  // The next top document at `href` that has its identity record, from report `from` on.
  std::optional<Doc> wait_for_page(const std::string& href, std::size_t from,
                                   std::chrono::milliseconds timeout = kPatience);
  // Runs `code` as the body of an async function in the document and returns its value (JSON);
  // nothing when the document does not answer within `timeout` (it is gone) or the code throws.
  std::optional<Json> run(const Doc& doc, const std::string& code,
                          std::chrono::milliseconds timeout = kPatience);
  // Hands `code` to the document without waiting for it: for code that leaves the document,
  // whose answer may never come. The document runs its commands in order.
  void post(const Doc& doc, const std::string& code);
  // When the document last asked for a command (it asks every 100 ms while it lives).
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> last_seen(
      const std::string& doc) const;

  // --- the recording browser

  [[nodiscard]] std::vector<std::string> browser_log() const;
  bool wait_for_browser(std::string_view url);

  // --- the desktop's notification server: tests/support/notification_server on the session bus

  enum class NotifyMode { kAnswer, kError, kSilent };
  // Whether the server says it renders markup in bodies (GetCapabilities: "body-markup").
  enum class BodyMarkup { kNotAnnounced, kAnnounced };
  // Whether the server says it shows actions (GetCapabilities: "actions").
  enum class Actions { kNotAnnounced, kAnnounced };
  // Starts a recording notification server that answers each Notify with an id, with an error,
  // or never, and waits until it owns org.freedesktop.Notifications. It takes the name from the
  // server started before it, which then ends. Returns its number, for notifications().
  int start_notification_server(NotifyMode mode = NotifyMode::kAnswer,
                                BodyMarkup markup = BodyMarkup::kNotAnnounced,
                                Actions actions = Actions::kNotAnnounced);
  // The name's owner emits ActionInvoked(id, key), as when the user chooses an action of the
  // notification `id`; returns once the signal is on the bus.
  bool invoke_notification_action(std::uint32_t id, const std::string& key);
  // The client closes notification `id` (CloseNotification): the owner emits
  // NotificationClosed(id, 3); returns once the signal is on the bus.
  bool close_notification(std::uint32_t id);
  // The test itself emits ActionInvoked(id, key) from a connection of its own, sent to each of
  // the process's connections to the bus by name (so that no match rule keeps it away), as a
  // program that is not the notification server might. Returns how many connections it reached.
  int send_action_invoked_from_elsewhere(pid_t pid, std::uint32_t id, const std::string& key);
  // The Notify calls that server `server` recorded, or all servers when none is given, in order
  // of arrival. Each is an object with time_ms (epoch ms, CLOCK_REALTIME), signature, app_name,
  // replaces_id, app_icon, summary, body, actions and hints (their numbers of entries) and
  // expire_timeout.
  [[nodiscard]] std::vector<Json> notifications(std::optional<int> server = {}) const;
  // Waits until at least `count` Notify calls have arrived (at any server), and returns them all.
  std::vector<Json> wait_for_notifications(std::size_t count,
                                           std::chrono::milliseconds timeout = kPatience);
  [[nodiscard]] bool notification_server_running(int server);
  // Ends server `server` as a crash would end it (SIGKILL), so that the name has no owner until
  // another server takes it, and waits until it has ended.
  void stop_notification_server(int server);
  // The session bus, as clients find it in DBUS_SESSION_BUS_ADDRESS.
  [[nodiscard]] const std::string& bus_address() const { return bus_address_; }

  // --- the display, seen with the ordinary X tools

  // Runs a tool (xdotool, xwininfo, xprop) on the session's display.
  ToolResult tool(const std::vector<std::string>& argv);
  // The visible windows whose title matches `title_pattern` (xdotool search --onlyvisible
  // --name), by default the program's main window's: '^Velmora BrightDock$'.
  [[nodiscard]] std::vector<unsigned long> find_windows(const std::string& title_pattern);
  [[nodiscard]] std::vector<unsigned long> find_windows();
  // Waits until exactly `count` windows carry the title, and returns them.
  std::vector<unsigned long> wait_for_windows(std::size_t count);
  // Waits until exactly one visible window's title matches `title_pattern`, and returns it; 0
  // when none or several do within `timeout`.
  unsigned long wait_for_window(const std::string& title_pattern,
                                std::chrono::milliseconds timeout = kPatience);
  // Waits until no visible window's title matches `title_pattern`.
  bool wait_for_no_window(const std::string& title_pattern,
                          std::chrono::milliseconds timeout = kPatience);
  // xwininfo: position and size.
  [[nodiscard]] std::optional<Geometry> geometry(unsigned long window);
  // xprop WM_NORMAL_HINTS: the program specified minimum size.
  [[nodiscard]] std::optional<std::pair<int, int>> minimum_size(unsigned long window);
  // xdotool getwindowpid
  [[nodiscard]] std::optional<pid_t> window_pid(unsigned long window);
  // Types keys at the window as the user does, through the X server's XTEST extension (key
  // events sent with XSendEvent, as `xdotool key --window` does, never reach the page): gives the
  // window the input focus (xdotool windowfocus --sync), then `xdotool key K...` with xdotool's
  // key names, e.g. "F5", "ctrl+r", "ctrl+shift+r", "ctrl+plus" (xdotool adds the shift that
  // plus needs on the server's keyboard map). Returns whether xdotool succeeded.
  bool press_keys(unsigned long window, const std::vector<std::string>& keys);
  // Types `text` into the window through XTEST as press_keys does (xdotool type).
  bool type_text(unsigned long window, const std::string& text);

 private:
  void kill_strays();
  void start_compositor();

  std::filesystem::path root_;
  std::unique_ptr<Process> display_server_;
  DisplayServer kind_ = DisplayServer::x11;
  std::unique_ptr<Process> compositor_;
  std::unique_ptr<Process> bus_;
  std::string display_;
  std::string bus_address_;
  std::unique_ptr<loopback::Server> server_;
  std::unique_ptr<XConnection> x_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::vector<std::unique_ptr<Process>> notification_servers_;

  struct Command {
    int id;
    std::string code;
  };
  std::map<std::string, std::vector<Command>, std::less<>> commands_;
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> seen_;
  std::map<std::string, std::string, std::less<>> pages_;
  std::map<std::string, unsigned, std::less<>> statuses_;
  std::map<std::string, loopback::Response, std::less<>> responses_;
  int next_command_ = 0;
};

// A connection of the test's own to the session's X server, for what the command-line tools do
// not offer: the close button's message, the window's pixels, and watching for new windows.
class XConnection {
 public:
  explicit XConnection(const std::string& display);
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  // What the window manager sends when the user clicks the close button: WM_DELETE_WINDOW.
  void request_close(unsigned long window);
  // Maps a small window of the test's own (once) and gives it the input focus, as a user who
  // turns to another program does: without a window manager, the focus is what makes a window
  // the active one. Returns the window.
  unsigned long focus_window_of_its_own();
  // Top-level windows that are mapped and viewable.
  [[nodiscard]] int viewable_top_levels();
  // The window's pixels as 0xRRGGBB, or nothing when it cannot be read.
  [[nodiscard]] std::optional<std::vector<std::uint32_t>> pixels(unsigned long window);
  // From now on, notes every window created or mapped at the top level.
  void watch_top_level();
  // Top-level windows created or mapped since watch_top_level().
  [[nodiscard]] int new_top_levels();
  // The window manager's ping (_NET_WM_PING), which the client answers from its user-interface
  // thread: the time until the answer came, or nothing within `timeout`.
  [[nodiscard]] std::optional<std::chrono::milliseconds> ping(unsigned long window,
                                                              std::chrono::milliseconds timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether the window's WM_HINTS carry the urgency hint, as xprop shows them; nothing when xprop
// cannot read them.
std::optional<bool> has_urgency_hint(Session& session, unsigned long window);

// Whether `dialog` is attached to `window` and modal to it, as the window manager reads it
// (WM_TRANSIENT_FOR, _NET_WM_STATE_MODAL); the failure shows what xprop read.
::testing::AssertionResult is_modal_dialog_of(Session& session, unsigned long dialog,
                                              unsigned long window);

// The fixture: one session per test.
class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  Session& session() { return *session_; }

  std::unique_ptr<Session> session_;
};

// Tests that run on both display servers: the parameter picks the session's.
class OnEachDisplayServer : public E2eTest, public ::testing::WithParamInterface<DisplayServer> {
 protected:
  void SetUp() override { session_ = std::make_unique<Session>(GetParam()); }
};

void PrintTo(DisplayServer server, std::ostream* out);

}  // namespace e2e
