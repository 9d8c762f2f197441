#include "bridge/command_channel.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "bridge/command_call.hpp"
#include "bridge/commands/dispatch.hpp"
#include "document_start/document_start.hpp"
#include "shell/access.hpp"
#include "shell/local_origin.hpp"
#include "shell_scripts.hpp"
#include "support/c_boundary.hpp"

namespace shell::detail {

namespace {

// The message handler's name and the isolated world it lives in (docs/command-channel.md).
constexpr const char* kHandler = "brightdock";
constexpr const char* kWorld = kShellWorld;
constexpr const char* kChannelKey = "brightdock-channel";

struct ChannelState {
  const Config* config;
  std::shared_ptr<Commands> commands;
  CallSite site;
};

// A message's reply, answered exactly once: a reply that nothing answered is rejected when it
// goes, so that no promise of the page is left pending.
class PendingReply {
 public:
  explicit PendingReply(WebKitScriptMessageReply* reply) noexcept : reply_(take_ref(reply)) {}
  ~PendingReply() { reject_text("internal error"); }
  PendingReply(PendingReply&&) noexcept = default;
  PendingReply& operator=(PendingReply&&) = delete;
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void reject(const std::string& message) noexcept { reject_text(message.c_str()); }
  // Resolves with the JSON value made a script value; rejects when it cannot be made one.
  void resolve_json(JSCContext* context, const nlohmann::json& value, std::string_view what) {
    const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const auto script_value = adopt(jsc_value_new_from_json(context, text.c_str()));
    if (!script_value) {
      jsc_context_clear_exception(context);
      reject(std::string(what) + " cannot be given to the page");
      return;
    }
    if (!reply_) return;
    webkit_script_message_reply_return_value(reply_.get(), script_value.get());
    reply_.reset();
  }
  // Lets go without an answer: for a page that is gone, where nobody waits for one.
  void abandon() noexcept { reply_.reset(); }

 private:
  void reject_text(const char* message) noexcept {
    if (!reply_) return;
    webkit_script_message_reply_return_error_message(reply_.get(), message);
    reply_.reset();
  }

  Owned<WebKitScriptMessageReply> reply_;
};

// A document's standing request for its events, answered when they come. Its web view may be
// gone by then: nobody is left to answer.
class ReplyWaiter final : public EventWaiter {
 public:
  ReplyWaiter(PendingReply reply, JSCContext* context, const WeakRef<WebKitWebView>& view)
      : reply_(std::move(reply)), context_(take_ref(context)), view_(view) {}
  ~ReplyWaiter() override {
    if (!view_.get()) reply_.abandon();
  }
  ReplyWaiter(const ReplyWaiter&) = delete;
  ReplyWaiter& operator=(const ReplyWaiter&) = delete;

  void deliver(const nlohmann::json& events) override {
    if (view_.get()) reply_.resolve_json(context_.get(), events, "the events");
  }
  void refuse(std::string_view reason) override {
    if (view_.get()) reply_.reject(std::string(reason));
  }

 private:
  PendingReply reply_;
  Owned<JSCContext> context_;
  WeakRef<WebKitWebView> view_;
};

// A string member of a message; nothing when it is missing or not a string.
std::optional<std::string> text_member(JSCValue* message, const char* name) {
  const auto value = adopt(jsc_value_object_get_property(message, name));
  if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
  const auto text = adopt(jsc_value_to_string(value.get()));
  if (!text) return std::nullopt;
  return std::string(text.get());
}

bool flag_member(JSCValue* message, const char* name) {
  const auto value = adopt(jsc_value_object_get_property(message, name));
  return value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
}

// A call's arguments as JSON text: "{}" when there are none; nothing when they have no JSON form
// (a cycle, a value JSON has no form for).
std::optional<std::string> arguments_text(JSCValue* message) {
  const auto value = adopt(jsc_value_object_get_property(message, "args"));
  if (!value || jsc_value_is_undefined(value.get())) return std::string("{}");
  const auto text = adopt(jsc_value_to_json(value.get(), 0));
  if (!text) {
    jsc_context_clear_exception(jsc_value_get_context(message));
    return std::nullopt;
  }
  return std::string(text.get());
}

void handle(ChannelState& state, JSCValue* message, PendingReply& reply) {
  const auto origin = text_member(message, "origin");
  const auto key = text_member(message, "key");
  if (!origin || !key) {
    reply.reject("malformed command call");
    return;
  }
  const Caller caller{state.site.window_label, state.site.webview_label, is_local_origin(*origin),
                      *origin};
  CallSite site = state.site;
  site.document = text_member(message, "document").value_or(std::string());

  if (flag_member(message, "events")) {
    // A document's standing request for its events: only one that may listen gets to wait.
    if (!is_allowed(state.config->grants, "event:listen", caller) || site.document.empty()) {
      reply.reject("no events for this document");
      return;
    }
    state.commands->events().wait(
        site.document,
        std::make_unique<ReplyWaiter>(std::move(reply), jsc_value_get_context(message), site.view));
    return;
  }
  if (const auto refused = key_refusal(state.config->grants, *key, caller)) {
    reply.reject(*refused);
    return;
  }
  const auto text = arguments_text(message);
  auto args = call_arguments(*key, text ? std::optional<std::string_view>(*text) : std::nullopt);
  if (const auto* refused = std::get_if<std::string>(&args)) {
    reply.reject(*refused);
    return;
  }
  const CommandResult result = state.commands->run(*key, std::get<nlohmann::json>(args), site);
  if (const auto* error = std::get_if<CommandError>(&result)) {
    reply.reject(error->message);
    return;
  }
  reply.resolve_json(jsc_value_get_context(message), std::get<nlohmann::json>(result),
                     "the answer of " + *key);
}

gboolean message_cb(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) noexcept {
  auto* state = static_cast<ChannelState*>(data);
  guarded([&] {
    PendingReply pending(reply);
    try {
      handle(*state, message, pending);
    } catch (const std::exception& e) {
      pending.reject(e.what());
    }
  });
  return TRUE;
}

}  // namespace

void bind_command_channel(WebKitUserContentManager* content, GtkWindow* window,
                          WebKitWebView* view) {
  auto* state = static_cast<ChannelState*>(g_object_get_data(G_OBJECT(content), kChannelKey));
  if (state == nullptr) return;
  state->site.window = WeakRef<GtkWindow>(window);
  state->site.view = WeakRef<WebKitWebView>(view);
}

void install_command_channel(WebKitUserContentManager* content, DocumentStart& document_start,
                             const Config& config, std::shared_ptr<Commands> commands,
                             std::string window_label, std::string webview_label) {
  // The isolated world is made only in documents that some call may be granted to: the page
  // world refuses every other document's calls itself, and making a world of its own costs every
  // document the time and memory of a second global object.
  const ChannelReach reach = channel_reach(config.grants, window_label, webview_label);
  document_start.add(Frames::all, page_world_script(reach));
  if (reach.local || reach.remote) {
    document_start.add_isolated(Frames::all,
                                isolated_world_script(config.grants, window_label, webview_label),
                                kWorld, isolated_world_blocked(reach));
  }
  auto* state = new ChannelState{&config, std::move(commands), {}};
  state->site.window_label = std::move(window_label);
  state->site.webview_label = std::move(webview_label);
  g_signal_connect_data(
      content, "script-message-with-reply-received::brightdock", G_CALLBACK(message_cb), state,
      [](gpointer data, GClosure*) { delete static_cast<ChannelState*>(data); }, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler, kWorld);
  g_object_set_data(G_OBJECT(content), kChannelKey, state);
}

}  // namespace shell::detail
