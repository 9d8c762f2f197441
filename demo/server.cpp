// The demo's stand-in for the remote web application: serves a folder (by default the demo's
// pages) on 127.0.0.1 and ::1 and prints every request, until interrupted.
//
//   brightdock-demo-server [--port PORT] [FOLDER]

#include <glib-unix.h>
#include <glib.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "loopback_server/loopback_server.hpp"

namespace {

constexpr const char* kUsage = "usage: brightdock-demo-server [--port PORT] [FOLDER]\n";

struct Options {
  std::uint16_t port = BRIGHTDOCK_DEMO_PORT;
  const char* folder = BRIGHTDOCK_DEMO_DIR;
};

// The whole text must be decimal digits giving 1 to 65535. from_chars skips no leading space and
// takes no sign for an unsigned type, so "+80", "80a", "0" and "65536" all return false and leave
// port unchanged.
bool parse_port(std::string_view text, std::uint16_t& port) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
    return false;
  }
  port = static_cast<std::uint16_t>(value);
  return true;
}

// A repeated port overwrites the earlier one, while a second folder is refused. A final "--port"
// without a value fails the first test and, starting with a dash, ends in the refusing branch.
bool parse_options(int argc, char** argv, Options& options) {
  bool have_folder = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--port" && i + 1 < argc) {
      if (!parse_port(argv[++i], options.port)) return false;
    } else if (argument.starts_with("--port=")) {
      // Skips the seven characters of "--port=", so "--port=8080" passes on "8080"; "--port="
      // passes on an empty text, which parse_port refuses.
      if (!parse_port(argument.substr(7), options.port)) return false;
    } else if (!argument.starts_with("-") && !have_folder) {
      options.folder = argv[i];
      have_folder = true;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!g_file_test(options.folder, G_FILE_TEST_IS_DIR)) {
    std::fprintf(stderr, "brightdock-demo-server: %s is not a folder\n", options.folder);
    return 1;
  }

  loopback::Server server;
  server.serve_folder(options.folder);
  server.on_request([](const loopback::Request& request) {
    std::printf("%s %s  (Host: %s)\n", request.method.c_str(), request.target.c_str(),
                request.host.c_str());
    // Output to a pipe or file is block-buffered, so without the flush a request would show up
    // late.
    std::fflush(stdout);
  });
  if (const auto error = server.listen(options.port)) {
    std::fprintf(stderr, "brightdock-demo-server: %s\n", error->c_str());
    return 1;
  }
  std::printf(
      "brightdock-demo-server: serving %s at http://localhost:%u/ and http://127.0.0.1:%u/\n",
      options.folder, options.port, options.port);
  std::fflush(stdout);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Captures nothing, so it converts to the plain function pointer GLib takes; the loop arrives
  // through data.
  const auto quit = [](gpointer data) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_CONTINUE;
  };
  // GLib runs these callbacks from the main loop, not inside the signal handler, so quitting the
  // loop there is allowed.
  g_unix_signal_add(SIGINT, quit, loop);
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGHUP, quit, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
