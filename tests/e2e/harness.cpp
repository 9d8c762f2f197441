/*
 * Runs the program under test on a private desktop and lets a test drive and observe it. A Session
 * starts an X server, a session bus, if asked a Wayland compositor, and a local HTTP server, then
 * launches clients whose environment points only at these. Pages from the server carry a probe
 * that polls for code queued by the test and posts back what it returns, so control goes out
 * through the command queues and results come back as reports. Windows are examined through
 * XConnection and through command-line tools, processes through /proc. Each spawned program is a
 * Process, whose destruction kills its whole group, and teardown goes from the clients to the
 * servers they depend on.
 */
#include "harness.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// The paths of the two helper programs are string macros set by the build, so the tests run the
// helpers built along with them and do not search PATH.
const std::filesystem::path kRecorder = BRIGHTDOCK_E2E_RECORDER;
const std::filesystem::path kNotificationServer = BRIGHTDOCK_E2E_NOTIFICATION_SERVER;

// Marks every process the session starts, so that strays can be found at the end.
constexpr const char* kSessionVariable = "BRIGHTDOCK_E2E_SESSION";

// Every page the server hands out: a coloured background (so that a blank document is told
// apart on screen) and the probe. The probe reports the document's load to /report, asks
// /command every 100 ms for code from the test and reports what that code returns. A top-level
// document also gets a same-origin frame, which runs the probe too.
constexpr const char* kProbePage = R"html(<!doctype html>
<html>
<head>
<meta charset="utf-8">
<title>sonda</title>
<style>
  html, body { margin: 0; height: 100%; background: #2a6f97; }
  iframe { width: 320px; height: 160px; border: 0; background: #f0c419; }
</style>
</head>
<body>
<script>
(function () {
  'use strict';
  var doc = Date.now().toString(36) + '-' + Math.random().toString(36).slice(2);
  var enTop = window === window.top;

  function send(report) {
    report.doc = doc;
    return fetch('/report', { method: 'POST', body: JSON.stringify(report) });
  }

  var probe = {
    doc: doc,
    send: send,
    sleep: function (ms) {
      return new Promise(function (resolve) { setTimeout(resolve, ms); });
    },
    // Follows a link as a click on it does.
    follow: function (href, target) {
      var a = document.createElement('a');
      a.href = href;
      if (target) { a.target = target; }
      a.textContent = href;
      document.body.appendChild(a);
      a.click();
    },
    // Resolves when the page's frame has loaded its next document.
    frameLoaded: function () {
      var frame = document.querySelector('iframe');
      return new Promise(function (resolve) {
        frame.addEventListener('load', function () { resolve(); }, { once: true });
      });
    },
    // Replaces the page's frame with a new one on src; resolves when it has loaded.
    newFrame: function (src) {
      document.querySelectorAll('iframe').forEach(function (f) { f.remove(); });
      var frame = document.createElement('iframe');
      var loaded = new Promise(function (resolve) {
        frame.addEventListener('load', function () { resolve(); }, { once: true });
      });
      frame.src = src;
      document.body.appendChild(frame);
      return loaded;
    }
  };
  window.probe = probe;

  var record = window.__BRIGHTDOCK_DESKTOP__;
  send({
    event: 'load',
    href: location.href,
    top: enTop,
    desktop: typeof record,
    record: (record && typeof record === 'object') ? JSON.parse(JSON.stringify(record)) : null,
    frozen: (record && typeof record === 'object') ? Object.isFrozen(record) : null,
    permission: typeof Notification === 'function' ? Notification.permission : null,
    cookie: document.cookie
  });

  function run(command) {
    return Promise.resolve()
      .then(function () {
        return new Function('probe', 'return (async function () {\n' + command.code + '\n})();')(probe);
      })
      .then(function (value) {
        return send({ event: 'result', id: command.id, ok: true,
                      value: value === undefined ? null : value });
      }, function (error) {
        return send({ event: 'result', id: command.id, ok: false, error: String(error) });
      });
  }

  function poll() {
    fetch('/command?doc=' + doc)
      .then(function (response) { return response.status === 200 ? response.json() : null; })
      .then(function (command) { return command ? run(command) : null; })
      .catch(function () {})
      .then(function () { setTimeout(poll, 100); });
  }
  poll();

  window.addEventListener('pagehide', function () {
    navigator.sendBeacon('/report', JSON.stringify({ event: 'pagehide', doc: doc }));
  });

  if (enTop) {
    probe.newFrame('/marco');
  }
})();
</script>
</body>
</html>
)html";

// The bus policy lets any client send to, listen to and own any name, which is what allows a
// test's helper to take the desktop's notification name. @DIR@ stands for the session's folder and
// must be replaced before dbus-daemon reads the text; the daemon then creates its socket there.
constexpr const char* kBusConfig =
    R"xml(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@DIR@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)xml";

// Creates missing parent folders and replaces an existing file. The single check at the end also
// covers a failed open: a stream that could not open ignores the write and stays in its failed
// state.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that does not exist or cannot be opened reads as empty text, so callers can poll for logs
// that have not been created yet.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  try {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    // A file of /proc whose process ended between its opening and its reading (ESRCH): there is
    // nothing to read, as when it could not be opened.
    return {};
  }
}

// `from` must not be empty. The search resumes after the inserted text and not at its start, so a
// replacement that contains `from` is not replaced again: "a" to "aa" in "a-a" gives "aa-aa" and
// ends.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Line breaks are dropped, and a final one adds no empty line: "a\n\nb\n" gives "a", "" and "b".
// Empty text gives no lines at all.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Reads one line from `fd` (a pipe from a starting server), waiting up to `timeout`.
std::string read_line(int fd, std::chrono::milliseconds timeout, const char* what) {
  // Throws if the time runs out or if the pipe ends first. The caller must have closed its own
  // copy of the writing end, or a server that dies early would look like one that is merely slow.
  std::string line;
  const auto deadline = Clock::now() + timeout;
  while (true) {
    // Worked out again on each round, so interrupted waits do not extend the total. The cast cuts
    // fractions: with less than one millisecond left the result is 0, and the wait is over.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) throw std::runtime_error(std::string(what) + " did not start in time");
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    // A wait that ran out goes back to the top, where the deadline check is the one place that
    // reports it.
    if (ready <= 0) continue;
    char c = 0;
    // One byte at a time, so nothing after the line break is taken out of the pipe. The line is
    // returned without its break.
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw std::runtime_error(std::string(what) + " ended before it was ready");
    if (c == '\n') return line;
    line.push_back(c);
  }
}

// Gives the first match as it stands in the target, without percent-decoding. "/command?doc=k3-x7"
// with "doc" gives "k3-x7". A missing name and an empty value both give an empty string.
std::string query_value(std::string_view target, std::string_view name) {
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return {};
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // The character after the name must be '=', so "doc" does not match "document=1". The size
    // test comes first because it makes that index valid.
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
      return std::string(pair.substr(name.size() + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

std::string environment_entry(const char* name, const std::string& value) {
  return std::string(name) + "=" + value;
}

// One process as /proc/PID/stat shows it.
struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  char state = '?';
  std::string command;               // comm: the executable's name, cut to 15 bytes
  unsigned long long cpu_ticks = 0;  // utime + stime, in clock ticks
};

// Gives nullopt when the process is gone or its line is incomplete. What it returns is a snapshot:
// the process may end, or get another parent, right after the read.
std::optional<ProcessEntry> process_entry(pid_t pid) {
  const std::string stat = read_file(std::filesystem::path("/proc") / std::to_string(pid) / "stat");
  // "pid (comm) state ppid ...": comm may hold spaces and parentheses, so it ends at the last ')'.
  const std::size_t open = stat.find('(');
  // With "42 (a (b) c) S 7 ..." the last ')' gives the command "a (b) c", and what follows starts
  // with the state "S" and the parent 7. Splitting the whole line at spaces would shift each later
  // field.
  const std::size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  std::istringstream rest(stat.substr(close + 1));
  std::vector<std::string> fields;  // from field 3 (state) on
  for (std::string field; rest >> field;) fields.push_back(field);
  // utime and stime are fields 14 and 15.
  if (fields.size() < 13) return std::nullopt;
  // fields[0] is field 3 of the line, so field n is at index n - 3: the parent (4) at 1, utime
  // (14) at 11 and stime (15) at 12. That is why at least 13 entries are required above.
  ProcessEntry entry;
  entry.pid = pid;
  entry.command = stat.substr(open + 1, close - open - 1);
  entry.state = fields[0].empty() ? '?' : fields[0][0];
  entry.parent = static_cast<pid_t>(std::stol(fields[1]));
  entry.cpu_ticks = std::stoull(fields[11]) + std::stoull(fields[12]);
  return entry;
}

// `root` and every process below it that is alive now, parents before their children.
std::vector<ProcessEntry> process_tree(pid_t root) {
  // Reads the whole process table once and then searches only this copy, so the walk below does
  // not return to /proc for each level. Names in /proc that are not entirely a number are not
  // processes and are skipped.
  std::vector<ProcessEntry> all;
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (end == entry->d_name || *end != '\0') continue;
      if (auto process = process_entry(static_cast<pid_t>(pid))) all.push_back(*process);
    }
    ::closedir(proc);
  }
  std::vector<ProcessEntry> tree;
  for (const ProcessEntry& process : all) {
    if (process.pid == root) tree.push_back(process);
  }
  // `tree` is its own work queue: children are appended while the loop advances, which gives
  // breadth-first order. It goes by index because push_back may move the elements. If the root was
  // not found, the queue is empty and so is the result.
  for (std::size_t next = 0; next < tree.size(); ++next) {
    for (const ProcessEntry& process : all) {
      if (process.parent == tree[next].pid) tree.push_back(process);
    }
  }
  // Dead processes are removed only after the walk, so an entry in state Z or X can still lead to
  // processes that name it as their parent.
  std::erase_if(tree, [](const ProcessEntry& p) { return p.state == 'Z' || p.state == 'X'; });
  return tree;
}

// Multiplies before dividing so that short times are not lost. At 100 ticks per second, 7 ticks
// give 7000 / 100 = 70 ms, whereas dividing first would give 0.
std::chrono::milliseconds ticks_to_time(unsigned long long ticks) {
  static const long per_second = ::sysconf(_SC_CLK_TCK);
  return std::chrono::milliseconds(ticks * 1000 / static_cast<unsigned long long>(per_second));
}

// The link's text, of the form "mnt:[number]", is the same for two processes exactly when they
// share a mount namespace, so comparing these strings shows whether a process is sandboxed apart.
// Empty when the link cannot be read, for instance because the process has ended.
std::string mount_namespace_of(pid_t pid) {
  std::error_code error;
  const auto link = std::filesystem::read_symlink(
      std::filesystem::path("/proc") / std::to_string(pid) / "ns" / "mnt", error);
  return error ? std::string() : link.string();
}

// comm of the web process: "WebKitWebProcess" cut to 15 bytes.
constexpr std::string_view kWebProcessCommand = "WebKitWebProces";

// Xlib's default handler ends the program. With this one a failed request shows only in the return
// value of the call that made it, so callers have to check for 0 or null. Xlib ignores what the
// handler returns.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

std::string describe(const ExitStatus& status) {
  if (status.signaled) return "killed by signal " + std::to_string(status.signal);
  return "exit status " + std::to_string(status.code);
}

// Prints size before position. A negative offset keeps its sign after the plus: x = -5, y = 10 at
// 800 by 600 prints "800x600+-5+10".
std::ostream& operator<<(std::ostream& out, const Geometry& g) {
  return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

// As a subreaper, the test process becomes the parent of descendants whose own parent has died, in
// place of init. engine_processes_left() depends on this, because it searches only the tree below
// the test process.
void keep_orphans_in_view() { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }

// Looks through everything alive below the test process, whichever session started it. Names are
// compared with the kernel's 15-byte form, hence "WebKitNetworkPr"; a full name longer than that
// would never match.
std::map<pid_t, std::string> engine_processes_left() {
  constexpr std::string_view kEngineCommands[] = {kWebProcessCommand, "WebKitNetworkPr", "bwrap",
                                                  "xdg-dbus-proxy"};
  std::map<pid_t, std::string> left;
  for (const ProcessEntry& process : process_tree(::getpid())) {
    if (std::find(std::begin(kEngineCommands), std::end(kEngineCommands), process.command) !=
        std::end(kEngineCommands)) {
      left.emplace(process.pid, process.command);
    }
  }
  return left;
}

std::ostream& operator<<(std::ostream& out, const WebProcess& process) {
  return out << "web process " << process.pid << " (parent " << process.parent << " "
             << process.parent_command << ", " << process.mount_namespace << ")";
}

// --- Process

Process::Process(const Options& options) {
  // Everything the child needs is made before fork: after it, only async-signal-safe calls.
  std::vector<char*> argv;
  // argv and envp hold pointers into the strings of `options`, which outlive the constructor's
  // work; the child has its own copy of that memory after fork. execvpe needs a null pointer at
  // the end of both lists.
  for (const std::string& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : options.environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const std::string directory = options.directory.string();
  const std::string out = options.out.string();
  const std::string err = options.err.string();
  std::vector<std::string> read_only;
  for (const auto& folder : options.read_only) read_only.push_back(folder.string());
  std::vector<std::pair<int, int>> fds(options.fds.begin(), options.fds.end());
  const std::vector<int> ignored_signals = options.ignored_signals;
  // Starts at 2 so that the standard streams are kept even when no other descriptors are passed.
  // Everything above the highest target is closed in the child before it starts the program.
  int highest = 2;
  for (const auto& [target, source] : fds) highest = std::max(highest, target);
  // Taken before fork so that the child can compare it with its own parent later.
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed: " + std::string(std::strerror(errno)));
  if (pid == 0) {
    ::setpgid(0, 0);
    // Dies with the test, whatever way the test ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal is sent only for a parent that dies after it was requested. If the test
    // ended between fork and prctl, the child already has another parent here and leaves by
    // itself.
    if (::getppid() != parent) ::_exit(127);
    // An abort is expected of some runs; it must not leave a core file behind.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    const int null = ::open("/dev/null", O_RDONLY);
    // The outputs are opened in append mode because both may name the same file, as with the
    // servers' logs: each descriptor has its own offset, and without appending the two streams
    // would overwrite each other. They are also opened before any folder is made read-only, so a
    // log inside such a folder can still be written.
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (null < 0 || out_fd < 0 || err_fd < 0) ::_exit(127);
    ::dup2(null, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    // Ignored signals stay ignored across exec, while handlers would be reset. This is therefore
    // the way to start a program with a signal already ignored.
    for (const int signal : ignored_signals) ::signal(signal, SIG_IGN);
    if (!read_only.empty()) {
      // A namespace of its own whose mounts do not propagate back, then each folder bound onto
      // itself and made read-only: writes there fail with EROFS, for root too.
      constexpr char kFailed[] = "harness: cannot make the read-only folders\n";
      // The private remount of "/" has to come before the binds. Where mounts are shared, which
      // many systems have as their default, the binds would otherwise appear outside the new
      // namespace too.
      bool made = ::unshare(CLONE_NEWNS) == 0 &&
                  ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
      for (const std::string& folder : read_only) {
        // A folder needs to be a mount of its own before it can be made read-only alone, hence two
        // mount calls for each. `made` stays false after the first failure, so the later folders
        // are not attempted.
        made = made && ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                       nullptr) == 0;
      }
      if (!made) {
        // Standard error is already the log file by now, so the message ends up there. Status 126
        // tells this failure from the 127 used for the other steps of the start.
        [[maybe_unused]] const ssize_t written = ::write(2, kFailed, sizeof kFailed - 1);
        ::_exit(126);
      }
    }
    for (const auto& [target, source] : fds) {
      // dup2 clears close-on-exec on the new descriptor, but does nothing when both numbers are
      // equal, so in that case the flag is cleared by hand. A pipe end opened with O_CLOEXEC that
      // happens to be 3 and is wanted as 3 would otherwise be closed by exec.
      if (target == source) {
        ::fcntl(target, F_SETFD, 0);
      } else {
        ::dup2(source, target);
      }
    }
    ::syscall(SYS_close_range, highest + 1, ~0U, 0);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  pid_ = pid;
  // Also from this side, so that kill_group() cannot race the child's own setpgid.
  ::setpgid(pid, pid);
}

// The destructor neither asks nor waits for an orderly end. Whoever wants that calls terminate()
// first.
Process::~Process() { kill_group(); }

// Does not block. Gives nullopt while the process runs and, once it has ended, the same status on
// every later call.
std::optional<ExitStatus> Process::poll() {
  // A process can be reaped only once, so the stored status has to answer from then on; asking
  // waitpid again would fail.
  if (status_ || pid_ <= 0) return status_;
  int raw = 0;
  const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
  if (done == pid_) {
    // Only one of code and signal has a meaning, and `signaled` says which. The code is 0 for a
    // killed process too, so a caller that looks for success has to test `signaled` as well.
    ExitStatus status;
    status.signaled = WIFSIGNALED(raw);
    status.code = WIFEXITED(raw) ? WEXITSTATUS(raw) : 0;
    status.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    status_ = status;
  }
  return status_;
}

void Process::kill_group() {
  if (pid_ <= 0) return;
  // The group outlives its leader while the leader's children (web processes) live.
  ::kill(-pid_, SIGKILL);
  // Skipped when poll() has already reaped the leader. Otherwise the wait may block without a
  // limit, because SIGKILL cannot be caught or ignored; only an interrupted wait is repeated.
  if (!status_) {
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    ExitStatus status;
    status.signaled = WIFSIGNALED(raw);
    status.code = WIFEXITED(raw) ? WEXITSTATUS(raw) : 0;
    status.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    status_ = status;
  }
}

// Asks the whole group to end and checks every 10 ms for up to `grace`. The grace is for the
// leader alone: as soon as it has ended, or the time is over, whatever is left of the group is
// killed.
void Process::terminate(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  if (!poll()) {
    ::kill(-pid_, SIGTERM);
    const auto deadline = Clock::now() + grace;
    while (!poll() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  }
  kill_group();
}

// --- XConnection

struct XConnection::Impl {
  Display* display = nullptr;
  // Creations and mappings counted since watch_top_level().
  int new_top_levels = 0;
  // Pings on a connection of their own, so that their answers and the top-level events do not
  // mix.
  Display* pings = nullptr;
  // The number of the last ping sent; it grows by one with each ping and serves as its timestamp.
  long next_ping = 0;
  Window own = 0;  // focus_window_of_its_own()
};

XConnection::XConnection(const std::string& display) : impl_(std::make_unique<Impl>()) {
  // A window that vanishes while it is looked at is an answer, not a reason to exit.
  XSetErrorHandler(ignore_x_errors);
  // The handler is set before this call because it applies to the whole process and not to one
  // connection. A failed open is no protocol error: it gives null, which is turned into an
  // exception here, so the other methods can rely on a display.
  impl_->display = XOpenDisplay(display.c_str());
  if (impl_->display == nullptr) throw std::runtime_error("cannot open display " + display);
}

// The ping connection exists only if ping() was used, hence the check. The main one is always
// there, because the constructor throws without it.
XConnection::~XConnection() {
  if (impl_->pings != nullptr) XCloseDisplay(impl_->pings);
  XCloseDisplay(impl_->display);
}

// Sends what a window manager sends when the user clicks the close button. It is a request: the
// program may ask something first or keep the window, so callers have to wait for the outcome.
// Nothing here tells whether the window still existed.
void XConnection::request_close(unsigned long window) {
  Display* d = impl_->display;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window,
  // whatever events it has selected. The flush is needed because nothing after it waits for a
  // reply, and the request could stay in the buffer.
  XSendEvent(d, window, False, NoEventMask, &event);
  XFlush(d);
}

// Takes the keyboard focus away from the program under test. The window is made on the first call
// and reused after that, and it disappears with the connection. Focus may be given only to a
// viewable window, so mapping has to come first.
unsigned long XConnection::focus_window_of_its_own() {
  Display* d = impl_->display;
  if (impl_->own == 0) {
    impl_->own = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 64, 64, 0, 0, 0);
    XMapRaised(d, impl_->own);
    // Mapped once the server has taken the request (no window manager redirects it).
    XSync(d, False);
  }
  XSetInputFocus(d, impl_->own, RevertToParent, CurrentTime);
  // Waits until the server has handled the focus change, so it has happened by the time the caller
  // continues.
  XSync(d, False);
  return impl_->own;
}

// nullopt means that the property could not be asked for, for example because the window is gone.
// A window without the property gives false, because xprop still prints its name, with "not
// found".
std::optional<bool> has_urgency_hint(Session& session, unsigned long window) {
  const ToolResult result = session.tool({"xprop", "-id", std::to_string(window), "WM_HINTS"});
  if (result.status != 0 || result.out.find("WM_HINTS") == std::string::npos) return std::nullopt;
  return result.out.find("urgency hint bit is set") != std::string::npos;
}

::testing::AssertionResult is_modal_dialog_of(Session& session, unsigned long dialog,
                                              unsigned long window) {
  const auto property = [&](const char* name) {
    return session.tool({"xprop", "-id", std::to_string(dialog), name}).out;
  };
  // xprop prints window ids in lower-case hexadecimal, while they are decimal on its command line
  // here. Window 29360135 therefore has to be looked for as "0x1c00007".
  std::ostringstream window_id;
  window_id << "0x" << std::hex << window;
  if (const std::string transient = property("WM_TRANSIENT_FOR");
      transient.find(window_id.str()) == std::string::npos) {
    return ::testing::AssertionFailure()
           << "not transient for " << window_id.str() << ": " << transient;
  }
  // The state is a list of atoms, so the modal one is searched for among the others. Each failure
  // carries the raw property text into the test's message.
  if (const std::string state = property("_NET_WM_STATE");
      state.find("_NET_WM_STATE_MODAL") == std::string::npos) {
    return ::testing::AssertionFailure() << "not modal: " << state;
  }
  return ::testing::AssertionSuccess();
}

// Counts the root window's direct children that are on screen, whichever client they belong to.
// Gives -1 when the server does not answer the query, so that it is not mistaken for an empty
// screen.
int XConnection::viewable_top_levels() {
  Display* d = impl_->display;
  Window root_return = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &count) == 0) return -1;
  int viewable = 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    // A child may vanish between the query and this line; the call then gives 0 and the window is
    // not counted.
    if (XGetWindowAttributes(d, children[i], &attributes) != 0 &&
        attributes.map_state == IsViewable) {
      ++viewable;
    }
  }
  if (children != nullptr) XFree(children);
  return viewable;
}

// Gives the window's contents row by row from the top left: in a window 64 wide, the pixel at x =
// 3, y = 2 is at 2 * 64 + 3 = 131. Gives nullopt for a window that is gone or not viewable, and
// also when the server refuses the image, as it does for one that reaches past the screen's edge.
std::optional<std::vector<std::uint32_t>> XConnection::pixels(unsigned long window) {
  Display* d = impl_->display;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(d, window, &attributes) == 0 || attributes.map_state != IsViewable) {
    return std::nullopt;
  }
  XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  std::vector<std::uint32_t> result;
  result.reserve(static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height));
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      // Keeps the 24 colour bits and drops anything above them, so that equal colours compare
      // equal.
      result.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff));
    }
  }
  XDestroyImage(image);
  return result;
}

// Has to be called before the action under test, since the server reports only what happens after
// the selection. The sync makes sure the selection is in force on return, and the count starts
// again from zero.
void XConnection::watch_top_level() {
  Display* d = impl_->display;
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  impl_->new_top_levels = 0;
}

// The sync brings in every event the server has already produced, so nothing that has happened is
// missed. One window that is created and then shown adds two, so the result is good for telling
// none from some. The total keeps growing over repeated calls.
int XConnection::new_top_levels() {
  Display* d = impl_->display;
  XSync(d, False);
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type == CreateNotify || event.type == MapNotify) ++impl_->new_top_levels;
  }
  return impl_->new_top_levels;
}

// Measures how long the program takes to answer a window manager's ping, which shows whether its
// event loop is running. nullopt means no answer within the timeout, or no second connection to
// the display.
std::optional<std::chrono::milliseconds> XConnection::ping(unsigned long window,
                                                           std::chrono::milliseconds timeout) {
  if (impl_->pings == nullptr) {
    impl_->pings = XOpenDisplay(DisplayString(impl_->display));
    if (impl_->pings == nullptr) return std::nullopt;
    // A client answers by sending the message back to the root window.
    XSelectInput(impl_->pings, DefaultRootWindow(impl_->pings), SubstructureNotifyMask);
  }
  Display* d = impl_->pings;
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
  // The timestamp field tells this ping's answer from a late answer to an earlier one.
  const long stamp = ++impl_->next_ping;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  // The protocol fixes the order: the ping atom, a timestamp, the window. A client sends the same
  // message back with only the destination window changed, so the stamp returns intact.
  event.xclient.data.l[0] = static_cast<long>(ping);
  event.xclient.data.l[1] = stamp;
  event.xclient.data.l[2] = static_cast<long>(window);
  const auto start = Clock::now();
  XSendEvent(d, window, False, NoEventMask, &event);
  XFlush(d);
  const auto deadline = start + timeout;
  while (true) {
    // Events that Xlib has already read are in its own queue and would not make the socket
    // readable. The queue therefore has to be emptied before each wait on the descriptor, or an
    // answer could sit there until the timeout.
    while (XPending(d) > 0) {
      XEvent answer;
      XNextEvent(d, &answer);
      // Window creations and mappings reach this connection too, because of the event mask that
      // ping answers need. Everything but the answer with this stamp is discarded.
      if (answer.type == ClientMessage && answer.xclient.message_type == protocols &&
          static_cast<Atom>(answer.xclient.data.l[0]) == ping &&
          answer.xclient.data.l[1] == stamp) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      }
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd entry{ConnectionNumber(d), POLLIN, 0};
    ::poll(&entry, 1, static_cast<int>(left));
  }
}

// --- Session

Session::Session(DisplayServer display_server) : kind_(display_server) {
  // An array and not a literal, because mkdtemp writes the chosen name over the X's. The folder's
  // path also serves as the mark by which this session's processes are found at the end.
  char pattern[] = "/tmp/brightdock-e2e-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  const char* path = std::getenv("PATH");
  const std::string search_path = path != nullptr ? path : "/usr/bin:/bin";
  // The display and the bus are stopped on their own, after the clients: they carry no mark.
  const std::vector<std::string> base_environment = {environment_entry("PATH", search_path)};

  // The display: Xvfb picks a free number and writes it on descriptor 3 once it accepts
  // connections.
  {
    // Close-on-exec keeps both pipe ends out of other programs; Xvfb gets the writing end only
    // because it is listed in `fds`. If a later step of this constructor throws, the Process
    // members made so far are still destroyed, and that kills their groups.
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    display_server_ = std::make_unique<Process>(
        Process::Options{.argv = {"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24",
                                  "-nolisten", "tcp", "-noreset"},
                         .environment = base_environment,
                         .directory = root_,
                         .out = root_ / "xvfb.log",
                         .err = root_ / "xvfb.log",
                         .fds = {{3, pipe_fds[1]}},
                         .read_only = {},
                         .ignored_signals = {}});
    ::close(pipe_fds[1]);
    // Xvfb writes only the number, so "99" becomes ":99". The read end is closed on failure as
    // well, before the exception goes on.
    try {
      display_ = ":" + read_line(pipe_fds[0], 30s, "Xvfb");
    } catch (...) {
      ::close(pipe_fds[0]);
      throw;
    }
    ::close(pipe_fds[0]);
  }

  // The session bus: a private dbus-daemon that activates no service, so nothing the client
  // asks for on the bus starts a program that could outlive the test.
  {
    // The address is not known in advance: the daemon creates a socket with a name of its own
    // choice in the folder and prints the full address on descriptor 3.
    write_file(root_ / "bus.conf", replace_all(kBusConfig, "@DIR@", root_.string()));
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    bus_ = std::make_unique<Process>(Process::Options{
        .argv = {"dbus-daemon", "--nofork", "--config-file=" + (root_ / "bus.conf").string(),
                 "--print-address=3"},
        .environment = base_environment,
        .directory = root_,
        .out = root_ / "bus.log",
        .err = root_ / "bus.log",
        .fds = {{3, pipe_fds[1]}},
        .read_only = {},
        .ignored_signals = {}});
    ::close(pipe_fds[1]);
    try {
      bus_address_ = read_line(pipe_fds[0], 30s, "dbus-daemon");
    } catch (...) {
      ::close(pipe_fds[0]);
      throw;
    }
    ::close(pipe_fds[0]);
  }

  // The default browser and the other scheme handlers: all of them the recorder. The XDG data
  // directories hold no applications, so no installed one can take its place; they do hold the
  // system's media-type database and icons, as a desktop's do (the downloads tests take them away
  // to see the program without them).
  std::filesystem::create_directories(root_ / "empty");
  for (const char* shared : {"mime", "icons"}) {
    std::error_code ignored;
    std::filesystem::create_directory_symlink(std::filesystem::path("/usr/share") / shared,
                                              root_ / "empty" / shared, ignored);
  }
  std::filesystem::create_directories(root_ / "home");
  std::filesystem::create_directories(root_ / "runtime");
  // The runtime folder has to belong to the user alone, mode 0700; the XDG rules require it, and
  // some programs complain about anything wider.
  std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
  // Has to come after the runtime folder, where the socket is created, and after the display,
  // which a nested compositor uses.
  if (kind_ != DisplayServer::x11) start_compositor();
  // Shared by all clients through XDG_CONFIG_HOME. It only names recorder.desktop; start_client()
  // writes the entry itself into each client's data folder, where the name is looked up.
  write_file(root_ / "config" / "mimeapps.list",
             "[Default Applications]\n"
             "x-scheme-handler/http=recorder.desktop\n"
             "x-scheme-handler/https=recorder.desktop\n"
             "x-scheme-handler/mailto=recorder.desktop\n"
             "x-scheme-handler/tel=recorder.desktop\n"
             "inode/directory=recorder.desktop\n"
             "text/plain=recorder.desktop\n");

  // The remote application. Another run of these tests may hold the ports for a while.
  server_ = std::make_unique<loopback::Server>();
  for (const std::uint16_t port : {kPort, kOtherPort}) {
    std::optional<std::string> error;
    const auto deadline = Clock::now() + 120s;
    // listen() gives an error text, or nothing on success, so the loop ends with the first success
    // or after two minutes for this port. The last error is the one reported.
    while ((error = server_->listen(port)) && Clock::now() < deadline) {
      std::this_thread::sleep_for(250ms);
    }
    if (error) throw std::runtime_error(*error);
  }
  server_->set_handler(
      [this](const loopback::Request& request) -> std::optional<loopback::Response> {
        if (request.path == "/command") {
          const std::string doc = query_value(request.target, "doc");
          // Recorded for every poll, even when there is nothing to hand out. last_seen() relies on
          // it to tell a document that still runs scripts from one that has stopped.
          seen_[doc] = Clock::now();
          auto& queue = commands_[doc];
          // 204 tells the probe that there is nothing to do, since it reads a body only from a
          // 200. Otherwise one command is handed out per poll, oldest first; the probe polls again
          // only after it has run, so commands for one document do not overlap.
          if (queue.empty()) return loopback::plain_response(204, "", "");
          const Command command = queue.front();
          queue.erase(queue.begin());
          return loopback::plain_response(200, "application/json",
                                          Json{{"id", command.id}, {"code", command.code}}.dump());
        }
        if (request.method == "GET") {
          // A response prepared for the path wins over everything below, so a page or status set
          // for the same path has no effect then.
          if (const auto response = responses_.find(request.path); response != responses_.end()) {
            return response->second;
          }
          // Body and status are looked up separately: a path may have its own page with status
          // 200, or the probe page with, say, a 500. A path with neither setting still gets the
          // probe page, so unknown addresses load normally.
          const auto page = pages_.find(request.path);
          const auto status = statuses_.find(request.path);
          return loopback::plain_response(
              status != statuses_.end() ? status->second : 200U, loopback::kHtml,
              page != pages_.end() ? page->second : std::string(kProbePage));
        }
        // Other methods are not answered here; the probe's POST to /report is one of them.
        return std::nullopt;
      });

  x_ = std::make_unique<XConnection>(display_);
}

// The text goes in before the closing body tag, after the probe's script. Scripts in it can
// therefore already use window.probe when they run.
std::string Session::probe_page_with(std::string_view html) {
  std::string page(kProbePage);
  page.insert(page.rfind("</body>"), html);
  return page;
}

// weston, its socket "wayland-0" in the runtime folder the clients are given, as a desktop
// session's compositor has it: headless, or in a window of the session's X server. Ready once the
// socket is there.
void Session::start_compositor() {
  // The path has to agree with the --socket argument below and with the WAYLAND_DISPLAY given to
  // the clients.
  const std::filesystem::path socket = root_ / "runtime" / "wayland-0";
  const char* path = std::getenv("PATH");
  const bool nested = kind_ == DisplayServer::wayland_with_keyboard;
  std::vector<std::string> environment = {
      environment_entry("PATH", path != nullptr ? path : "/usr/bin:/bin"),
      environment_entry("XDG_RUNTIME_DIR", (root_ / "runtime").string())};
  // Only the nested compositor gets the X display. Its window there lets the X tools send keys to
  // a Wayland client.
  if (nested) environment.push_back(environment_entry("DISPLAY", display_));
  compositor_ = std::make_unique<Process>(Process::Options{
      .argv = {"weston", nested ? "--backend=x11-backend.so" : "--backend=headless-backend.so",
               "--socket=wayland-0", "--width=1920", "--height=1080", "--idle-time=0",
               "--no-config"},
      .environment = environment,
      .directory = root_,
      .out = root_ / "weston.log",
      .err = root_ / "weston.log",
      .fds = {},
      .read_only = {},
      .ignored_signals = {}});
  const auto deadline = Clock::now() + 30s;
  while (!std::filesystem::exists(socket)) {
    // Stops early when weston has ended, so a missing package or a bad option is reported at once,
    // with its log, and not after 30 seconds.
    if (Clock::now() > deadline || compositor_->poll().has_value()) {
      throw std::runtime_error("weston did not start: " + read_file(root_ / "weston.log"));
    }
    std::this_thread::sleep_for(20ms);
  }
}

// The order matters. The test's own X connection is closed first, because Xlib ends the whole
// process when its server disappears. Clients and strays go before the servers they use, and the
// HTTP server goes before the maps that its handler reads. The folder is removed last, when
// nothing of the session is left to write into it.
Session::~Session() {
  x_.reset();
  for (auto& client : clients_) client->process_->kill_group();
  kill_strays();
  server_.reset();
  if (bus_) bus_->terminate(5s);
  // Xvfb removes its lock file and socket when it is asked to end.
  if (display_server_) display_server_->terminate(5s);
  if (compositor_) compositor_->terminate(5s);
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

// Finds processes that have left their client's group and so escaped kill_group(). The mark is
// inherited with the environment and holds this session's folder, so other runs are not touched.
// Notification servers carry it too and end here.
void Session::kill_strays() {
  // Anything still carrying this session's mark in its environment was started by it.
  const std::string mark = std::string(kSessionVariable) + "=" + root_.string();
  const pid_t self = ::getpid();
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid == self) continue;
    const std::string environment =
        read_file(std::filesystem::path("/proc") / entry->d_name / "environ");
    std::size_t start = 0;
    // The file is a run of entries, each ended by a zero byte. In "A=1\0B=2\0" the first entry is
    // at 0 to 3 and the next starts at 4. Whole entries are compared, so a folder whose name
    // merely begins the same does not match.
    while (start < environment.size()) {
      const std::size_t stop = environment.find('\0', start);
      if (environment.compare(start, stop - start, mark) == 0) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        break;
      }
      if (stop == std::string::npos) break;
      start = stop + 1;
    }
  }
  ::closedir(proc);
}

// Starts the program and returns without waiting for its window. The reference stays valid when
// more clients are started, because the list holds pointers and only these move; it ends with the
// session.
Session::Client& Session::start_client(const ClientOptions& options) {
  const std::filesystem::path own = root_ / ("client-" + std::to_string(clients_.size()));
  auto client = std::make_unique<Client>();
  client->session_ = this;
  // A test may pass the data folder of another client, so that a second start finds what the first
  // one stored. Cache and logs stay separate for each client.
  client->data_home_ = options.data_home_.value_or(own / "data");
  client->output_ = own / "stderr.txt";
  std::filesystem::create_directories(own);
  // "%u" passes the address to open as one argument. The entry has to list every type that
  // mimeapps.list assigns to it.
  write_file(client->data_home_ / "applications" / "recorder.desktop",
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Recorder\n"
             "Exec=" +
                 kRecorder.string() +
                 " %u\n"
                 "MimeType=x-scheme-handler/http;x-scheme-handler/https;"
                 "x-scheme-handler/mailto;x-scheme-handler/tel;inode/directory;text/plain;\n"
                 "NoDisplay=true\n");

  const char* path = std::getenv("PATH");
  std::vector<std::pair<std::string, std::string>> environment = {
      {"PATH", path != nullptr ? path : "/usr/bin:/bin"},
      {"HOME", (root_ / "home").string()},
      {"DISPLAY", display_},
      {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
      {"XDG_DATA_HOME", client->data_home_.string()},
      {"XDG_CONFIG_HOME", (root_ / "config").string()},
      {"XDG_DATA_DIRS", (root_ / "empty").string()},
      // With no data directories GSettings would find no schema at all, which is fatal to the
      // network process; the schemas are not where applications are looked up.
      {"GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas"},
      {"XDG_CACHE_HOME", (own / "cache").string()},
      {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
      {"COMPUTERNAME", kComputerName},
      {"USERNAME", kUserName},
      {"BRIGHTDOCK_RECORDER_LOG", (root_ / "browser.log").string()},
      {kSessionVariable, root_.string()},
  };
  if (kind_ != DisplayServer::x11) {
    // The compositor's socket in the runtime folder, and no X server to fall back to. The
    // protocol log on standard error is how a test sees what the window asked the compositor.
    std::erase_if(environment, [](const auto& entry) { return entry.first == "DISPLAY"; });
    environment.emplace_back("WAYLAND_DISPLAY", "wayland-0");
    environment.emplace_back("GDK_BACKEND", "wayland");
    environment.emplace_back("WAYLAND_DEBUG", "client");
  }
  // Applied last, so a test can change anything set above. An entry without a value removes the
  // variable. The old one is erased first, because with two entries of the same name it would be
  // unclear which one the program reads.
  for (const auto& [name, value] : options.environment_) {
    std::erase_if(environment, [&](const auto& entry) { return entry.first == name; });
    if (value) environment.emplace_back(name, *value);
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);

  client->process_ = std::make_unique<Process>(Process::Options{
      .argv = {options.program_.string()},
      .environment = entries,
      .directory = own,
      .out = own / "stdout.txt",
      .err = client->output_,
      .fds = {},
      .read_only = options.read_only_,
      .ignored_signals = options.ignored_signals_,
  });
  clients_.push_back(std::move(client));
  return *clients_.back();
}

std::string Session::client_states() {
  std::string text;
  for (std::size_t i = 0; i < clients_.size(); ++i) {
    Process& process = *clients_[i]->process_;
    const auto status = process.poll();
    text += "client " + std::to_string(i) + " (pid " + std::to_string(process.pid()) +
            "): " + (status ? describe(*status) : std::string("running")) + "\n";
  }
  return text;
}

namespace {

// A line of the Wayland protocol log (WAYLAND_DEBUG): "[1234.567]  -> object@id.request(...)" or
// "[1234.567] object@id.event(...)".
bool is_protocol_line(std::string_view line) {
  if (!line.starts_with('[')) return false;
  const std::size_t close = line.find("] ");
  return close != std::string_view::npos &&
         line.substr(1, close - 1).find_first_not_of("0123456789. ") == std::string_view::npos;
}

std::string without_protocol_log(const std::string& text) {
  std::string kept;
  for (const std::string& line : lines_of(text)) {
    if (!is_protocol_line(line)) kept += line + "\n";
  }
  return kept;
}

}  // namespace

// Reads the file anew on each call, so it gives what the client has written so far. Under Wayland
// the log would otherwise bury the program's own messages.
std::string Session::Client::error_output() const {
  return without_protocol_log(read_file(output_));
}

std::vector<std::string> Session::Client::toplevel_requests(std::string_view request) const {
  std::vector<std::string> found;
  // The leading point and the parenthesis pin down the full name, so one request is not taken for
  // another that merely contains it.
  const std::string marker = "." + std::string(request) + "(";
  for (const std::string& line : lines_of(read_file(output_))) {
    // The arrow marks what the client sends. Events coming from the compositor for the same object
    // have none and are left out.
    if (!is_protocol_line(line) || line.find(" -> xdg_toplevel@") == std::string::npos) continue;
    const std::size_t at = line.find(marker);
    if (at == std::string::npos || !line.ends_with(")")) continue;
    const std::size_t from = at + marker.size();
    found.push_back(line.substr(from, line.size() - 1 - from));
  }
  return found;
}

std::optional<int> Session::Client::threads() const {
  std::ifstream status(std::filesystem::path("/proc") / std::to_string(process_->pid()) / "status");
  for (std::string line; std::getline(status, line);) {
    // "Threads:" is 8 characters long, and stoi skips the tab that follows. The loop finds nothing
    // when the process is gone from /proc, and the result is then nullopt.
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  return std::nullopt;
}

std::optional<ExitStatus> Session::Client::wait_exit(std::chrono::milliseconds timeout) {
  // The result of the wait is not needed: the poll after it gives the status, or nullopt if the
  // client is still running.
  session_->wait_until([&] { return process_->poll().has_value(); }, timeout);
  return process_->poll();
}

std::vector<WebProcess> Session::Client::web_processes() const {
  const std::vector<ProcessEntry> tree = process_tree(process_->pid());
  std::vector<WebProcess> found;
  for (const ProcessEntry& process : tree) {
    if (process.command != kWebProcessCommand) continue;
    WebProcess web;
    web.pid = process.pid;
    web.parent = process.parent;
    // The parent is looked up again because it may be a sandbox wrapper and not the client itself.
    // It may also have ended since the tree was read, and then its name stays empty.
    if (const auto parent = process_entry(process.parent)) web.parent_command = parent->command;
    web.mount_namespace = mount_namespace_of(process.pid);
    found.push_back(std::move(web));
  }
  // Sorted so that two calls can be compared directly; the tree's own order depends on who started
  // whom.
  std::sort(found.begin(), found.end(),
            [](const WebProcess& a, const WebProcess& b) { return a.pid < b.pid; });
  return found;
}

std::string Session::Client::mount_namespace() const {
  // poll() comes first so that a client that has ended is not looked up by a number that may now
  // belong to another process.
  return process_->poll() ? std::string() : mount_namespace_of(process_->pid());
}

std::set<pid_t> Session::Client::process_ids() const {
  std::set<pid_t> ids;
  for (const ProcessEntry& process : process_tree(process_->pid())) ids.insert(process.pid);
  return ids;
}

// Returns only the processes that the signal reached, and does not wait for them to disappear. The
// client stays alive, which lets a test see how it handles the loss.
std::vector<pid_t> Session::Client::kill_web_processes() {
  std::vector<pid_t> killed;
  for (const WebProcess& web : web_processes()) {
    if (::kill(web.pid, SIGKILL) == 0) killed.push_back(web.pid);
  }
  return killed;
}

// Counts the client's main process alone, and gives zero once it is gone.
std::chrono::milliseconds Session::Client::cpu_time() const {
  const auto own = process_entry(process_->pid());
  return own ? ticks_to_time(own->cpu_ticks) : std::chrono::milliseconds(0);
}

// Covers the processes alive now. One that ends takes its time with it, so the sum can be lower on
// a later call. The ticks are added before conversion, so rounding happens once.
std::chrono::milliseconds Session::Client::tree_cpu_time() const {
  unsigned long long ticks = 0;
  for (const ProcessEntry& process : process_tree(process_->pid())) ticks += process.cpu_ticks;
  return ticks_to_time(ticks);
}

bool Session::wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                         std::chrono::milliseconds check_every) {
  return server_->wait_until(condition, timeout, check_every);
}

// `target` has to equal the whole request target, query included. Without a host any Host header
// counts. `from` is a position in the request list, which lets a test leave out what came before
// its action.
std::size_t Session::count_requests(std::string_view target, std::optional<std::string_view> host,
                                    std::size_t from) const {
  const auto& requests = server_->requests();
  std::size_t count = 0;
  for (std::size_t i = from; i < requests.size(); ++i) {
    if (requests[i].target == target && (!host || requests[i].host == *host)) ++count;
  }
  return count;
}

bool Session::wait_for_request(std::string_view target, std::optional<std::string_view> host,
                               std::size_t from) {
  return wait_until([&] { return count_requests(target, host, from) > 0; });
}

std::optional<Doc> Session::wait_for_doc(const std::function<bool(const Doc&)>& match,
                                         std::size_t from) {
  // Matches loads in frames as well as top-level documents; the caller's condition has to tell
  // them apart. Reports before `from` are not considered, so an earlier load of the same page is
  // not taken for a new one.
  const auto report = server_->wait_for_report(
      [&](const Json& r) {
        return r.value("event", "") == "load" && match(Doc{r.value("doc", ""), r});
      },
      kPatience, from);
  if (!report) return std::nullopt;
  return Doc{report->value("doc", ""), *report};
}

std::optional<Doc> Session::wait_for_page(const std::string& href, std::size_t from,
                                          std::chrono::milliseconds timeout) {
  const auto report = server_->wait_for_report(
      [&](const Json& r) {
        // Stricter than wait_for_doc(): only a top-level document at exactly this address counts,
        // and only one in which the program's desktop record was present as an object when the
        // probe ran.
        return r.value("event", "") == "load" && r.value("top", false) &&
               r.value("href", "") == href && r.value("desktop", "") == "object";
      },
      timeout, from);
  if (!report) return std::nullopt;
  return Doc{report->value("doc", ""), *report};
}

// Runs `code` as the body of an async function in the document and waits for its result, so it may
// use await and needs a return: "return 1 + 1;" gives 2. nullopt means that no answer came in time
// or that the code threw; in the second case the test is marked as failed as well.
std::optional<Json> Session::run(const Doc& doc, const std::string& code,
                                 std::chrono::milliseconds timeout) {
  const int id = ++next_command_;
  // Taken before the command is queued, so its answer is always inside the range searched and
  // older reports are not looked through.
  const std::size_t from = report_mark();
  commands_[doc.id].push_back(Command{id, code});
  const auto result = server_->wait_for_report(
      [&](const Json& r) {
        return r.value("event", "") == "result" && r.value("doc", "") == doc.id &&
               r.value("id", 0) == id;
      },
      timeout, from);
  if (!result) {
    // The document is gone (or too busy): the command must not run later by surprise.
    auto& queue = commands_[doc.id];
    // Has an effect only while the command is still waiting. If the page has already fetched it,
    // the code may still be running, and its late answer is ignored because later calls use other
    // numbers.
    std::erase_if(queue, [&](const Command& c) { return c.id == id; });
    return std::nullopt;
  }
  if (!result->value("ok", false)) {
    ADD_FAILURE() << "the page's code failed: " << result->value("error", "") << "\n" << code;
    return std::nullopt;
  }
  // A script that returns nothing reports null. That arrives as a JSON null inside the optional,
  // which differs from nullopt.
  return result->contains("value") ? (*result)["value"] : Json();
}

// Queues code without waiting for it, which suits code that makes its own document go away before
// it can report. A failure in it does not fail the test.
void Session::post(const Doc& doc, const std::string& code) {
  commands_[doc.id].push_back(Command{++next_command_, code});
}

// The time of the document's last request for a command, or nullopt if it has never asked.
std::optional<Clock::time_point> Session::last_seen(const std::string& doc) const {
  const auto found = seen_.find(doc);
  if (found == seen_.end()) return std::nullopt;
  return found->second;
}

void Session::serve_https() {
  const std::filesystem::path folder = root_ / "tls";
  std::filesystem::create_directories(folder);
  const std::filesystem::path certificate = folder / "certificate.pem";
  const std::filesystem::path key = folder / "key.pem";
  // A self-signed certificate, which clients reject unless told otherwise. The alternative names
  // matter, because clients check these against the address. The key is left without a passphrase
  // so that the server can load it unattended.
  const ToolResult made =
      tool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-days", "2", "-subj", "/CN=localhost", "-addext",
            "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", key.string(), "-out",
            certificate.string()});
  if (made.status != 0) {
    throw std::runtime_error("openssl did not make a certificate: " +
                             read_file(root_ / "tools.err"));
  }
  // Another run of these tests may hold the port for a while.
  std::optional<std::string> error;
  const auto deadline = Clock::now() + 120s;
  while ((error = server_->listen_tls(kTlsPort, certificate, key)) && Clock::now() < deadline) {
    std::this_thread::sleep_for(250ms);
  }
  if (error) throw std::runtime_error(*error);
}

// Empty until the recorder has been launched for the first time, as the file does not exist
// before.
std::vector<std::string> Session::browser_log() const {
  return lines_of(read_file(root_ / "browser.log"));
}

bool Session::wait_for_browser(std::string_view url) {
  return wait_until(
      [&] {
        const auto log = browser_log();
        // Compares whole lines, and earlier launches count too: an address that was opened before
        // in the same session is found at once.
        return std::find(log.begin(), log.end(), url) != log.end();
      },
      kPatience, 50ms);
}

// Returns the server's number, which is its place in the list and also names its folder. Servers
// are never removed from the list, so a number stays valid after its server has stopped.
int Session::start_notification_server(NotifyMode mode, BodyMarkup markup, Actions actions) {
  const int number = static_cast<int>(notification_servers_.size());
  const std::filesystem::path own = root_ / ("notifications-" + std::to_string(number));
  std::filesystem::create_directories(own);
  const char* mode_name = mode == NotifyMode::kAnswer  ? "answer"
                          : mode == NotifyMode::kError ? "error"
                                                       : "silent";
  const char* path = std::getenv("PATH");
  notification_servers_.push_back(std::make_unique<Process>(Process::Options{
      .argv = {kNotificationServer.string(), "--log", (own / "log.jsonl").string(), "--mode",
               mode_name, "--markup", markup == BodyMarkup::kAnnounced ? "yes" : "no", "--actions",
               actions == Actions::kAnnounced ? "yes" : "no", "--ready", (own / "ready").string()},
      .environment = {environment_entry("PATH", path != nullptr ? path : "/usr/bin:/bin"),
                      environment_entry("DBUS_SESSION_BUS_ADDRESS", bus_address_),
                      environment_entry(kSessionVariable, root_.string())},
      .directory = own,
      .out = own / "output.txt",
      .err = own / "output.txt",
      .fds = {},
      .read_only = {},
      .ignored_signals = {},
  }));
  Process& server = *notification_servers_.back();
  // The wait also ends when the server exits, so a start that fails is noticed early. That is why
  // the ready file is checked once more: only its presence means success.
  if (!wait_until([&] { return std::filesystem::exists(own / "ready") || server.poll(); }, 30s) ||
      !std::filesystem::exists(own / "ready")) {
    throw std::runtime_error("the notification server did not take the name: " +
                             read_file(own / "output.txt"));
  }
  return number;
}

// Merges the logs of all servers, stopped ones included, or gives one server's alone. The files
// are read from the start on every call, so the list holds everything since the session began.
std::vector<Json> Session::notifications(std::optional<int> server) const {
  std::vector<Json> calls;
  for (int number = 0; number < static_cast<int>(notification_servers_.size()); ++number) {
    if (server && *server != number) continue;
    const std::string text =
        read_file(root_ / ("notifications-" + std::to_string(number)) / "log.jsonl");
    // A line still being written has no line break yet: it is left for the next look.
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
      // Parsed without exceptions: a line that is not valid JSON is left out and does not end the
      // test.
      Json call = Json::parse(text.substr(start, end - start), nullptr, false);
      if (!call.is_discarded()) calls.push_back(std::move(call));
    }
  }
  // The sort is needed because the logs are read one server after another. Being stable, it keeps
  // calls with the same time in the order in which they were logged.
  std::stable_sort(calls.begin(), calls.end(), [](const Json& a, const Json& b) {
    return a.value("time_ms", 0.0) < b.value("time_ms", 0.0);
  });
  return calls;
}

// Returns what has been logged even when the time runs out, so the caller has to check the size.
// There may also be more than `count`.
std::vector<Json> Session::wait_for_notifications(std::size_t count,
                                                  std::chrono::milliseconds timeout) {
  std::vector<Json> calls;
  wait_until(
      [&] {
        calls = notifications();
        return calls.size() >= count;
      },
      timeout, 10ms);
  return calls;
}

namespace {

// A connection of the test's own to the session bus, for one request.
struct BusConnection {
  // Opens a private connection and not GLib's shared one, so closing it affects nobody else. If it
  // fails, `connection` is null and the methods that use it report failure.
  explicit BusConnection(const std::string& address)
      : connection(g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr)) {}
  ~BusConnection() {
    if (connection == nullptr) return;
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

  // Calls `method` of the notification server's owner; whether it answered without an error.
  bool call_server(const char* interface, const char* method, GVariant* parameters) {
    if (connection == nullptr) {
      // A new variant has a floating reference, which a D-Bus call takes over. Without a call it
      // has to be taken and released here, or it would leak.
      g_variant_unref(g_variant_ref_sink(parameters));
      return false;
    }
    // Waits at most 10 seconds. The reply's contents are not used; a null reply covers an error, a
    // timeout and a name without an owner.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", interface,
        method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
  }

  GDBusConnection* connection;
};

}  // namespace

// Uses an interface that belongs to the test server and not to the desktop's notification
// standard. "(us)" is the notification's number followed by the action's key.
bool Session::invoke_notification_action(std::uint32_t id, const std::string& key) {
  BusConnection bus(bus_address_);
  return bus.call_server("my.velmora.brightdock.TestNotifications", "InvokeAction",
                         g_variant_new("(us)", id, key.c_str()));
}

bool Session::close_notification(std::uint32_t id) {
  BusConnection bus(bus_address_);
  return bus.call_server("org.freedesktop.Notifications", "CloseNotification",
                         g_variant_new("(u)", id));
}

// Sends the signal that a click on an action causes, but from a connection that does not own the
// notification service's name. It lets a test see whether the client checks the sender. Returns
// the number of the process's connections it was sent to, so 0 means that the test proved nothing.
int Session::send_action_invoked_from_elsewhere(pid_t pid, std::uint32_t id,
                                                const std::string& key) {
  BusConnection bus(bus_address_);
  if (bus.connection == nullptr) return 0;
  GVariant* names = g_dbus_connection_call_sync(bus.connection, "org.freedesktop.DBus",
                                                "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                                                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
  if (names == nullptr) return 0;
  int reached = 0;
  GVariantIter* iter = nullptr;
  const char* name = nullptr;
  g_variant_get(names, "(as)", &iter);
  while (g_variant_iter_loop(iter, "&s", &name)) {
    // Names that start with ':' are the unique ones, one for each connection. Skipping the others
    // keeps a connection that also owns a well-known name from being sent the signal twice.
    if (name[0] != ':') continue;
    GVariant* owner_pid = g_dbus_connection_call_sync(
        bus.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    // The connection may have closed since the list was made; the bus then answers with an error
    // and the name is passed over.
    if (owner_pid == nullptr) continue;
    guint32 found = 0;
    g_variant_get(owner_pid, "(u)", &found);
    g_variant_unref(owner_pid);
    if (static_cast<pid_t>(found) != pid) continue;
    // Addressed to one connection and not broadcast, so other listeners on the bus do not see it.
    if (g_dbus_connection_emit_signal(bus.connection, name, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", "ActionInvoked",
                                      g_variant_new("(us)", id, key.c_str()), nullptr)) {
      ++reached;
    }
  }
  g_variant_iter_free(iter);
  g_variant_unref(names);
  // Emitting only queues the message. It has to be flushed before `bus` closes the connection on
  // return.
  g_dbus_connection_flush_sync(bus.connection, nullptr, nullptr);
  return reached;
}

// A number that was never handed out makes at() throw, here and in stop_notification_server().
bool Session::notification_server_running(int server) {
  return !notification_servers_.at(static_cast<std::size_t>(server))->poll().has_value();
}

void Session::stop_notification_server(int server) {
  // Killed without warning, so the server has no chance to close its notifications or give up its
  // name in an orderly way; the bus notices the lost connection.
  notification_servers_.at(static_cast<std::size_t>(server))->kill_group();
}

// Runs a command-line tool to its end and gives its standard output. Errors of all tools are
// appended to one file, tools.err. DISPLAY is the session's X server, so Wayland windows are not
// visible to these tools.
ToolResult Session::tool(const std::vector<std::string>& argv) {
  // Gives each call its own output file. As files are opened for appending, a shared name could
  // mix the outputs of two calls.
  static int counter = 0;
  const std::filesystem::path out = root_ / ("tool-" + std::to_string(++counter) + ".out");
  const char* path = std::getenv("PATH");
  Process process(Process::Options{
      .argv = argv,
      .environment = {environment_entry("PATH", path != nullptr ? path : "/usr/bin:/bin"),
                      environment_entry("DISPLAY", display_),
                      environment_entry(kSessionVariable, root_.string())},
      .directory = root_,
      .out = out,
      .err = root_ / "tools.err",
      .fds = {},
      .read_only = {},
      .ignored_signals = {},
  });
  ToolResult result;
  if (wait_until([&] { return process.poll().has_value(); }, 30s, 5ms)) {
    const ExitStatus status = *process.poll();
    // A tool killed by a signal gets -1, which no normal exit can give. One that outlasts the 30
    // seconds is killed when `process` is destroyed at the end of the function.
    result.status = status.signaled ? -1 : status.code;
  }
  result.out = read_file(out);
  std::filesystem::remove(out);
  return result;
}

std::vector<unsigned long> Session::find_windows() {
  // Anchored at both ends, so windows whose title merely contains the program's do not count.
  return find_windows(std::string("^") + kTitle + "$");
}

// Finds visible windows only. xdotool reports an error when nothing matches, so its status is not
// looked at: no output simply means no windows.
std::vector<unsigned long> Session::find_windows(const std::string& title_pattern) {
  const ToolResult found = tool({"xdotool", "search", "--onlyvisible", "--name", title_pattern});
  std::vector<unsigned long> windows;
  for (const std::string& line : lines_of(found.out)) {
    if (!line.empty()) windows.push_back(std::stoul(line));
  }
  return windows;
}

// Waits for exactly `count`, so more windows than expected also run into the timeout. The last
// list seen is returned either way, and the caller has to check its size.
std::vector<unsigned long> Session::wait_for_windows(std::size_t count) {
  std::vector<unsigned long> windows;
  wait_until(
      [&] {
        windows = find_windows();
        return windows.size() == count;
      },
      kPatience, 100ms);
  return windows;
}

unsigned long Session::wait_for_window(const std::string& title_pattern,
                                       std::chrono::milliseconds timeout) {
  unsigned long window = 0;
  wait_until(
      [&] {
        const auto found = find_windows(title_pattern);
        // Accepts only an unambiguous match: with two windows of that title the wait goes on. 0 is
        // no valid window id, so it stands for not found.
        if (found.size() == 1) window = found[0];
        return window != 0;
      },
      timeout, 100ms);
  return window;
}

// Succeeds at once if no such window has appeared yet, so a test has to see the window open before
// it waits for it to close.
bool Session::wait_for_no_window(const std::string& title_pattern,
                                 std::chrono::milliseconds timeout) {
  return wait_until([&] { return find_windows(title_pattern).empty(); }, timeout, 100ms);
}

std::optional<Geometry> Session::geometry(unsigned long window) {
  const ToolResult info = tool({"xwininfo", "-id", std::to_string(window)});
  if (info.status != 0) return std::nullopt;
  // From "Absolute upper-left X:  -5" with that label the pattern takes -5; the sign occurs for
  // windows partly off the screen. Labels are case-sensitive, so "Width" does not match the line
  // "Border width".
  const auto number = [&](const char* label) -> std::optional<int> {
    const std::regex pattern(std::string(label) + R"(:\s*(-?\d+))");
    std::smatch match;
    if (!std::regex_search(info.out, match, pattern)) return std::nullopt;
    return std::stoi(match[1]);
  };
  const auto x = number("Absolute upper-left X");
  const auto y = number("Absolute upper-left Y");
  const auto width = number("Width");
  const auto height = number("Height");
  // All four or nothing: a window that vanishes halfway gives no partly filled geometry.
  if (!x || !y || !width || !height) return std::nullopt;
  return Geometry{*x, *y, *width, *height};
}

// Reads the hint that the program sets for window managers: "minimum size: 480 by 320" gives {480,
// 320}. nullopt when the window is gone or has no minimum.
std::optional<std::pair<int, int>> Session::minimum_size(unsigned long window) {
  const ToolResult hints = tool({"xprop", "-id", std::to_string(window), "WM_NORMAL_HINTS"});
  const std::regex pattern(R"(program specified minimum size: (\d+) by (\d+))");
  std::smatch match;
  if (hints.status != 0 || !std::regex_search(hints.out, match, pattern)) return std::nullopt;
  return std::pair{std::stoi(match[1]), std::stoi(match[2])};
}

// This is the number that the window itself announces in a property, so a window without that
// property gives nullopt.
std::optional<pid_t> Session::window_pid(unsigned long window) {
  const ToolResult found = tool({"xdotool", "getwindowpid", std::to_string(window)});
  if (found.status != 0) return std::nullopt;
  return static_cast<pid_t>(std::stol(found.out));
}

bool Session::press_keys(unsigned long window, const std::vector<std::string>& keys) {
  // Focusing and typing are chained in one xdotool run, and --sync waits for the focus to arrive
  // before the first key goes out. The keys have to come last, because "key" takes the remaining
  // arguments, each a key or a combination such as ctrl+f.
  std::vector<std::string> argv = {"xdotool", "windowfocus", "--sync", std::to_string(window),
                                   "key"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  return tool(argv).status == 0;
}

// Finds the window in which a nested compositor shows its output. Keys sent to it reach the
// Wayland client that has the focus inside. A headless compositor has no such window, and the wait
// then ends with nullopt.
std::optional<unsigned long> Session::compositor_window() {
  std::optional<unsigned long> found;
  wait_until([&] {
    const ToolResult result = tool({"xdotool", "search", "--onlyvisible", "--class", "weston"});
    const auto lines = lines_of(result.out);
    if (!lines.empty() && !lines[0].empty()) found = std::stoul(lines[0]);
    return found.has_value();
  });
  return found;
}

bool Session::type_text(unsigned long window, const std::string& text) {
  // The 20 ms between keystrokes give the program time to handle each one. The "--" keeps text
  // that begins with a dash from being read as an option.
  return tool({"xdotool", "windowfocus", "--sync", std::to_string(window), "type", "--delay", "20",
               "--", text})
             .status == 0;
}

// --- the fixture

void E2eTest::SetUp() { session_ = std::make_unique<Session>(); }

// GoogleTest finds this by its name and signature and uses it to show the parameter in its output,
// where it would otherwise print a bare value.
void PrintTo(DisplayServer server, std::ostream* out) {
  *out << (server == DisplayServer::x11       ? "X11"
           : server == DisplayServer::wayland ? "Wayland"
                                              : "WaylandWithKeyboard");
}

void E2eTest::TearDown() {
  if (HasFailure() && session_) {
    // What the client said and what the server saw, to tell why.
    std::cerr << session_->client_states();
    // Client folders are numbered without gaps from 0, so the first missing one ends the loop.
    for (int i = 0;; ++i) {
      const auto own = session_->root() / ("client-" + std::to_string(i));
      if (!std::filesystem::exists(own)) break;
      std::cerr << "--- client " << i << " standard error:\n"
                << without_protocol_log(read_file(own / "stderr.txt")).substr(0, 8000) << "\n";
    }
    std::cerr << "--- notifications:\n";
    for (const auto& call : session_->notifications()) std::cerr << "  " << call.dump() << "\n";
    std::cerr << "--- browser launches:\n";
    for (const auto& line : session_->browser_log()) std::cerr << "  " << line << "\n";
    std::cerr << "--- requests (commands left out):\n";
    for (const auto& request : session_->server().requests()) {
      // Each open document asks for a command about every 100 ms, and those lines would hide the
      // rest.
      if (request.path == "/command") continue;
      std::cerr << "  " << request.method << " " << request.target << " (Host: " << request.host
                << ")\n";
    }
  }
  // Has to come last: destroying the session removes the folder from which the logs above are
  // read.
  session_.reset();
}

}  // namespace e2e
