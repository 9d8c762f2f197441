#include "desktop_integration/page_badge.hpp"

#include <cstddef>
#include <optional>
#include <utility>

#include "bridge/command_channel.hpp"
#include "desktop_integration/app_badge.hpp"
#include "desktop_integration/launcher_badge.hpp"
#include "document_start/document_start.hpp"
#include "shell_scripts.hpp"
#include "support/c_boundary.hpp"
#include "url/url.hpp"

namespace shell::detail {

namespace {

constexpr const char* kHandler = "brightdockBadge";
// The page world's request for the isolated world's half, answered once it listens.
constexpr const char* kListenHandler = "brightdockBadgeListen";

// The requests that may wait for one run of the isolated world's half. A document of the page
// asks once and waits, and a page has a handful of documents; a frame that asks over and over
// does not get to grow the list: a request past this many is answered at once, as if the run had
// just finished. The run was asked of the web process before that answer, so the half has run by
// the time the answer reaches the document.
constexpr std::size_t kMaxWaitingRequests = 256;

// A request for the isolated world's half, waiting while it is made.
struct ListenRequest {
  Owned<WebKitScriptMessageReply> reply;
  Owned<JSCContext> context;
};

struct BadgeChannel {
  std::vector<std::string> hosts;
  std::shared_ptr<LauncherBadge> badge;
  // The origin of the document the view has committed at top level; none before the first and
  // after its web process ended. Noted when it commits: the view's address, read when a message
  // comes, may already be that of the next document, or say nothing of the sender.
  std::optional<std::string> top_origin;
  // The isolated world's half, run in the top frame's document on request.
  std::string isolated_script;
  // The requests waiting for the run under way; none: no run is.
  std::vector<ListenRequest> waiting;
};

using SharedChannel = std::shared_ptr<BadgeChannel>;

const BadgeChannel& channel_of(gpointer data) { return **static_cast<const SharedChannel*>(data); }
BadgeChannel& mutable_channel_of(gpointer data) { return **static_cast<SharedChannel*>(data); }

MessageMember member_of(JSCValue* message, const char* name) {
  const auto value = adopt(jsc_value_object_get_property(message, name));
  MessageMember member;
  if (!value || jsc_value_is_undefined(value.get())) {
    member.type = MessageMember::Type::undefined;
  } else if (jsc_value_is_null(value.get())) {
    member.type = MessageMember::Type::null;
  } else if (jsc_value_is_boolean(value.get())) {
    member.type = MessageMember::Type::boolean;
  } else if (jsc_value_is_number(value.get())) {
    member.type = MessageMember::Type::number;
    member.number = jsc_value_to_double(value.get());
  } else if (jsc_value_is_string(value.get())) {
    member.type = MessageMember::Type::string;
    const auto text = adopt(jsc_value_to_string(value.get()));
    if (text) member.text = text.get();
  } else {
    member.type = MessageMember::Type::other;
  }
  return member;
}

// {origin, contents} from the isolated world: contents null for the flag, else a number.
void badge_message_cb(WebKitUserContentManager*, WebKitJavascriptResult* result,
                      gpointer data) noexcept {
  guarded([&] {
    const BadgeChannel& channel = channel_of(data);
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_object(message)) return;
    const auto badge =
        badge_from_message(member_of(message, "origin"), member_of(message, "contents"),
                           channel.top_origin, channel.hosts);
    if (badge) channel.badge->set(*badge);
  });
}

// Tells the document that asked that the isolated world's half has run.
void answer(const ListenRequest& request) {
  const auto value = adopt(jsc_value_new_null(request.context.get()));
  webkit_script_message_reply_return_value(request.reply.get(), value.get());
}

// Answers every request that waited for the run that has ended: the isolated world listens in
// the document the run found (it runs there once, whoever asked), unless that document was
// already gone, when the page that asked is gone too.
void isolated_half_run_cb(GObject* view, GAsyncResult* result, gpointer data) noexcept {
  const std::unique_ptr<SharedChannel> channel(static_cast<SharedChannel*>(data));
  guarded([&] {
    GErrorSlot error;
    const auto value = adopt(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
    for (const ListenRequest& request : std::exchange((*channel)->waiting, {})) answer(request);
  });
}

// The page world asks for the isolated world's half before its first badge. Any document of the
// view may ask (frames included: the page world's handlers are every frame's); the half runs in
// the top frame's document, which it alone listens to, one run at a time.
gboolean listen_request_cb(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) noexcept {
  guarded([&] {
    auto& [channel, view] = *static_cast<std::pair<SharedChannel, WeakRef<WebKitWebView>>*>(data);
    const auto target = view.get();
    if (!target) return;
    ListenRequest request{take_ref(reply), take_ref(jsc_value_get_context(message))};
    if (channel->waiting.size() >= kMaxWaitingRequests) {
      answer(request);
      return;
    }
    const bool running = !channel->waiting.empty();
    channel->waiting.push_back(std::move(request));
    if (running) return;
    webkit_web_view_evaluate_javascript(
        target.get(), channel->isolated_script.data(),
        static_cast<gssize>(channel->isolated_script.size()), kShellWorld, nullptr, nullptr,
        isolated_half_run_cb, new SharedChannel(channel));
  });
  return TRUE;
}

void load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  guarded([&] {
    BadgeChannel& channel = mutable_channel_of(data);
    channel.top_origin.reset();
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr) return;
    if (const auto address = url::parse(uri)) channel.top_origin = address->origin();
  });
}

void terminated_cb(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) noexcept {
  guarded([&] { mutable_channel_of(data).top_origin.reset(); });
}

// Connects `callback` to `signal` of `instance` with its own reference to the channel.
void connect_with_channel(gpointer instance, const char* signal, GCallback callback,
                          const SharedChannel& channel) {
  g_signal_connect_data(
      instance, signal, callback, new SharedChannel(channel),
      [](gpointer data, GClosure*) { delete static_cast<SharedChannel*>(data); }, GConnectFlags{});
}

}  // namespace

std::string badge_page_script(const std::vector<std::string>& hosts) {
  const auto& [before, after] = scripts::app_badge;
  return with_application_origin(before, after, hosts);
}

std::string badge_isolated_script(const std::vector<std::string>& hosts) {
  const auto& [before, after] = scripts::app_badge_isolated;
  return with_application_origin(before, after, hosts);
}

void install_page_badge(WebKitWebView* view, DocumentStart& document_start,
                        const std::vector<std::string>& hosts,
                        std::shared_ptr<LauncherBadge> badge) {
  if (hosts.empty() || !badge) return;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  // Frames have the members too, which refuse them (only the top-level document sets the
  // badge); the isolated world's half listens in the top frame only, so that what a frame posts
  // to itself goes nowhere.
  document_start.add(Frames::all, badge_page_script(hosts));
  const auto channel = std::make_shared<BadgeChannel>(
      BadgeChannel{hosts, std::move(badge), {}, badge_isolated_script(hosts), {}});
  connect_with_channel(view, "load-changed", G_CALLBACK(load_changed_cb), channel);
  connect_with_channel(view, "web-process-terminated", G_CALLBACK(terminated_cb), channel);
  connect_with_channel(content, "script-message-received::brightdockBadge",
                       G_CALLBACK(badge_message_cb), channel);
  webkit_user_content_manager_register_script_message_handler_in_world(content, kHandler,
                                                                       kShellWorld);
  using ListenData = std::pair<SharedChannel, WeakRef<WebKitWebView>>;
  g_signal_connect_data(
      content, "script-message-with-reply-received::brightdockBadgeListen",
      G_CALLBACK(listen_request_cb), new ListenData(channel, WeakRef<WebKitWebView>(view)),
      [](gpointer data, GClosure*) { delete static_cast<ListenData*>(data); }, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kListenHandler,
                                                                         nullptr);
}

}  // namespace shell::detail
