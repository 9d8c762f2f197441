#include "window/unresponsive_page.hpp"

#include <utility>

#include "support/c_boundary.hpp"

namespace shell::detail {

namespace {

constexpr const char* kWatchKey = "brightdock-unresponsive-page";

// The dialog's answers.
enum Answer : int { kWait = 1, kReload = 2 };

// The watch of one web view; owned by the view.
class UnresponsivePage {
 public:
  UnresponsivePage(GtkWindow* window, WebKitWebView* view) : window_(window), view_(view) {}
  ~UnresponsivePage() { stop(); }
  UnresponsivePage(const UnresponsivePage&) = delete;
  UnresponsivePage& operator=(const UnresponsivePage&) = delete;

  void on_responsiveness_changed() {
    if (stopped_) return;
    if (responsive()) {
      cancel_timer();
      close_dialog();
    } else if (timer_ == 0 && dialog_ == nullptr) {
      start_timer();
    }
  }

  // A new document is on its way (a navigation, a reload): whatever the dialog asked about is
  // gone. A web process that still does not answer is given a full delay again.
  void on_load_started() {
    if (stopped_) return;
    close_dialog();
    cancel_timer();
    if (!responsive()) start_timer();
  }

  // The web process ended (ended here, a crash, the out-of-memory killer): the recovery takes
  // over, and the process the dialog asked about is gone.
  void on_terminated() {
    cancel_timer();
    close_dialog();
  }

  bool end_if_unresponsive() {
    if (stopped_ || responsive()) return false;
    end_process();
    return true;
  }

  // The view is going: nothing more is asked.
  void stop() noexcept {
    stopped_ = true;
    cancel_timer();
    close_dialog();
  }

 private:
  [[nodiscard]] bool responsive() const {
    return webkit_web_view_get_is_web_process_responsive(view_) != FALSE;
  }

  void start_timer() {
    cancel_timer();
    timer_ = g_timeout_add_seconds(static_cast<guint>(kUnresponsiveBeforeAsking.count()), timer_cb,
                                   this);
  }

  void cancel_timer() noexcept {
    if (timer_ != 0) g_source_remove(timer_);
    timer_ = 0;
  }

  static gboolean timer_cb(gpointer data) noexcept {
    auto* self = static_cast<UnresponsivePage*>(data);
    self->timer_ = 0;
    guarded([self] {
      if (!self->stopped_ && !self->responsive()) self->ask();
    });
    return G_SOURCE_REMOVE;
  }

  void ask() {
    if (dialog_ != nullptr) return;
    GtkWidget* dialog = gtk_message_dialog_new(
        window_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "La página no responde");
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog),
        "La página está ocupada o se ha bloqueado. Puede esperar a que vuelva a responder o "
        "volver a cargarla; al volver a cargarla se pierde lo que no se haya guardado en ella.");
    gtk_window_set_title(GTK_WINDOW(dialog), "La página no responde");
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Esperar", kWait, "_Volver a cargar", kReload,
                           nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kWait);
    // A window group of its own: a modal dialog takes GTK's grab in its group, and in the window's
    // group that grab would also swallow the window manager's request to close the window (the
    // close button, WM_DELETE_WINDOW), which must still close it. The window manager keeps the
    // dialog over the window from its transient and modal hints.
    GtkWindowGroup* group = gtk_window_group_new();
    gtk_window_group_add_window(group, GTK_WINDOW(dialog));
    g_object_unref(group);
    g_signal_connect(dialog, "response", G_CALLBACK(response_cb), this);
    dialog_ = dialog;
    gtk_widget_show_all(dialog);
  }

  void close_dialog() noexcept {
    GtkWidget* dialog = std::exchange(dialog_, nullptr);
    if (dialog == nullptr) return;
    g_signal_handlers_disconnect_by_data(dialog, this);
    gtk_widget_destroy(dialog);
  }

  static void response_cb(GtkDialog*, gint answer, gpointer data) noexcept {
    auto* self = static_cast<UnresponsivePage*>(data);
    guarded([self, answer] {
      if (answer == kReload) {
        self->end_process();
        return;
      }
      // Wait, and Escape or closing the dialog: ask again after a full delay if the page still
      // does not answer by then.
      self->close_dialog();
      if (!self->stopped_ && !self->responsive()) self->start_timer();
    });
  }

  // Ends the web process: the engine reports it as "terminated by API", and the recovery loads
  // the page again at once.
  void end_process() {
    cancel_timer();
    close_dialog();
    webkit_web_view_terminate_web_process(view_);
  }

  GtkWindow* window_;
  WebKitWebView* view_;
  GtkWidget* dialog_ = nullptr;
  guint timer_ = 0;
  bool stopped_ = false;
};

UnresponsivePage* watch_of(WebKitWebView* view) {
  return static_cast<UnresponsivePage*>(g_object_get_data(G_OBJECT(view), kWatchKey));
}

template <class Body>
void with_watch(WebKitWebView* view, Body body) noexcept {
  guarded([&] {
    if (UnresponsivePage* watch = watch_of(view)) body(*watch);
  });
}

void responsive_cb(WebKitWebView* view, GParamSpec*, gpointer) noexcept {
  with_watch(view, [](UnresponsivePage& w) { w.on_responsiveness_changed(); });
}

void load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer) noexcept {
  if (event != WEBKIT_LOAD_STARTED) return;
  with_watch(view, [](UnresponsivePage& w) { w.on_load_started(); });
}

void terminated_cb(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) noexcept {
  with_watch(view, [](UnresponsivePage& w) { w.on_terminated(); });
}

void destroy_cb(GtkWidget* view, gpointer) noexcept {
  with_watch(WEBKIT_WEB_VIEW(view), [](UnresponsivePage& w) { w.stop(); });
}

}  // namespace

void watch_responsiveness(GtkWindow* window, WebKitWebView* view) {
  g_object_set_data_full(G_OBJECT(view), kWatchKey, new UnresponsivePage(window, view),
                         [](gpointer data) { delete static_cast<UnresponsivePage*>(data); });
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(responsive_cb), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(terminated_cb), nullptr);
  g_signal_connect(view, "destroy", G_CALLBACK(destroy_cb), nullptr);
}

bool end_if_unresponsive(WebKitWebView* view) {
  UnresponsivePage* watch = watch_of(view);
  return watch != nullptr && watch->end_if_unresponsive();
}

}  // namespace shell::detail
