#include "window/close_request.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "bridge/command_channel.hpp"
#include "support/c_boundary.hpp"
#include "window/unresponsive_page.hpp"

namespace shell::detail {

namespace {

using Clock = WindDown::Clock;
using Kind = CloseSequence::Step::Kind;

constexpr const char* kCloseKey = "brightdock-close-request";

// The question's words, and its answers.
constexpr const char* kQuestion = "¿Salir de la página?";
constexpr const char* kQuestionDetail =
    "Es posible que no se guarden los cambios que haya hecho en ella.";
enum Response : int { kLeave = 1, kStay = 2 };

// The round trip: run in the shell's own world, it answers once a timer of 0 ms has fired, that is
// after the tasks and timers the page had already scheduled (timers fire in the order they are
// due). Messages the web process sent before its answer (a navigation's policy decision) reach
// this process before it.
constexpr const char* kRoundTrip = "await new Promise((resolve) => setTimeout(resolve, 0));";

guint milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<guint>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// The closing of one window; owned by the window.
class CloseRequest {
 public:
  CloseRequest(GtkWindow* window, WebKitWebView* view, std::shared_ptr<WindDown> wind_down)
      : window_(window),
        view_(view),
        wind_down_(std::move(wind_down)),
        cancellable_(adopt(g_cancellable_new())) {}
  ~CloseRequest() { stop(); }
  CloseRequest(const CloseRequest&) = delete;
  CloseRequest& operator=(const CloseRequest&) = delete;

  void close_requested(CloseSequence::By by) {
    by_ = by;
    if (by == CloseSequence::By::session_end) {
      for (auto& task : std::exchange(when_session_ends_, {})) guarded([&] { task(); });
    }
    run(sequence_.close_requested(by));
  }
  void page_may_close() { run(sequence_.page_may_close()); }
  void page_gone() { run(sequence_.page_gone()); }

  // The page's `beforeunload` objects: whether the question is this close's (it is then answered
  // later, from the user's choice).
  bool page_objects(WebKitScriptDialog* question) {
    if (stopped_) return false;
    auto steps = sequence_.page_objects();
    if (!steps) return false;
    question_ = take_ref(question);
    answering_in_signal_ = true;
    run(*steps);
    answering_in_signal_ = false;
    return true;
  }

  void when_closed_by_user(std::function<void()> task) {
    when_closed_by_user_.push_back(std::move(task));
  }

  void when_session_ends(std::function<void()> task) {
    when_session_ends_.push_back(std::move(task));
  }

  void when_gone(std::function<void()> task) {
    if (stopped_) {
      task();
      return;
    }
    when_gone_.push_back(std::move(task));
  }

  [[nodiscard]] bool closing() const {
    return stopped_ || sequence_.stage() != CloseSequence::Stage::open;
  }

  [[nodiscard]] bool closing_by_itself() const {
    return !stopped_ && (sequence_.stage() == CloseSequence::Stage::ending ||
                         sequence_.stage() == CloseSequence::Stage::gone);
  }

  // The window is being destroyed: nothing more is done for it, and a question that is up goes.
  void stop() noexcept {
    if (stopped_) return;
    stopped_ = true;
    g_cancellable_cancel(cancellable_.get());
    remove_source(answer_timer_);
    remove_source(round_trip_timer_);
    remove_source(destroy_idle_);
    take_question_down();
    answer_page(false);
    g_signal_handlers_disconnect_by_data(view_, this);
    for (auto& task : std::exchange(when_gone_, {})) guarded([&] { task(); });
  }

 private:
  void run(const CloseSequence::Steps& steps) {
    for (const auto& step : steps) {
      if (stopped_) return;
      switch (step.kind) {
        case Kind::ask_page:
          answer_timer_ = g_timeout_add(
              static_cast<guint>(std::chrono::milliseconds(kPageAnswersWithin).count()),
              answer_overdue_cb, this);
          webkit_web_view_try_close(view_);
          break;
        case Kind::send_round_trip:
          send_round_trip(step.round_trip);
          break;
        case Kind::ask_user:
          remove_source(answer_timer_);
          // The window had hidden on the engine's own word that the page may close: it is back,
          // and the close is called off unless the user leaves.
          if (round_trip_timer_ != 0) {
            remove_source(round_trip_timer_);
            wind_down_->call_off();
            gtk_widget_show(GTK_WIDGET(window_));
          }
          ask_user();
          break;
        case Kind::let_page_go:
          take_question_down();
          answer_page(true);
          break;
        case Kind::keep_page:
          take_question_down();
          answer_page(false);
          break;
        case Kind::hide_window: {
          remove_source(answer_timer_);
          leaving();
          gtk_widget_hide(GTK_WIDGET(window_));
          const auto deadline = wind_down_->begin(Clock::now());
          round_trip_timer_ =
              g_timeout_add(milliseconds_until(deadline), round_trip_overdue_cb, this);
          break;
        }
        case Kind::destroy_window:
          leaving();
          // Not from inside a signal of the view itself (its `close`, its question).
          if (destroy_idle_ == 0) destroy_idle_ = g_idle_add(destroy_cb, this);
          break;
      }
    }
  }

  // The window goes for good: what waits for a close the user asked for (not one a closing signal
  // asked for, even over the user's) runs once.
  void leaving() {
    if (by_ != CloseSequence::By::user) return;
    for (auto& task : std::exchange(when_closed_by_user_, {})) guarded([&] { task(); });
  }

  // --- the page

  struct PendingRoundTrip {
    CloseRequest* request;
    Owned<GCancellable> cancellable;  // cancelled once the request is gone
    unsigned number;
  };

  void send_round_trip(unsigned number) {
    auto* pending = new PendingRoundTrip{this, take_ref(cancellable_.get()), number};
    webkit_web_view_call_async_javascript_function(view_, kRoundTrip, -1, nullptr, kShellWorld,
                                                   nullptr, cancellable_.get(), round_trip_cb,
                                                   pending);
  }

  // Any outcome is the answer, an error too (no document, a process that ended); its value is
  // not read, which would start a JavaScript engine in this process.
  static void round_trip_cb(GObject*, GAsyncResult*, gpointer data) noexcept {
    const std::unique_ptr<PendingRoundTrip> pending(static_cast<PendingRoundTrip*>(data));
    if (g_cancellable_is_cancelled(pending->cancellable.get())) return;
    CloseRequest* self = pending->request;
    guarded([&] { self->run(self->sequence_.round_trip_back(pending->number)); });
  }

  // Tells the page's question, if one waits, whether the page may close. Answered from within the
  // view's `script-dialog` signal (the session is ending), the question is the engine's to close
  // once the signal returns: closing it here as well takes it away under the engine's feet.
  void answer_page(bool may_close) noexcept {
    const auto question = std::exchange(question_, nullptr);
    if (!question) return;
    webkit_script_dialog_confirm_set_confirmed(question.get(), may_close ? TRUE : FALSE);
    if (!answering_in_signal_) webkit_script_dialog_close(question.get());
  }

  // --- the user

  void ask_user() {
    if (dialog_ != nullptr) return;
    GtkWidget* dialog = gtk_message_dialog_new(
        window_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", kQuestion);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", kQuestionDetail);
    gtk_window_set_title(GTK_WINDOW(dialog), kQuestion);
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Quedarse", kStay, "_Salir", kLeave, nullptr);
    // Enter keeps what the page holds.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kStay);
    // In the window's own window group: while the question is up, the window takes no input, and
    // the page, which waits for the answer, is not typed into.
    g_signal_connect(dialog, "response", G_CALLBACK(response_cb), this);
    dialog_ = dialog;
    // The page's script waits for the answer meanwhile: that is no page that stopped answering.
    page_waits_for_user(view_, true);
    gtk_widget_show_all(dialog);
  }

  void take_question_down() noexcept {
    GtkWidget* dialog = std::exchange(dialog_, nullptr);
    if (dialog == nullptr) return;
    g_signal_handlers_disconnect_by_data(dialog, this);
    gtk_widget_destroy(dialog);
    page_waits_for_user(view_, false);
  }

  // "Salir" leaves; "Quedarse", Escape and the question's own close button stay.
  static void response_cb(GtkDialog*, gint response, gpointer data) noexcept {
    auto* self = static_cast<CloseRequest*>(data);
    guarded([&] {
      self->run(self->sequence_.user_chose(response == kLeave ? CloseSequence::Choice::leave
                                                              : CloseSequence::Choice::stay));
    });
  }

  // --- time

  static gboolean answer_overdue_cb(gpointer data) noexcept {
    auto* self = static_cast<CloseRequest*>(data);
    self->answer_timer_ = 0;
    guarded([&] { self->run(self->sequence_.page_answer_overdue()); });
    return G_SOURCE_REMOVE;
  }

  static gboolean round_trip_overdue_cb(gpointer data) noexcept {
    auto* self = static_cast<CloseRequest*>(data);
    self->round_trip_timer_ = 0;
    guarded([&] { self->run(self->sequence_.round_trip_overdue()); });
    return G_SOURCE_REMOVE;
  }

  static gboolean destroy_cb(gpointer data) noexcept {
    auto* self = static_cast<CloseRequest*>(data);
    self->destroy_idle_ = 0;
    gtk_widget_destroy(GTK_WIDGET(self->window_));
    return G_SOURCE_REMOVE;
  }

  static void remove_source(guint& source) noexcept {
    if (source != 0) g_source_remove(source);
    source = 0;
  }

  GtkWindow* window_;
  WebKitWebView* view_;
  std::shared_ptr<WindDown> wind_down_;
  CloseSequence sequence_;
  Owned<GCancellable> cancellable_;
  Owned<WebKitScriptDialog> question_;  // the page's beforeunload, while the user is asked
  GtkWidget* dialog_ = nullptr;
  guint answer_timer_ = 0;
  guint round_trip_timer_ = 0;
  guint destroy_idle_ = 0;
  std::vector<std::function<void()>> when_gone_;
  std::vector<std::function<void()>> when_closed_by_user_;
  std::vector<std::function<void()>> when_session_ends_;
  std::optional<CloseSequence::By> by_;  // who asked for the close under way, or the last one
  bool stopped_ = false;
  bool answering_in_signal_ = false;  // within the view's `script-dialog`
};

CloseRequest* request_of(GtkWindow* window) {
  return static_cast<CloseRequest*>(g_object_get_data(G_OBJECT(window), kCloseKey));
}

// The close button, Ctrl+Q (gtk_window_close) and the desktop: the window decides when it goes.
gboolean delete_event_cb(GtkWidget* window, GdkEvent*, gpointer) noexcept {
  guarded([&] {
    if (CloseRequest* request = request_of(GTK_WINDOW(window))) {
      request->close_requested(CloseSequence::By::user);
    }
  });
  return TRUE;
}

void view_close_cb(WebKitWebView*, gpointer data) noexcept {
  guarded([&] { static_cast<CloseRequest*>(data)->page_may_close(); });
}

gboolean script_dialog_cb(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) noexcept {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    return FALSE;
  }
  return guarded(
      FALSE, [&] { return static_cast<CloseRequest*>(data)->page_objects(dialog) ? TRUE : FALSE; });
}

void terminated_cb(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) noexcept {
  guarded([&] { static_cast<CloseRequest*>(data)->page_gone(); });
}

void window_destroy_cb(GtkWidget* window, gpointer) noexcept {
  if (CloseRequest* request = request_of(GTK_WINDOW(window))) request->stop();
}

}  // namespace

void close_by_asking_page(GtkWindow* window, WebKitWebView* view,
                          std::shared_ptr<WindDown> wind_down) {
  auto* request = new CloseRequest(window, view, std::move(wind_down));
  g_object_set_data_full(G_OBJECT(window), kCloseKey, request,
                         [](gpointer data) { delete static_cast<CloseRequest*>(data); });
  g_signal_connect(window, "delete-event", G_CALLBACK(delete_event_cb), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(window_destroy_cb), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(view_close_cb), request);
  g_signal_connect(view, "script-dialog", G_CALLBACK(script_dialog_cb), request);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(terminated_cb), request);
}

bool close_without_asking(GtkWindow* window, std::function<void()> when_gone) {
  CloseRequest* request = request_of(window);
  if (request == nullptr) return false;
  request->when_gone(std::move(when_gone));
  request->close_requested(CloseSequence::By::session_end);
  return true;
}

void when_closed_by_user(GtkWindow* window, std::function<void()> task) {
  if (CloseRequest* request = request_of(window)) request->when_closed_by_user(std::move(task));
}

void when_session_ends(GtkWindow* window, std::function<void()> task) {
  if (CloseRequest* request = request_of(window)) request->when_session_ends(std::move(task));
}

bool closing_by_itself(GtkWindow* window) {
  const CloseRequest* request = request_of(window);
  return request != nullptr && request->closing_by_itself();
}

bool closing(GtkWindow* window) {
  const CloseRequest* request = request_of(window);
  return request != nullptr && request->closing();
}

}  // namespace shell::detail
