#include "shell/app.hpp"

#include <gtk/gtk.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "desktop_integration/browser_launcher.hpp"
#include "support/c_boundary.hpp"
#include "application/mime_database.hpp"
#include "application/running_application.hpp"
#include "application/sandbox_environment.hpp"

namespace shell {

using detail::adopt;
using detail::guarded;

namespace {

// How long the program may take at exit for what is still on its way: notifications already
// asked for, and the engine's cache writes.
constexpr std::chrono::seconds kWindDown{1};

[[noreturn]] void fail(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  std::abort();
}

// Builds the configuration on a thread with an 8 MiB stack, as the shell's own start-up
// requires, while this thread waits.
Config build_on_large_stack(ConfigFactory build_config) {
  struct Job {
    ConfigFactory build;
    Config result;
  } job{build_config, {}};
  pthread_attr_t attributes;
  pthread_t thread;
  const bool started = pthread_attr_init(&attributes) == 0 &&
                       pthread_attr_setstacksize(&attributes, std::size_t{8} * 1024 * 1024) == 0 &&
                       pthread_create(
                           &thread, &attributes,
                           [](void* data) noexcept -> void* {
                             auto* j = static_cast<Job*>(data);
                             if (!guarded(false, [j] {
                                   j->result = j->build();
                                   return true;
                                 })) {
                               fail("invalid build-time configuration: it could not be built");
                             }
                             return nullptr;
                           },
                           &job) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) fail("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

// Every window gets this icon; it must be set before the first window exists.
void set_default_icon(const Config::Icon& icon) {
  const auto expected = static_cast<std::size_t>(icon.width) * icon.height * 4;
  if (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != expected) return;
  const auto bytes = adopt(g_bytes_new_static(icon.rgba.data(), icon.rgba.size()));
  const auto pixbuf = adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                      icon.width, icon.height, icon.width * 4));
  gtk_window_set_default_icon(pixbuf.get());
}

struct Startup {
  Config config;
  AppHandle handle;
  SetupHook setup;
  std::unique_ptr<detail::RunningApplication> running;
};

// The event loop is ready: build the WebKit objects, then run the program's hook, once. A hook
// that fails, or throws, ends the program: it cannot run without its window.
void start(GtkApplication* gtk, Startup* startup) {
  if (startup->running) return;
  set_default_icon(startup->config.default_icon);
  // The shell's own top-frame scripts, which run before a window's own.
  std::vector<std::string> shell_scripts;
  if (std::string script = startup->handle.notifications().page_script(); !script.empty()) {
    shell_scripts.push_back(std::move(script));
  }
  startup->running = std::make_unique<detail::RunningApplication>(
      gtk, std::move(startup->config), startup->handle, std::move(shell_scripts));
  std::optional<Error> error;
  try {
    error = startup->setup ? startup->setup(*startup->running) : std::nullopt;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown error";
  }
  if (error) {
    std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                 error->c_str());
    std::fflush(stderr);
    std::abort();
  }
}

void activate_cb(GtkApplication* gtk, gpointer data) noexcept {
  if (!guarded(false, [&] {
        start(gtk, static_cast<Startup*>(data));
        return true;
      })) {
    fail("Failed to setup app: the shell could not start");
  }
}

// Notifications go nowhere until a service is registered.
class NoNotifications final : public NotificationService {
 public:
  void show(std::string, std::string) override {}
};

}  // namespace

AppBuilder::AppBuilder() = default;
AppBuilder::~AppBuilder() = default;

AppBuilder& AppBuilder::notification_service(std::shared_ptr<NotificationService> service) {
  notifications_ = std::move(service);
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Error AppBuilder::run(ConfigFactory build_config) {
  Startup startup{build_on_large_stack(build_config),
                  AppHandle(notifications_ ? notifications_ : std::make_shared<NoNotifications>(),
                            std::make_shared<detail::GioBrowserLauncher>()),
                  std::move(setup_), nullptr};

  // A correct build never fails here: the generator refuses the same faults.
  if (const auto problem = find_config_problem(startup.config)) {
    std::fprintf(stderr, "invalid build-time configuration: %s\n", problem->c_str());
    std::fflush(stderr);
    std::abort();
  }
  // Before any other thread exists: the environment can still be changed safely. The
  // notification service has already read the bus address it uses.
  detail::PrivateRuntimeDir runtime_dir;
  if (const auto problem = runtime_dir.make_usable()) {
    std::fprintf(stderr, "%s\n", problem->c_str());
  }
  detail::make_session_bus_address_safe_for_sandbox();
  detail::use_shared_mime_database();
  startup.handle.notifications().attach(startup.config);

  // The desktop matches a window to its desktop entry by the window's class (X11 WM_CLASS) or
  // application id (Wayland app_id): both name the entry, <identifier>.desktop. Without a
  // GtkApplication id, GTK takes them from the program name and class (the class after GTK's
  // start-up, which makes its own from the name).
  g_set_prgname(startup.config.identifier.c_str());
  if (gtk_init_check(nullptr, nullptr) == FALSE) fail("Failed to initialize gtk backend!");
  gdk_set_program_class(startup.config.identifier.c_str());

  // No application id: every start is independent and opens its own window.
  int status = 0;
  std::chrono::steady_clock::time_point closing_deadline;
  {
    const auto gtk = adopt(gtk_application_new(nullptr, G_APPLICATION_DEFAULT_FLAGS));
    g_signal_connect(gtk.get(), "activate", G_CALLBACK(activate_cb), &startup);
    // The program takes no command-line options of its own, so none are handed to GLib.
    status = g_application_run(G_APPLICATION(gtk.get()), 0, nullptr);
    // The close is bounded: the engine's last cache writes and the notifications a page asked
    // for before its window closed (sent meanwhile, by their own thread) get a second together.
    closing_deadline = std::chrono::steady_clock::now() + kWindDown;
    if (startup.running) startup.running->wind_down(closing_deadline);
    startup.running.reset();
  }
  startup.handle.notifications().finish(std::chrono::duration_cast<std::chrono::milliseconds>(
      std::max(closing_deadline - std::chrono::steady_clock::now(),
               std::chrono::steady_clock::duration::zero())));
  runtime_dir.finish();
  std::exit(status);
}

}  // namespace shell
