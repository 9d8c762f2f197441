#include "kept_text/typed_text.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <utility>

#include "bridge/command_channel.hpp"
#include "document_start/document_start.hpp"
#include "kept_text/kept_text.hpp"
#include "kept_text/typed_text_message.hpp"
#include "permissions/permission_policy.hpp"
#include "shell_scripts.hpp"
#include "support/c_boundary.hpp"
#include "url/url.hpp"

namespace shell::detail {

namespace {

using Json = nlohmann::json;

// The isolated world's half sends the text of the fields typed into.
constexpr const char* kHandler = "brightdockKeptText";
// The page world's request for that half, at a document's first keystroke.
constexpr const char* kListenHandler = "brightdockKeptTextListen";
constexpr const char* kWatchKey = "brightdock-typed-text";

// A save that could not take the file's lock (another copy was writing) is tried again after this.
constexpr auto kSaveRetry = std::chrono::seconds(1);

std::int64_t now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The view's address without its fragment: what the half compares with its document's.
std::string without_fragment(std::string_view address) {
  return std::string(address.substr(0, address.find('#')));
}

// One view's watch: which document it shows and what was kept or given back for it.
class TypedText {
 public:
  TypedText(WebKitWebView* view, std::shared_ptr<KeptTextFile> file,
            std::vector<std::string> hosts)
      : view_(view),
        file_(std::move(file)),
        hosts_(std::move(hosts)),
        is_application_(is_application_document(hosts_)) {}
  ~TypedText() { on_view_gone(); }
  TypedText(const TypedText&) = delete;
  TypedText& operator=(const TypedText&) = delete;

  void on_load_started() { provisional_ = true; }

  // A new document: the one before it is gone. Unless its web process ended under it (the
  // person did not choose that end), what was kept for it goes; what is kept for the new one's
  // address is offered to it.
  void on_committed() {
    provisional_ = false;
    ++serial_;
    if (!previous_ended_ && drop_documents()) save_now();
    previous_ended_ = false;
    documents_.clear();
    document_.reset();
    show_address();
  }

  // The document's own address changed (history.pushState(), a fragment): text kept for the new
  // address is offered to it. A provisional address (a navigation on its way) is not the
  // document's.
  void on_address_changed() {
    if (!provisional_) show_address();
  }

  void on_web_process_ended() {
    ++serial_;
    previous_ended_ = true;
    listen_run_pending_ = false;
    run_again_ = false;
  }

  // A closing signal: the fields' text is taken now, and a document typed into meanwhile (its
  // first keystroke on its way here) gives its text at once too.
  void on_session_end() {
    if (closed_) return;
    ending_ = true;
    run_half(Run::send_now_if_listening);
  }

  void on_user_close() {
    closed_ = true;
    if (document_) documents_.insert(*document_);
    if (drop_documents()) save_now();
  }

  // The page world asks for the isolated world's half: the document's first keystroke.
  void on_listen_request() {
    if (closed_) return;
    // A run under way may have looked at the documents before the one that asks had its field:
    // one more run follows it.
    if (listen_run_pending_) {
      run_again_ = true;
      return;
    }
    run_half(ending_ ? Run::send_now : Run::listen);
  }

  void on_message(JSCValue* value) {
    if (closed_ || !jsc_value_is_object(value)) return;
    const auto text = adopt(jsc_value_to_json(value, 0));
    if (!text) return;
    // A half run for an earlier document (a message on its way when the next committed) is not
    // this document's, and is left out with anything else that is not understood.
    const auto message = read_typed_text_message(text.get(), serial_, is_application_);
    if (!message) return;
    const std::int64_t now = now_s();
    bool save = false;
    for (KeptEntry change : message->changes) {
      documents_.insert(message->document);
      change.written_s = now;
      save = file_->keep(std::move(change)) || save;
    }
    for (const KeptField& field : message->given) {
      documents_.insert(message->document);
      file_->taken(field);
    }
    if (!save) return;
    if (message->now) {
      save_now();
    } else {
      schedule_save(std::chrono::milliseconds(0));
    }
  }

  void on_half_run() {
    listen_run_pending_ = false;
    if (std::exchange(run_again_, false) && !closed_) {
      run_half(ending_ ? Run::send_now : Run::listen);
    }
  }

  // The view is going (its window closed, or the program ending on a signal): what this copy has
  // not yet written goes to the file now, and nothing more is kept.
  void on_view_gone() noexcept {
    closed_ = true;
    if (save_timer_ != 0) g_source_remove(save_timer_);
    save_timer_ = 0;
    guarded([this] {
      if (file_->unsaved()) file_->save(now_s());
    });
  }

 private:
  [[nodiscard]] std::optional<std::string> application_key(std::string_view address) const {
    return application_address_key(address, is_application_);
  }

  // The view's address is now that of a document of the application, or not: text kept for it,
  // not yet given back, goes to the document.
  void show_address() {
    const char* uri = webkit_web_view_get_uri(view_);
    if (uri == nullptr) return;
    const auto key = application_key(uri);
    if (key == document_) return;
    document_ = key;
    if (!key || closed_) return;
    const auto entries = file_->restorable(*key, now_s());
    if (entries.empty()) return;
    Json give = Json::array();
    for (const KeptEntry& entry : entries) {
      Json field = {{"frame", entry.where.frame},
                    {"kind", std::string(name_of(entry.where.field.kind))},
                    {"text", entry.text}};
      const FieldIdentity& identity = entry.where.field;
      if (!identity.id.empty()) {
        field["id"] = identity.id;
      } else if (!identity.name.empty()) {
        field["name"] = identity.name;
      } else {
        field["place"] = identity.place;
      }
      give.push_back(std::move(field));
    }
    run_half(Run::listen, std::move(give), without_fragment(uri));
  }

  // What a run of the isolated world's half does besides listening to the document's fields.
  enum class Run {
    listen,                 // and gives back `give`, if any
    send_now,               // and sends what the fields hold at once
    send_now_if_listening,  // sends what they hold at once, in a document it already listens to
  };

  // Runs the isolated world's half in the top frame's document, with the text to give back.
  void run_half(Run what, Json give = Json::array(), std::string address = {}) {
    const Json run = {{"serial", serial_},
                      {"give", std::move(give)},
                      {"address", address},
                      {"sendNow", what != Run::listen},
                      {"listeningOnly", what == Run::send_now_if_listening}};
    // ASCII only: the text goes into a script whatever characters it holds.
    const std::string script = typed_text_isolated_script(hosts_, run.dump(-1, ' ', true));
    listen_run_pending_ = true;
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                        kShellWorld, nullptr, nullptr, half_run_cb,
                                        new WeakRef<WebKitWebView>(view_));
  }

  static void half_run_cb(GObject* view, GAsyncResult* result, gpointer data) noexcept;

  // Drops what was kept for the documents the view has shown since its last document began.
  bool drop_documents() {
    bool dropped = false;
    const std::int64_t now = now_s();
    for (const std::string& document : std::exchange(documents_, {})) {
      dropped = file_->drop_document(document, now) || dropped;
    }
    return dropped;
  }

  void save_now() {
    if (save_timer_ != 0) g_source_remove(save_timer_);
    save_timer_ = 0;
    if (!file_->save(now_s())) schedule_save(kSaveRetry);
  }

  void schedule_save(std::chrono::milliseconds delay) {
    if (save_timer_ != 0) return;
    save_timer_ = g_timeout_add(static_cast<guint>(delay.count()), save_cb, this);
  }

  static gboolean save_cb(gpointer data) noexcept {
    auto* self = static_cast<TypedText*>(data);
    self->save_timer_ = 0;
    guarded([self] { self->save_now(); });
    return G_SOURCE_REMOVE;
  }

  WebKitWebView* view_;
  std::shared_ptr<KeptTextFile> file_;
  std::vector<std::string> hosts_;
  std::function<bool(const url::Url&)> is_application_;
  // Counts the view's documents (and its web processes' ends): the half reports the one it ran
  // for.
  unsigned serial_ = 0;
  bool provisional_ = false;      // a navigation is on its way, not yet committed
  bool previous_ended_ = false;   // the web process ended under the document shown
  bool closed_ = false;           // the user closed the window
  bool ending_ = false;           // a closing signal is closing the window
  bool listen_run_pending_ = false;  // a run of the half is under way
  bool run_again_ = false;           // a document asked while it was
  std::optional<std::string> document_;  // the address key shown, if the application's
  std::set<std::string> documents_;      // the address keys this document kept or got text for
  guint save_timer_ = 0;
};

TypedText* watch_of(gpointer view) {
  return static_cast<TypedText*>(g_object_get_data(G_OBJECT(view), kWatchKey));
}

void TypedText::half_run_cb(GObject* view, GAsyncResult* result, gpointer data) noexcept {
  const std::unique_ptr<WeakRef<WebKitWebView>> weak(static_cast<WeakRef<WebKitWebView>*>(data));
  guarded([&] {
    GErrorSlot error;
    const auto value = adopt(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
    if (const auto target = weak->get()) {
      if (TypedText* watch = watch_of(target.get())) watch->on_half_run();
    }
  });
}

void load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer) noexcept {
  guarded([&] {
    TypedText* watch = watch_of(view);
    if (watch == nullptr) return;
    if (event == WEBKIT_LOAD_STARTED) watch->on_load_started();
    if (event == WEBKIT_LOAD_COMMITTED) watch->on_committed();
  });
}

void uri_changed_cb(WebKitWebView* view, GParamSpec*, gpointer) noexcept {
  guarded([&] {
    if (TypedText* watch = watch_of(view)) watch->on_address_changed();
  });
}

void terminated_cb(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) noexcept {
  guarded([&] {
    if (TypedText* watch = watch_of(view)) watch->on_web_process_ended();
  });
}

void view_destroy_cb(GtkWidget* view, gpointer) noexcept {
  if (TypedText* watch = watch_of(view)) watch->on_view_gone();
}

void message_cb(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) noexcept {
  guarded([&] {
    if (TypedText* watch = watch_of(view)) {
      watch->on_message(webkit_javascript_result_get_js_value(result));
    }
  });
}

void listen_cb(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer view) noexcept {
  guarded([&] {
    if (TypedText* watch = watch_of(view)) watch->on_listen_request();
  });
}

}  // namespace

std::string typed_text_page_script(const std::vector<std::string>& hosts) {
  const auto& [before, after] = scripts::kept_text_page;
  return with_application_origin(before, after, hosts);
}

std::string typed_text_isolated_script(const std::vector<std::string>& hosts,
                                       std::string_view run) {
  const auto& [before, between, after] = scripts::kept_text_isolated;
  std::string rest(between);
  rest += run;
  rest += after;
  return with_application_origin(before, rest, hosts);
}

void keep_typed_text(WebKitWebView* view, DocumentStart& document_start,
                     std::shared_ptr<KeptTextFile> file, const std::vector<std::string>& hosts) {
  if (hosts.empty() || !file) return;
  document_start.add(Frames::all, typed_text_page_script(hosts));
  g_object_set_data_full(G_OBJECT(view), kWatchKey, new TypedText(view, std::move(file), hosts),
                         [](gpointer data) { delete static_cast<TypedText*>(data); });
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), nullptr);
  g_signal_connect(view, "notify::uri", G_CALLBACK(uri_changed_cb), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(terminated_cb), nullptr);
  g_signal_connect(view, "destroy", G_CALLBACK(view_destroy_cb), nullptr);
  // The content manager may outlive the view: its handlers look the watch up on the view, which
  // they hold no reference to; the connection goes with the view.
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  g_signal_connect_object(content, "script-message-received::brightdockKeptText",
                          G_CALLBACK(message_cb), view, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_in_world(content, kHandler,
                                                                       kShellWorld);
  g_signal_connect_object(content, "script-message-received::brightdockKeptTextListen",
                          G_CALLBACK(listen_cb), view, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler(content, kListenHandler);
}

void forget_typed_text(WebKitWebView* view) {
  if (TypedText* watch = watch_of(view)) watch->on_user_close();
}

void take_typed_text_now(WebKitWebView* view) {
  if (TypedText* watch = watch_of(view)) watch->on_session_end();
}

}  // namespace shell::detail
