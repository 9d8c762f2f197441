#include "window/unresponsive_page.hpp"

#include <optional>
#include <utility>

#include "support/c_boundary.hpp"

namespace shell::detail {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kWatchKey = "brightdock-unresponsive-page";

// The dialog's answers.
enum Answer : int { kWait = 1, kReload = 2 };

// The watch of one web view; owned by the view.
//
// The engine's `is-web-process-responsive` turns false only when the web process leaves an input
// event (a key, a click, the mouse) unanswered for about 3 s: a page that hangs while the user
// reads it is never reported. So the window also sends the web process a pulse of its own every
// kPulseEvery, and counts a pulse unanswered for kFoundNotAnswering (the engine's own 3 s) as the
// engine counts an input event. The page answers when both agree that it does. The pulse asks
// whether "copy" can be done now: the web process answers that from the thread that runs the
// page's scripts, touching no script itself; a script's result would bring JavaScriptCore into
// this process (over 5 MiB).
class UnresponsivePage {
 public:
  static constexpr std::chrono::milliseconds kPulseEvery{1000};

  UnresponsivePage(GtkWindow* window, WebKitWebView* view)
      : window_(window), view_(view), pulse_cancellable_(adopt(g_cancellable_new())) {
    pulse_timer_ = g_timeout_add(static_cast<guint>(kPulseEvery.count()), pulse_cb, this);
  }
  ~UnresponsivePage() { stop(); }
  UnresponsivePage(const UnresponsivePage&) = delete;
  UnresponsivePage& operator=(const UnresponsivePage&) = delete;

  // The engine's property changed, or the pulse went late or came back.
  void update() {
    if (stopped_) return;
    if (answers()) {
      cancel_ask_timer();
      close_dialog();
    } else if (ask_timer_ == 0 && dialog_ == nullptr) {
      start_ask_timer(kUnresponsiveBeforeAsking);
    }
  }

  // A new document is on its way (a navigation, a reload): whatever the dialog asked about is
  // gone. A web process that still does not answer is given a full delay again.
  void on_load_started() {
    if (stopped_) return;
    close_dialog();
    cancel_ask_timer();
    if (!answers()) start_ask_timer(kAskAgainAfter);
  }

  // The web process ended (ended here, a crash, the out-of-memory killer): the recovery takes
  // over, and the process the dialog asked about is gone, with the pulse it did not answer.
  void on_terminated() {
    if (stopped_) return;
    cancel_ask_timer();
    close_dialog();
    forget_pulse();
  }

  void set_waiting_for_user(bool waits) {
    if (stopped_ || waits == waiting_for_user_) return;
    waiting_for_user_ = waits;
    if (waits) {
      cancel_ask_timer();
      close_dialog();
      return;
    }
    // A pulse sent while the page waited is answered once it runs again: it is timed from now.
    if (pulse_sent_) pulse_sent_ = Clock::now();
    pulse_late_ = false;
    update();
  }

  bool end_if_unresponsive() {
    if (stopped_ || answers()) return false;
    end_process();
    return true;
  }

  // The view is going: nothing more is asked, and no pulse comes back to this object.
  void stop() noexcept {
    stopped_ = true;
    if (pulse_timer_ != 0) g_source_remove(pulse_timer_);
    pulse_timer_ = 0;
    g_cancellable_cancel(pulse_cancellable_.get());
    cancel_ask_timer();
    close_dialog();
  }

 private:
  [[nodiscard]] bool answers() const {
    if (waiting_for_user_) return true;
    return !pulse_late_ && webkit_web_view_get_is_web_process_responsive(view_) != FALSE;
  }

  // --- the pulse

  static gboolean pulse_cb(gpointer data) noexcept {
    auto* self = static_cast<UnresponsivePage*>(data);
    guarded([self] { self->pulse(); });
    return G_SOURCE_CONTINUE;
  }

  // Sends a pulse, or, while one is on its way, checks whether it is late. Never more than one
  // at a time: a stuck web process is not sent a queue of them.
  void pulse() {
    if (stopped_) return;
    if (!pulse_sent_) {
      pulse_sent_ = Clock::now();
      webkit_web_view_can_execute_editing_command(
          view_, WEBKIT_EDITING_COMMAND_COPY, pulse_cancellable_.get(), pulse_answered_cb, this);
    } else if (!pulse_late_ && !waiting_for_user_ &&
               Clock::now() - *pulse_sent_ >= kFoundNotAnswering) {
      pulse_late_ = true;
      update();
    }
  }

  // Any answer, a failure too (a process that ended), is an answer; a cancelled one belongs to a
  // watch or a process that is gone.
  static void pulse_answered_cb(GObject* view, GAsyncResult* result, gpointer data) noexcept {
    GErrorSlot error;
    (void)webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(view), result,
                                                             error.out());
    if (error && error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) return;
    auto* self = static_cast<UnresponsivePage*>(data);
    guarded([self] {
      self->pulse_sent_.reset();
      if (std::exchange(self->pulse_late_, false)) self->update();
    });
  }

  // A pulse sent to a process that has ended will not be answered by the next one.
  void forget_pulse() {
    g_cancellable_cancel(pulse_cancellable_.get());
    pulse_cancellable_ = adopt(g_cancellable_new());
    pulse_sent_.reset();
    pulse_late_ = false;
  }

  // --- asking

  void start_ask_timer(std::chrono::milliseconds delay) {
    cancel_ask_timer();
    ask_timer_ = g_timeout_add(static_cast<guint>(delay.count()), ask_timer_cb, this);
  }

  void cancel_ask_timer() noexcept {
    if (ask_timer_ != 0) g_source_remove(ask_timer_);
    ask_timer_ = 0;
  }

  static gboolean ask_timer_cb(gpointer data) noexcept {
    auto* self = static_cast<UnresponsivePage*>(data);
    self->ask_timer_ = 0;
    guarded([self] {
      if (!self->stopped_ && !self->answers()) self->ask();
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
    const auto group = adopt(gtk_window_group_new());
    gtk_window_group_add_window(group.get(), GTK_WINDOW(dialog));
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
      if (!self->stopped_ && !self->answers()) self->start_ask_timer(kAskAgainAfter);
    });
  }

  // Ends the web process: the engine reports it as "terminated by API", and the recovery loads
  // the page again at once.
  void end_process() {
    cancel_ask_timer();
    close_dialog();
    forget_pulse();
    webkit_web_view_terminate_web_process(view_);
  }

  GtkWindow* window_;
  WebKitWebView* view_;
  GtkWidget* dialog_ = nullptr;
  guint ask_timer_ = 0;
  guint pulse_timer_ = 0;
  Owned<GCancellable> pulse_cancellable_;
  std::optional<Clock::time_point> pulse_sent_;  // of the pulse on its way, if one is
  bool pulse_late_ = false;
  bool waiting_for_user_ = false;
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
  with_watch(view, [](UnresponsivePage& w) { w.update(); });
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

void page_waits_for_user(WebKitWebView* view, bool waits) {
  if (UnresponsivePage* watch = watch_of(view)) watch->set_waiting_for_user(waits);
}

bool end_if_unresponsive(WebKitWebView* view) {
  UnresponsivePage* watch = watch_of(view);
  return watch != nullptr && watch->end_if_unresponsive();
}

}  // namespace shell::detail
