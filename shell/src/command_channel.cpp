#include "command_channel.hpp"

#include <utility>

#include "commands.hpp"
#include "gobject_ptr.hpp"
#include "shell/access.hpp"
#include "shell/app_handle.hpp"

namespace shell::detail {

namespace {

constexpr const char* kHandler = "brightdock";
constexpr const char* kWorld = "brightdock-shell";

// Page world, every frame: the function pages call, and the answers it waits for.
constexpr const char* kPageScript = R"js((function () {
  'use strict';
  var pending = new Map();
  var next = 1;
  window.addEventListener('message', function (event) {
    var data = event.data;
    if (event.source !== window || !data || typeof data !== 'object') {
      return;
    }
    if (data.__brightdockEvent) {
      var heard = data.__brightdockEvent;
      window.dispatchEvent(new CustomEvent('brightdock:' + heard.event,
                                           { detail: { id: heard.id, payload: heard.payload } }));
      return;
    }
    if (!data.__brightdockReply) {
      return;
    }
    var answer = data.__brightdockReply;
    var call = pending.get(answer.id);
    if (!call) {
      return;
    }
    pending.delete(answer.id);
    if (answer.ok) {
      call.resolve(answer.value);
    } else {
      call.reject(new Error(answer.error));
    }
  });
  Object.defineProperty(window, '__BRIGHTDOCK_INVOKE__', {
    value: function (key, args) {
      return new Promise(function (resolve, reject) {
        var id = next++;
        pending.set(id, { resolve: resolve, reject: reject });
        try {
          window.postMessage({ __brightdockInvoke: {
            id: id, key: String(key), args: args === undefined ? {} : args } }, '*');
        } catch (e) {
          pending.delete(id);
          reject(e);
        }
      });
    }
  });
})();
)js";

// Isolated world, every frame: forwards the frame's own calls with the origin the engine gives
// the message event; a message from any other window (a parent or a child frame) is ignored.
// An answer goes only to the document that made the call: `window` names the frame's current
// window, so once the frame has moved on to another document (a remote page after a local one),
// an answer still on its way would land there, where a pending call of the same id would take it.
//
// Each document carries a random id that only this world sees. Once the document listens for an
// event, a standing request with that id waits at the shell for the events of its listeners; they
// are handed to the page world as messages, and the request is renewed.
constexpr const char* kForwarderScript = R"js((function () {
  'use strict';
  var caller = document;
  var words = new Uint32Array(4);
  crypto.getRandomValues(words);
  var documentId = Array.prototype.join.call(words, '-');
  var handler = window.webkit.messageHandlers.brightdock;
  var waiting = false;
  function waitForEvents(origin) {
    if (waiting) {
      return;
    }
    waiting = true;
    handler.postMessage({ origin: origin, key: '', document: documentId, events: true }).then(
      function (events) {
        waiting = false;
        if (window.document !== caller) {
          return;
        }
        events.forEach(function (heard) { window.postMessage({ __brightdockEvent: heard }, '*'); });
        waitForEvents(origin);
      },
      function () { waiting = false; });
  }
  window.addEventListener('message', function (event) {
    var data = event.data;
    if (event.source !== window || !data || typeof data !== 'object' || !data.__brightdockInvoke) {
      return;
    }
    var call = data.__brightdockInvoke;
    var origin = event.origin;
    function answer(message) {
      if (window.document !== caller) {
        return;
      }
      window.postMessage({ __brightdockReply: message }, '*');
    }
    handler.postMessage(
        { origin: origin, key: String(call.key), args: call.args, document: documentId }).then(
      function (value) {
        if (String(call.key) === 'event:listen') {
          waitForEvents(origin);
        }
        answer({ id: call.id, ok: true, value: value });
      },
      function (error) {
        answer({ id: call.id, ok: false, error: String(error && error.message || error) });
      });
  });
})();
)js";

struct ChannelState {
  const Config* config;
  std::shared_ptr<Commands> commands;
  CallSite site;
};

std::string property_text(JSCValue* object, const char* name) {
  const auto value = adopt(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) return {};
  const GCharPtr text(jsc_value_to_string(value.get()));
  return text ? std::string(text.get()) : std::string();
}

gboolean message_cb(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* state = static_cast<ChannelState*>(data);
  try {
    const std::string origin = property_text(message, "origin");
    const std::string key = property_text(message, "key");
    const Caller caller{state->site.window_label, state->site.webview_label,
                        is_local_origin(origin), origin};
    CallSite site = state->site;
    site.document = property_text(message, "document");
    if (const auto events = adopt(jsc_value_object_get_property(message, "events"));
        events && jsc_value_is_boolean(events.get()) && jsc_value_to_boolean(events.get())) {
      // A document's standing request for its events: only one that may listen gets to wait.
      if (!is_allowed(state->config->grants, "event:listen", caller) || site.document.empty()) {
        webkit_script_message_reply_return_error_message(reply, "no events for this document");
        return TRUE;
      }
      state->commands->wait_for_events(site.document, reply);
      return TRUE;
    }
    if (!is_allowed(state->config->grants, key, caller)) {
      webkit_script_message_reply_return_error_message(reply, refusal(key).c_str());
      return TRUE;
    }
    nlohmann::json args = nlohmann::json::object();
    if (const auto value = adopt(jsc_value_object_get_property(message, "args"));
        value && !jsc_value_is_undefined(value.get())) {
      const GCharPtr text(jsc_value_to_json(value.get(), 0));
      if (text) args = nlohmann::json::parse(text.get(), nullptr, false);
    }
    const CommandResult result = state->commands->run(key, args, site);
    if (const auto* error = std::get_if<CommandError>(&result)) {
      webkit_script_message_reply_return_error_message(reply, error->message.c_str());
      return TRUE;
    }
    const std::string text = std::get<nlohmann::json>(result).dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    const auto value = adopt(jsc_value_new_from_json(jsc_value_get_context(message), text.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
  } catch (const std::exception& e) {
    webkit_script_message_reply_return_error_message(reply, e.what());
  } catch (...) {
    webkit_script_message_reply_return_error_message(reply, "internal error");
  }
  return TRUE;
}

void add_script(WebKitUserContentManager* content, const char* source, const char* world) {
  WebKitUserScript* script =
      world == nullptr
          ? webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
          : webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                             nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

void bind_command_channel(WebKitUserContentManager* content, GtkWindow* window,
                          WebKitWebView* view) {
  auto* state =
      static_cast<ChannelState*>(g_object_get_data(G_OBJECT(content), "brightdock-channel"));
  if (state == nullptr) return;
  state->site.window = window;
  state->site.view = view;
}

bool is_local_origin(std::string_view origin) noexcept {
  return origin.size() == kLocalScheme.size() + std::string_view("://localhost").size() &&
         origin.starts_with(kLocalScheme) && origin.ends_with("://localhost");
}

void install_command_channel(WebKitUserContentManager* content, const Config& config,
                             std::shared_ptr<Commands> commands, std::string window_label,
                             std::string webview_label) {
  add_script(content, kPageScript, nullptr);
  add_script(content, kForwarderScript, kWorld);
  auto* state = new ChannelState{
      &config, std::move(commands),
      CallSite{nullptr, nullptr, std::move(window_label), std::move(webview_label), {}}};
  g_signal_connect_data(
      content, "script-message-with-reply-received::brightdock", G_CALLBACK(message_cb), state,
      [](gpointer data, GClosure*) { delete static_cast<ChannelState*>(data); }, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler, kWorld);
  g_object_set_data(G_OBJECT(content), "brightdock-channel", state);
}

}  // namespace shell::detail
