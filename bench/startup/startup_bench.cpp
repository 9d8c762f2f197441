// Start-up benchmark: the client against the floor (a minimal WebKitGTK window program, run
// plain and with the web process sandboxed as in the client), interleaved: kRuns rounds, each
// running every program once, the order shuffled anew each round (the same shuffles every time
// the benchmark runs), so that no program always follows the same one, whose ending could still
// weigh on the machine.
//
// - Cold start: a new data and cache folder each run. For each run it measures the time from
//   process start to the page's first contentful paint, and the proportional set size (PSS) of
//   the whole process tree (UI, network and web processes, and the sandbox's helpers) once the
//   page has painted and settled.
// - Warm start: the page also loads a 2 MiB script that may be cached for a day. Each run starts
//   the program once on new folders, lets it settle (so that the engine has written its cache),
//   ends it, and measures the first paint of a second start on the same folders; the script must
//   come from the cache then, for both programs (the benchmark checks that the server was not
//   asked for it again).
//
// It prints the medians and the ratios against the floor with the same sandbox, and the
// program's own share apart: the time from the page's request to its paint, and the web
// process's memory.
//
//   startup_bench CLIENT FLOOR PORT
//
// CLIENT must be a build whose URL_APP is http://localhost:PORT/?bd_client=desktop. The
// benchmark brings its own display (Xvfb) and session bus, and serves the page itself. Another
// build of the client may stand in FLOOR's place, to hold a change against the client before
// it: it takes the floor's two turns (it ignores their arguments, and sandboxes itself).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server/loopback_server.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

extern char** environ;

namespace {

constexpr int kRuns = 15;

// The page reports its own first contentful paint, as epoch milliseconds. The warm page loads
// the script first, which holds the paint back until it has run.
constexpr const char* kPageHead = R"html(<!DOCTYPE html>
<html lang="es"><head><meta charset="utf-8"><title>Velmora BrightDock</title>
<script>
new PerformanceObserver(function (list) {
  list.getEntries().forEach(function (entry) {
    if (entry.name === 'first-contentful-paint') {
      fetch('/report', {method: 'POST', body: JSON.stringify(
          {fcp: performance.timeOrigin + entry.startTime})});
    }
  });
}).observe({type: 'paint', buffered: true});
</script>)html";
constexpr const char* kWarmScript = R"html(<script src="/aplicacion.js"></script>)html";
constexpr const char* kPageBody = R"html(</head>
<body><h1>Velmora BrightDock</h1><p>Conectando con localhost&#8230;</p></body></html>
)html";
constexpr const char* kScriptPath = "/aplicacion.js";

// About 2 MiB of script that does a little work when it runs, as an application's bundle does.
std::string application_script() {
  std::string script = "var modulos = [\n";
  for (int module = 0; script.size() < std::size_t{2} * 1024 * 1024; ++module) {
    script += "  function modulo" + std::to_string(module) + "(entrada) { var salida = entrada * " +
              std::to_string(module % 97) + "; return 'modulo " + std::to_string(module) +
              ": ' + salida; },\n";
  }
  script += "];\nvar iniciados = modulos.length;\n";
  return script;
}

double now_epoch_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
  std::vector<std::string> env_storage;
  for (char** e = environ; *e != nullptr; ++e) env_storage.emplace_back(*e);
  for (const std::string& e : extra_env) {
    const std::string name = e.substr(0, e.find('=') + 1);
    std::erase_if(env_storage, [&](const std::string& s) { return s.starts_with(name); });
    env_storage.push_back(e);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (std::string& e : env_storage) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The process and all its descendants, from /proc.
std::set<pid_t> process_tree(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    children[parent].push_back(std::stoi(name));
  }
  std::set<pid_t> tree{root};
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    for (const pid_t child : children[pid]) {
      if (tree.insert(child).second) todo.push_back(child);
    }
  }
  return tree;
}

// What a process of the tree is, for the breakdown of its memory: the program itself, or one of
// the engine's processes and the sandbox's helpers by their command name.
std::string role_of(pid_t pid, pid_t root) {
  if (pid == root) return "program";
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  if (name.starts_with("WebKitWebProces")) return "web";
  if (name.starts_with("WebKitNetworkPr")) return "network";
  return "helpers";
}

// The proportional set size of the processes by role: shared pages count once across the tree,
// so that the figure is what the programs add to the machine.
std::map<std::string, double> pss_mib(const std::set<pid_t>& pids, pid_t root) {
  std::map<std::string, double> mib;
  for (const pid_t pid : pids) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
      if (line.starts_with("Pss:")) mib[role_of(pid, root)] += std::stod(line.substr(4)) / 1024.0;
    }
  }
  return mib;
}

// Whether the process has ended: gone, or a zombie that nobody has reaped yet.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z';
}

// Ends the program as a session does (SIGTERM), kills what is left after a second, and waits
// until every process of its tree has ended, so that no run starts beside the end of another.
void stop_tree(pid_t root) {
  const std::set<pid_t> tree = process_tree(root);
  for (const pid_t pid : tree) kill(pid, SIGTERM);
  for (int i = 0; i < 50 && waitpid(root, nullptr, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  for (const pid_t pid : tree) kill(pid, SIGKILL);
  waitpid(root, nullptr, 0);
  for (int i = 0; i < 250 && !std::all_of(tree.begin(), tree.end(), ended); ++i) {
    std::this_thread::sleep_for(20ms);
  }
}

struct Sample {
  double first_paint_ms;
  double page_request_ms;  // when the server was asked for the page, from the process start
  std::map<std::string, double> memory_mib;  // by role
  [[nodiscard]] double total_mib() const {
    double total = 0;
    for (const auto& [role, mib] : memory_mib) total += mib;
    return total;
  }
};

// Starts the program on the folders under `scratch` (new ones when `fresh`), waits for its first
// paint and for it to settle, reads its memory and ends it.
std::optional<Sample> measure(loopback::Server& server, const std::vector<std::string>& argv,
                              const fs::path& scratch, bool fresh) {
  if (fresh) fs::remove_all(scratch);
  fs::create_directories(scratch / "data");
  fs::create_directories(scratch / "config");
  fs::create_directories(scratch / "cache");
  const std::size_t reports_before = server.reports().size();
  const std::size_t requests_before = server.requests().size();
  const auto started = std::chrono::steady_clock::now();
  const double start = now_epoch_ms();
  const pid_t pid = spawn(argv, {"XDG_DATA_HOME=" + (scratch / "data").string(),
                                 "XDG_CONFIG_HOME=" + (scratch / "config").string(),
                                 "XDG_CACHE_HOME=" + (scratch / "cache").string()});
  if (pid < 0) return std::nullopt;
  const auto report = server.wait_for_report(
      [](const nlohmann::json& r) { return r.contains("fcp"); }, 30s, reports_before);
  std::optional<Sample> sample;
  if (report) {
    const double paint = (*report)["fcp"].get<double>() - start;
    // Let the processes finish starting up before the memory is read; the engine writes its
    // cache meanwhile too.
    server.wait_until([] { return false; }, 2000ms);
    const auto requests = server.requests();
    const auto page = std::find_if(requests.begin() + static_cast<std::ptrdiff_t>(requests_before),
                                   requests.end(),
                                   [](const loopback::Request& r) { return r.path == "/"; });
    const double asked =
        page == requests.end()
            ? paint
            : std::chrono::duration<double, std::milli>(page->at - started).count();
    sample = Sample{paint, asked, pss_mib(process_tree(pid), pid)};
  }
  stop_tree(pid);
  return sample;
}

std::size_t script_requests(const loopback::Server& server) {
  return static_cast<std::size_t>(
      std::count_if(server.requests().begin(), server.requests().end(),
                    [](const loopback::Request& r) { return r.path == kScriptPath; }));
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Xvfb on a free display and a private session bus, for the benchmark's own runs.
struct Desktop {
  pid_t xvfb = -1;
  pid_t bus = -1;

  bool start() {
    int display_pipe[2];
    int bus_pipe[2];
    if (pipe(display_pipe) != 0 || pipe(bus_pipe) != 0) return false;
    xvfb = fork();
    if (xvfb == 0) {
      close(display_pipe[0]);
      const std::string fd = std::to_string(display_pipe[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(display_pipe[1]);
    const std::string display = read_line(display_pipe[0]);
    if (display.empty()) return false;
    setenv("DISPLAY", (":" + display).c_str(), 1);
    bus = fork();
    if (bus == 0) {
      close(bus_pipe[0]);
      // The bus and the services it starts (portals, accessibility) log to their standard error;
      // none of it belongs in the figures.
      const int quiet = open("/dev/null", O_WRONLY);
      if (quiet >= 0) dup2(quiet, STDERR_FILENO);
      const std::string fd = "--print-address=" + std::to_string(bus_pipe[1]);
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", fd.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(bus_pipe[1]);
    const std::string address = read_line(bus_pipe[0]);
    if (address.empty()) return false;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return true;
  }

  ~Desktop() {
    for (const pid_t pid : {bus, xvfb}) {
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
  }

  static std::string read_line(int fd) {
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n') line += c;
    close(fd);
    return line;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s CLIENT FLOOR PORT\n", argv[0]);
    return 2;
  }
  const std::string client = fs::absolute(argv[1]);
  const std::string floor_program = fs::absolute(argv[2]);
  const auto port = static_cast<std::uint16_t>(std::stoi(argv[3]));
  const std::string page_url = "http://localhost:" + std::to_string(port) + "/?bd_client=desktop";

  Desktop desktop;
  if (!desktop.start()) {
    std::fprintf(stderr, "startup_bench: cannot start Xvfb and a session bus\n");
    return 1;
  }
  loopback::Server server;
  if (const auto error = server.listen(port)) {
    std::fprintf(stderr, "startup_bench: %s\n", error->c_str());
    return 1;
  }
  bool warm_page = false;
  const std::string script = application_script();
  server.set_handler([&](const loopback::Request& request) -> std::optional<loopback::Response> {
    if (request.method != "GET") return std::nullopt;
    loopback::Response response;
    if (request.path == "/") {
      response.body = std::string(kPageHead) + (warm_page ? kWarmScript : "") + kPageBody;
      return response;
    }
    if (request.path == kScriptPath) {
      response.content_type = "text/javascript";
      response.body = script;
      response.headers = {{"Cache-Control", "public, max-age=86400"}};
      return response;
    }
    return std::nullopt;
  });

  const fs::path scratch =
      fs::temp_directory_path() / ("startup-bench-" + std::to_string(getpid()));
  // The client, the floor, and the floor with the web process sandboxed as the client's is.
  constexpr int kPrograms = 3;
  constexpr int kClient = 0;
  constexpr int kSandboxedFloor = 2;
  const char* const names[kPrograms] = {"client", "floor", "floor+sandbox"};
  const std::vector<std::string> commands[kPrograms] = {
      {client}, {floor_program, page_url}, {floor_program, "--sandbox", page_url}};
  auto failed = [&](const char* name, const char* what) {
    std::fprintf(stderr, "startup_bench: %s %s\n", name, what);
    fs::remove_all(scratch);
    return 1;
  };

  std::vector<double> paint[kPrograms];
  std::vector<double> page_request[kPrograms];
  std::vector<double> memory[kPrograms];
  std::map<std::string, std::vector<double>> memory_by_role[kPrograms];
  // One unmeasured run of each first, so that all find the system's files in the page cache.
  for (const auto& command : commands) (void)measure(server, command, scratch, true);
  std::mt19937 shuffle_seed(20261215);
  for (int run = 0; run < kRuns; ++run) {
    std::array<int, kPrograms> order{};
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), shuffle_seed);
    for (const int which : order) {
      const auto sample = measure(server, commands[which], scratch, true);
      if (!sample) return failed(names[which], "did not paint");
      paint[which].push_back(sample->first_paint_ms);
      page_request[which].push_back(sample->page_request_ms);
      memory[which].push_back(sample->total_mib());
      for (const auto& [role, mib] : sample->memory_mib) memory_by_role[which][role].push_back(mib);
    }
  }

  // Warm starts: the client against the floor with the same sandbox.
  warm_page = true;
  const int warm_programs[] = {kClient, kSandboxedFloor};
  std::vector<double> warm_paint[kPrograms];
  for (int run = 0; run < kRuns; ++run) {
    for (int turn = 0; turn < 2; ++turn) {
      const int which = warm_programs[(run + turn) % 2];
      if (!measure(server, commands[which], scratch, true)) {
        return failed(names[which], "did not paint on its first start");
      }
      const std::size_t fetched = script_requests(server);
      const auto sample = measure(server, commands[which], scratch, false);
      if (!sample) return failed(names[which], "did not paint on its second start");
      if (script_requests(server) != fetched) {
        return failed(names[which], "fetched the cached script again on its second start");
      }
      warm_paint[which].push_back(sample->first_paint_ms);
    }
  }
  fs::remove_all(scratch);

  // Each run's time from the page's request to its paint.
  const auto after_request = [&](int which) {
    std::vector<double> after;
    for (std::size_t i = 0; i < paint[which].size(); ++i) {
      after.push_back(paint[which][i] - page_request[which][i]);
    }
    return after;
  };
  double paint_median[kPrograms];
  double memory_median[kPrograms];
  std::printf("start-up, median of %d runs each, interleaved:\n", kRuns);
  std::printf("  cold start (new folders):\n");
  for (int which = 0; which < kPrograms; ++which) {
    paint_median[which] = median(paint[which]);
    memory_median[which] = median(memory[which]);
    std::printf("    %-14s first contentful paint %7.1f ms   process tree PSS %7.1f MiB (",
                names[which], paint_median[which], memory_median[which]);
    const char* separator = "";
    for (const auto& [role, values] : memory_by_role[which]) {
      std::printf("%s%s %.1f", separator, role.c_str(), median(values));
      separator = ", ";
    }
    // Where the time goes: until the page is asked for (the program's start, the engine's
    // processes), and from there to the paint (the web process's load and first frame).
    std::printf(")\n      page asked for at %.1f ms, painted %.1f ms later\n",
                median(page_request[which]), median(after_request(which)));
    std::printf("      paints (ms, sorted):");
    std::vector<double> sorted = paint[which];
    std::sort(sorted.begin(), sorted.end());
    for (const double ms : sorted) std::printf(" %.0f", ms);
    std::printf("\n      from the request to the paint (ms, sorted):");
    std::vector<double> after = after_request(which);
    std::sort(after.begin(), after.end());
    for (const double ms : after) std::printf(" %.0f", ms);
    std::printf("\n");
  }
  // The client runs its web process sandboxed, so the floor with the same sandbox is the one it
  // is held to.
  std::printf(
      "    against %-14s time ratio %.3f (target <= 1.00), PSS %+.1f MiB (target <= +1.5 MiB)\n",
      names[kSandboxedFloor], paint_median[kClient] / paint_median[kSandboxedFloor],
      memory_median[kClient] - memory_median[kSandboxedFloor]);
  // The program's own share of the start, which the machine's noise over the whole start hides:
  // what the page's document costs from its request to its paint (the scripts the program runs
  // at document start), and the web process's memory, where those scripts live.
  const auto request_to_paint = [&](int which) { return median(after_request(which)); };
  const auto web_mib = [&](int which) {
    const auto found = memory_by_role[which].find("web");
    return found == memory_by_role[which].end() ? 0.0 : median(found->second);
  };
  std::printf("    the program's own share, against %s:\n", names[kSandboxedFloor]);
  std::printf(
      "      until the page is asked for   %7.1f ms against %7.1f ms: ratio %.3f (target: "
      "parity)\n",
      median(page_request[kClient]), median(page_request[kSandboxedFloor]),
      median(page_request[kClient]) / median(page_request[kSandboxedFloor]));
  std::printf(
      "      from the request to the paint %7.1f ms against %7.1f ms: %+.1f ms (target <= +1.5 "
      "ms)\n",
      request_to_paint(kClient), request_to_paint(kSandboxedFloor),
      request_to_paint(kClient) - request_to_paint(kSandboxedFloor));
  // The same difference taken within each round, whose runs follow each other closely: what
  // moves the whole machine between rounds (the two programs' medians can move by several
  // milliseconds from one benchmark run to the next) falls out of it.
  std::printf("        paired by round: the median of the rounds' differences %+.1f ms\n",
              median([&] {
                const std::vector<double> client_runs = after_request(kClient);
                const std::vector<double> floor_runs = after_request(kSandboxedFloor);
                std::vector<double> differences;
                for (std::size_t i = 0; i < client_runs.size(); ++i) {
                  differences.push_back(client_runs[i] - floor_runs[i]);
                }
                return differences;
              }()));
  std::printf(
      "      web process PSS               %7.1f MiB against %7.1f MiB: %+.1f MiB (target <= "
      "+1.0 MiB)\n",
      web_mib(kClient), web_mib(kSandboxedFloor), web_mib(kClient) - web_mib(kSandboxedFloor));
  // The plain floor shows what the sandbox itself costs.
  std::printf("    against %-14s time ratio %.3f, PSS %+.1f MiB (the sandbox's share)\n", names[1],
              paint_median[kClient] / paint_median[1], memory_median[kClient] - memory_median[1]);
  std::printf("  warm start (second start, a 2 MiB script from the cache):\n");
  for (const int which : warm_programs) {
    std::printf("    %-14s first contentful paint %7.1f ms\n", names[which],
                median(warm_paint[which]));
  }
  std::printf("    against %-14s time ratio %.3f (target <= 1.05)\n", names[kSandboxedFloor],
              median(warm_paint[kClient]) / median(warm_paint[kSandboxedFloor]));
  return 0;
}
