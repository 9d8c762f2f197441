#include "permissions/permission_requests.hpp"

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document_start/document_start.hpp"
#include "permissions/permission_policy.hpp"
#include "permissions/remembered_answers.hpp"
#include "shell_scripts.hpp"
#include "support/c_boundary.hpp"

namespace shell::detail {

namespace {

constexpr const char* kRequestsKey = "brightdock-permission-requests";

// The dialog's answers; anything else (Escape, closing the dialog) denies and is not remembered.
enum Response : int { kAllow = 1, kDeny = 2 };

// What the request wants; nothing for the kinds the engine keeps deciding (its default).
std::optional<Wanted> wanted_by(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* capture = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    return wanted_for_capture(webkit_user_media_permission_is_for_audio_device(capture) != FALSE,
                              webkit_user_media_permission_is_for_video_device(capture) != FALSE,
                              webkit_user_media_permission_is_for_display_device(capture) != FALSE);
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    return Wanted{{Capability::location}, false};
  }
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    return Wanted{{Capability::clipboard}, false};
  }
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return Wanted{{}, true};
  return std::nullopt;
}

void answer(WebKitPermissionRequest* request, Answer answer) {
  if (answer == Answer::allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
}

// The requests of one web view; owned by the view.
class PermissionRequests {
 public:
  PermissionRequests(GtkWindow* window, std::shared_ptr<AnswersFile> answers,
                     std::function<bool(const url::Url&)> may_ask)
      : window_(window), answers_(std::move(answers)), may_ask_(std::move(may_ask)) {}
  ~PermissionRequests() { stop(); }
  PermissionRequests(const PermissionRequests&) = delete;
  PermissionRequests& operator=(const PermissionRequests&) = delete;

  // Returns whether the request is the window's to answer (now or later).
  bool on_request(WebKitPermissionRequest* request) {
    const auto wanted = wanted_by(request);
    if (!wanted) return false;
    const auto document = asking_document();
    if (stopped_ || !document) {
      webkit_permission_request_deny(request);
      return true;
    }
    // Even what the answers decide at once waits for the question that is up: the page learns
    // its answers in the order it asked.
    waiting_.push_back({take_ref(request), *wanted, document->origin(), document->get_host()});
    if (dialog_ == nullptr) answer_waiting();
    return true;
  }

  // navigator.permissions.query() from a document of `origin`: the window's own kinds only.
  bool on_query(WebKitPermissionStateQuery* query) {
    const auto capability = capability_named(webkit_permission_state_query_get_name(query));
    if (!capability) return false;
    PermissionState state = PermissionState::denied;
    // Only the top document is ever asked: a frame of another origin is told "denied".
    const auto document = asking_document();
    const auto origin = origin_of(webkit_permission_state_query_get_security_origin(query));
    if (!stopped_ && document && origin == document->origin()) {
      state = permission_state(answers_->answers(), *origin, *capability);
    }
    webkit_permission_state_query_finish(
        query, state == PermissionState::granted  ? WEBKIT_PERMISSION_STATE_GRANTED
               : state == PermissionState::denied ? WEBKIT_PERMISSION_STATE_DENIED
                                                  : WEBKIT_PERMISSION_STATE_PROMPT);
    return true;
  }

  // A new top document is in the view (`uri`), or none (nullptr: its web process ended).
  void on_document(const char* uri) {
    document_uri_ = uri != nullptr ? std::optional<std::string>(uri) : std::nullopt;
    deny_all_waiting();
  }

  // The view is going: whatever waits is denied, and nothing more is asked.
  void stop() noexcept {
    stopped_ = true;
    deny_all_waiting();
  }

 private:
  struct Waiting {
    Owned<WebKitPermissionRequest> request;
    Wanted wanted;
    std::string origin;  // whose answers apply
    std::string site;    // the host (and port) the question names
  };

  // The committed top document's address, when it is one whose requests may be asked about.
  [[nodiscard]] std::optional<url::Url> asking_document() const {
    if (!document_uri_ || !may_ask_) return std::nullopt;
    auto address = url::parse(*document_uri_);
    if (!address || !may_ask_(*address)) return std::nullopt;
    return std::move(*address);
  }

  static std::optional<std::string> origin_of(WebKitSecurityOrigin* origin) {
    if (origin == nullptr) return std::nullopt;
    const auto text = adopt(webkit_security_origin_to_string(origin));
    if (!text) return std::nullopt;
    const auto address = url::parse(text.get());
    if (!address) return std::nullopt;
    return address->origin();
  }

  // Answers the waiting requests in order from the answers given so far, up to the first that
  // needs a question, which is then asked.
  void answer_waiting() {
    while (!stopped_ && dialog_ == nullptr && !waiting_.empty()) {
      Waiting& next = waiting_.front();
      const Decision decision = decide(answers_->answers(), next.origin, next.wanted);
      switch (decision.verdict) {
        case Decision::Verdict::allow:
        case Decision::Verdict::deny:
          answer(next.request.get(),
                 decision.verdict == Decision::Verdict::allow ? Answer::allow : Answer::deny);
          waiting_.pop_front();
          break;
        case Decision::Verdict::ask:
          ask(next.site, decision.to_ask);
          break;
      }
    }
  }

  void ask(const std::string& site, std::vector<Capability> to_ask) {
    const QuestionText text = question_text(site, to_ask);
    GtkWidget* dialog = gtk_message_dialog_new(
        window_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", text.title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.detail.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), text.title.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), kDenyLabel, kDeny, kAllowLabel, kAllow, nullptr);
    // A refusal is what Enter gives: nothing is shared by a key pressed for the page.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kDeny);
    // A window group of its own, as the unresponsive page's dialog has: in the window's group
    // the dialog's grab would swallow the window manager's request to close the window.
    const auto group = adopt(gtk_window_group_new());
    gtk_window_group_add_window(group.get(), GTK_WINDOW(dialog));
    g_signal_connect(dialog, "response", G_CALLBACK(response_cb), this);
    dialog_ = dialog;
    asked_ = std::move(to_ask);
    gtk_widget_show_all(dialog);
  }

  static void response_cb(GtkDialog*, gint response, gpointer data) noexcept {
    auto* self = static_cast<PermissionRequests*>(data);
    guarded([self, response] { self->answered(response); });
  }

  void answered(gint response) {
    close_dialog();
    if (waiting_.empty()) return;
    Waiting asked = std::move(waiting_.front());
    waiting_.pop_front();
    if (response == kAllow || response == kDeny) {
      const Answer given = response == kAllow ? Answer::allow : Answer::deny;
      for (const Capability capability : asked_) {
        answers_->remember(asked.origin, capability, given);
      }
      answer(asked.request.get(), given);
    } else {
      webkit_permission_request_deny(asked.request.get());
    }
    asked_.clear();
    answer_waiting();
  }

  void close_dialog() noexcept {
    GtkWidget* dialog = std::exchange(dialog_, nullptr);
    if (dialog == nullptr) return;
    g_signal_handlers_disconnect_by_data(dialog, this);
    gtk_widget_destroy(dialog);
  }

  // Nothing is remembered of a question that is taken down.
  void deny_all_waiting() noexcept {
    close_dialog();
    asked_.clear();
    while (!waiting_.empty()) {
      webkit_permission_request_deny(waiting_.front().request.get());
      waiting_.pop_front();
    }
  }

  GtkWindow* window_;
  std::shared_ptr<AnswersFile> answers_;
  std::function<bool(const url::Url&)> may_ask_;
  std::optional<std::string> document_uri_;  // of the committed top document
  std::deque<Waiting> waiting_;              // the first is the one asked about, if any is
  GtkWidget* dialog_ = nullptr;
  std::vector<Capability> asked_;  // what the dialog that is up asks about
  bool stopped_ = false;
};

PermissionRequests* requests_of(WebKitWebView* view) {
  return static_cast<PermissionRequests*>(g_object_get_data(G_OBJECT(view), kRequestsKey));
}

gboolean permission_request_cb(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer) noexcept {
  // A request the window fails to take in is still its to answer: denied, as by the engine.
  return guarded(FALSE, [&] {
    PermissionRequests* requests = requests_of(view);
    return requests != nullptr && requests->on_request(request) ? TRUE : FALSE;
  });
}

gboolean query_permission_state_cb(WebKitWebView* view, WebKitPermissionStateQuery* query,
                                   gpointer) noexcept {
  return guarded(FALSE, [&] {
    PermissionRequests* requests = requests_of(view);
    return requests != nullptr && requests->on_query(query) ? TRUE : FALSE;
  });
}

void load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer) noexcept {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  guarded([view] {
    if (PermissionRequests* requests = requests_of(view)) {
      requests->on_document(webkit_web_view_get_uri(view));
    }
  });
}

void terminated_cb(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) noexcept {
  guarded([view] {
    if (PermissionRequests* requests = requests_of(view)) requests->on_document(nullptr);
  });
}

void destroy_cb(GtkWidget* view, gpointer) noexcept {
  if (PermissionRequests* requests = requests_of(WEBKIT_WEB_VIEW(view))) requests->stop();
}

}  // namespace

void answer_permission_requests(GtkWindow* window, WebKitWebView* view,
                                DocumentStart& document_start,
                                std::shared_ptr<AnswersFile> answers,
                                std::function<bool(const url::Url&)> may_ask) {
  g_object_set_data_full(G_OBJECT(view), kRequestsKey,
                         new PermissionRequests(window, std::move(answers), std::move(may_ask)),
                         [](gpointer data) { delete static_cast<PermissionRequests*>(data); });
  // The engine names the page's origin for a frame's query: frames of another origin answer their
  // own queries, in their documents.
  document_start.add(Frames::all, scripts::frame_permissions);
  g_signal_connect(view, "permission-request", G_CALLBACK(permission_request_cb), nullptr);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(query_permission_state_cb), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(terminated_cb), nullptr);
  g_signal_connect(view, "destroy", G_CALLBACK(destroy_cb), nullptr);
}

}  // namespace shell::detail
