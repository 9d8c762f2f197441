#include "shell/app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "application/mime_database.hpp"
#include "application/running_application.hpp"
#include "application/sandbox_environment.hpp"
#include "desktop_integration/browser_launcher.hpp"
#include "desktop_integration/launcher_badge.hpp"
#include "support/c_boundary.hpp"
#include "window/attention.hpp"
#include "window/close_request.hpp"
#include "window/close_sequence.hpp"

namespace shell {

using detail::adopt;
using detail::guarded;
using detail::Owned;
using detail::take_ref;

namespace {

// What a session ending, a service manager or a terminal sends to end the program: each closes
// it as the window's close button does, but without asking the page.
constexpr std::array kClosingSignals = {SIGTERM, SIGINT, SIGHUP};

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

// What the closing signals act on, from the program's start to its end.
struct Closing {
  GtkApplication* gtk = nullptr;  // while the event loop may run
  bool requested = false;         // a closing signal has come
};

struct Startup {
  Config config;
  AppHandle handle;
  SetupHook setup;
  const Closing& closing;
  std::shared_ptr<detail::LauncherBadge> badge;
  std::shared_ptr<detail::WindDown> wind_down;
  std::unique_ptr<detail::RunningApplication> running;
};

// The event loop is ready: build the WebKit objects, then run the program's hook, once. A hook
// that fails, or throws, ends the program: it cannot run without its window. After a closing
// signal nothing is built: without a window the event loop ends at once.
void start(GtkApplication* gtk, Startup* startup) {
  if (startup->running || startup->closing.requested) return;
  set_default_icon(startup->config.default_icon);
  // The shell's own top-frame scripts, which run before a window's own.
  std::vector<std::string> shell_scripts;
  if (std::string script = startup->handle.notifications().page_script(); !script.empty()) {
    shell_scripts.push_back(std::move(script));
  }
  startup->running = std::make_unique<detail::RunningApplication>(
      gtk, std::move(startup->config), startup->handle, std::move(shell_scripts), startup->badge,
      startup->wind_down);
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

// The application's windows, each with a reference of its own.
std::vector<Owned<GtkWidget>> application_windows(GtkApplication* gtk) {
  std::vector<Owned<GtkWidget>> windows;
  for (GList* item = gtk_application_get_windows(gtk); item != nullptr; item = item->next) {
    windows.push_back(take_ref(GTK_WIDGET(item->data)));
  }
  return windows;
}

// Once every close request has been handled and the web-view windows have gone: a window still
// standing had its close swallowed (a modal dialog's grab, such as the download chooser's, keeps
// GTK from delivering it) or refused it. The program is ending all the same: such windows are
// destroyed, as the default close does, and the event loop ends; the exit path takes down the
// dialogs with their downloads. While a web-view window waits for its page, this waits for it:
// the window's end runs this again.
gboolean finish_closing_cb(gpointer data) noexcept {
  const auto* closing = static_cast<const Closing*>(data);
  if (closing->gtk == nullptr) return G_SOURCE_REMOVE;
  const bool waiting = guarded(false, [&] {
    const auto windows = application_windows(closing->gtk);
    if (std::any_of(windows.begin(), windows.end(), [](const auto& window) {
          return detail::closing_by_itself(GTK_WINDOW(window.get()));
        })) {
      return true;
    }
    for (const auto& window : windows) gtk_widget_destroy(window.get());
    return false;
  });
  if (!waiting) g_application_quit(G_APPLICATION(closing->gtk));
  return G_SOURCE_REMOVE;
}

// A closing signal: the session is ending, so no page is asked whether it may close. Each
// web-view window hides at once and goes once its page has handed over what it had scheduled
// (within the close's second); any other window is asked to close as its close button asks (the
// window goes, and with the last one the event loop ends); the exit path that follows sends the
// notifications that wait and cancels the downloads. A window that has not been shown yet cannot
// be asked, and is destroyed. Before the event loop runs, only the request is noted: start() then
// builds nothing.
gboolean close_on_signal_cb(gpointer data) noexcept {
  auto* closing = static_cast<Closing*>(data);
  closing->requested = true;
  if (closing->gtk == nullptr) return G_SOURCE_CONTINUE;
  guarded([&] {
    for (const auto& window : application_windows(closing->gtk)) {
      const auto finish = [closing] {
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, finish_closing_cb, closing, nullptr);
      };
      if (gtk_widget_get_realized(window.get()) &&
          detail::close_without_asking(GTK_WINDOW(window.get()), finish)) {
        continue;
      }
      if (gtk_widget_get_realized(window.get())) {
        gtk_window_close(GTK_WINDOW(window.get()));
      } else {
        gtk_widget_destroy(window.get());
      }
    }
  });
  // After the close requests, which GTK delivers from idle callbacks of default priority.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, finish_closing_cb, closing, nullptr);
  return G_SOURCE_CONTINUE;
}

// From now on each closing signal reaches close_on_signal_cb through the main context, and none
// ends the process by itself, whichever thread the kernel hands it to (the engine's library has
// started threads of its own before the program's first line). The sources are never removed:
// GLib would give the signals their default action back. A signal the program was started
// with ignored stays ignored: nohup's SIGHUP, a shell's SIGINT for a job in the background.
void take_closing_signals(Closing& closing) {
  for (const int signal : kClosingSignals) {
    struct sigaction inherited {};
    if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    g_unix_signal_add(signal, close_on_signal_cb, &closing);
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
  // First of all: a signal that comes while the program starts closes it too.
  static Closing closing;
  take_closing_signals(closing);
  // A notification shown while the window is in the background also asks for the user's
  // attention.
  auto notifications = std::make_shared<detail::NotificationsAskingAttention>(
      notifications_ ? notifications_ : std::make_shared<NoNotifications>());
  Startup startup{
      build_on_large_stack(build_config),
      AppHandle(std::move(notifications), std::make_shared<detail::GioBrowserLauncher>()),
      std::move(setup_),
      closing,
      nullptr,
      std::make_shared<detail::WindDown>(),
      nullptr};

  // A correct build never fails here: the generator refuses the same faults.
  if (const auto problem = find_config_problem(startup.config)) {
    std::fprintf(stderr, "invalid build-time configuration: %s\n", problem->c_str());
    std::fflush(stderr);
    std::abort();
  }
  // The launcher badge reads the bus address before the environment changes, as the
  // notification service has; it connects when a page first sets a badge.
  startup.badge = std::make_shared<detail::LauncherBadge>(startup.config.identifier);
  // Before any thread that reads the environment exists (GLib's thread for signals only waits
  // for them): the environment can still be changed safely. The notification service has
  // already read the bus address it uses.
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
    // A signal that came during start-up is taken now, so that no window is made for it.
    g_main_context_iteration(nullptr, FALSE);
    closing.gtk = gtk.get();
    // The program takes no command-line options of its own, so none are handed to GLib.
    status = g_application_run(G_APPLICATION(gtk.get()), 0, nullptr);
    closing.gtk = nullptr;
    // The close is bounded: the page's last scheduled work (waited for by its window, from the
    // moment the window hid), the engine's last cache writes and the notifications a page asked
    // for before its window closed (sent meanwhile, by their own thread) get a second together.
    closing_deadline = startup.wind_down->begin(std::chrono::steady_clock::now());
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
