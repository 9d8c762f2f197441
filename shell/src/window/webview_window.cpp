#include "window/webview_window.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "bridge/command_channel.hpp"
#include "browsing/find_bar.hpp"
#include "browsing/page_actions.hpp"
#include "browsing/page_zoom.hpp"
#include "browsing/zoom_levels.hpp"
#include "context_menu/context_menu.hpp"
#include "desktop_integration/page_badge.hpp"
#include "document_start/document_start.hpp"
#include "kept_text/typed_text.hpp"
#include "downloads/downloads.hpp"
#include "keys/key_actions.hpp"
#include "permissions/permission_policy.hpp"
#include "permissions/permission_requests.hpp"
#include "recovery/recovery.hpp"
#include "support/c_boundary.hpp"
#include "window/attention.hpp"
#include "window/close_request.hpp"
#include "window/unresponsive_page.hpp"

namespace shell::detail {

namespace {

// Every navigation action of every frame: a target that does not parse as a URL goes ahead
// without asking; otherwise the program's hook decides, and a hook that fails cancels it.
bool allows(const NavigationHook& hook, WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto target = url::parse(uri != nullptr ? uri : "");
  return !target || !hook || hook(*target);
}

// A response is shown when the view can show its type and it is not marked as an attachment;
// otherwise it is downloaded (and the user asked where to).
bool should_download(WebKitResponsePolicyDecision* decision) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  char* disposition = nullptr;
  if (headers != nullptr &&
      soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) {
    const auto owned = adopt(disposition);
    if (g_ascii_strcasecmp(owned.get(), "attachment") == 0) return true;
  }
  return !webkit_response_policy_decision_is_mime_type_supported(decision);
}

// New windows are never opened.
gboolean decide_policy_cb(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) noexcept {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      const auto* hook = static_cast<const NavigationHook*>(data);
      const bool allow = guarded(
          false, [&] { return allows(*hook, WEBKIT_NAVIGATION_POLICY_DECISION(decision)); });
      if (allow) {
        use_at_its_level(view, WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      if (guarded(true,
                  [&] { return should_download(WEBKIT_RESPONSE_POLICY_DECISION(decision)); })) {
        webkit_policy_decision_download(decision);
      } else {
        use_at_its_level(view, WEBKIT_RESPONSE_POLICY_DECISION(decision));
      }
      return TRUE;
    default:
      return FALSE;
  }
}

// window.open(): returning no view makes it open nothing (the page gets null).
GtkWidget* create_cb(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept { return nullptr; }

// What the key gives in the keyboard's other layout groups (the same hardware key, with the same
// modifiers), as GTK reads keys for its accelerators: what makes Ctrl+R reload while a Russian
// layout is active. In group order, without the active group.
std::vector<guint> same_key_in_other_groups(GtkWidget* window, const GdkEventKey& event) {
  std::vector<guint> keyvals;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(window));
  GdkKeymapKey* keys = nullptr;
  guint* entries = nullptr;
  gint count = 0;
  if (!gdk_keymap_get_entries_for_keycode(keymap, event.hardware_keycode, &keys, &entries,
                                          &count)) {
    return keyvals;
  }
  const auto owned_keys = adopt(keys);
  const auto owned_entries = adopt(entries);
  std::vector<gint> groups;
  for (gint i = 0; i < count; ++i) {
    if (keys[i].group == event.group) continue;
    if (std::find(groups.begin(), groups.end(), keys[i].group) == groups.end()) {
      groups.push_back(keys[i].group);
    }
  }
  std::sort(groups.begin(), groups.end());
  for (const gint group : groups) {
    guint keyval = 0;
    if (gdk_keymap_translate_keyboard_state(keymap, event.hardware_keycode,
                                            static_cast<GdkModifierType>(event.state), group,
                                            &keyval, nullptr, nullptr, nullptr)) {
      keyvals.push_back(keyval);
    }
  }
  return keyvals;
}

// The window sees a key before its web view does, so a page cannot keep these keys to itself.
// The zoom keys zoom the page and keep the level for its host.
gboolean key_press_cb(GtkWidget* window, GdkEventKey* event, gpointer data) noexcept {
  auto* view = static_cast<WebKitWebView*>(data);
  const auto state = static_cast<GdkModifierType>(event->state);
  auto action = key_action(event->keyval, state);
  // Only the Ctrl shortcuts can stand on another layout group (F5 is the same key in every
  // layout), so the keys a user types into the page cost no keymap lookup.
  if (!action && (state & GDK_CONTROL_MASK) != 0) {
    const auto others =
        guarded(std::vector<guint>{}, [&] { return same_key_in_other_groups(window, *event); });
    action = key_action(event->keyval, state, others);
  }
  if (!action) return FALSE;
  switch (*action) {
    case KeyAction::reload:
    case KeyAction::reload_bypassing_cache:
      // A web process that does not answer would never read a reload: it is ended instead, and
      // the page loads again in a fresh one.
      guarded([&] {
        if (!end_if_unresponsive(view)) {
          reload(view, *action == KeyAction::reload_bypassing_cache);
        }
      });
      break;
    case KeyAction::zoom_in:
    case KeyAction::zoom_out:
      guarded([&] {
        set_zoom(view, next_zoom_level(webkit_web_view_get_zoom_level(view),
                                       *action == KeyAction::zoom_in ? 1 : -1));
      });
      break;
    case KeyAction::zoom_reset:
      guarded([&] { set_zoom(view, 1.0); });
      break;
    case KeyAction::close:
      // As the close button does: the page is asked, then the window goes, and with the last one
      // the program.
      gtk_window_close(GTK_WINDOW(window));
      break;
    case KeyAction::back:
    case KeyAction::forward:
      step_history(view, *action == KeyAction::forward);
      break;
  }
  return TRUE;
}

// Connected after the view's own handler, which hands every key to the page first and returns
// FALSE only when the engine gives back a key the page left alone (its keydown not
// default-prevented): a page that takes one of these keys keeps it.
gboolean page_key_press_cb(GtkWidget* widget, GdkEventKey* event, gpointer data) noexcept {
  auto* view = WEBKIT_WEB_VIEW(widget);
  auto* window = static_cast<GtkWindow*>(data);
  const auto state = static_cast<GdkModifierType>(event->state);
  auto action = page_key_action(event->keyval, state);
  if (!action && (state & GDK_CONTROL_MASK) != 0) {
    const auto others = guarded(
        std::vector<guint>{}, [&] { return same_key_in_other_groups(GTK_WIDGET(window), *event); });
    action = page_key_action(event->keyval, state, others);
  }
  if (!action) return FALSE;
  guarded([&] {
    switch (*action) {
      case PageKeyAction::find:
        open_find_bar(view);
        break;
      case PageKeyAction::find_next:
      case PageKeyAction::find_previous:
        find_again(view, *action == PageKeyAction::find_next);
        break;
      case PageKeyAction::print:
        print_page(window, view);
        break;
    }
  });
  return TRUE;
}

// The mouse's back and forward buttons step through the history, as in a browser; the page does
// not see them.
gboolean button_press_cb(GtkWidget* widget, GdkEventButton* event, gpointer) noexcept {
  const auto action = mouse_button_action(event->button);
  if (!action) return FALSE;
  if (event->type == GDK_BUTTON_PRESS) {
    guarded([&] { step_history(WEBKIT_WEB_VIEW(widget), *action == KeyAction::forward); });
  }
  return TRUE;
}

}  // namespace

std::optional<Error> open_webview_window(GtkApplication* application, const WebEnvironment& web,
                                         const std::vector<std::string>& shell_scripts,
                                         std::shared_ptr<LauncherBadge> badge,
                                         std::shared_ptr<WindDown> wind_down,
                                         WindowOptions options) {
  GtkWidget* window = gtk_application_window_new(application);
  gtk_widget_set_name(window, options.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
  gtk_window_set_resizable(GTK_WINDOW(window), options.resizable ? TRUE : FALSE);
  if (options.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

  DocumentStart document_start;
  WebKitWebView* view = web.create_web_view(document_start, options.label);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  bind_command_channel(content, GTK_WINDOW(window), view);
  install_page_badge(view, document_start, options.application_hosts, std::move(badge));
  keep_typed_text(view, document_start, web.kept_text(), options.application_hosts);
  // The web view fills the window under its find bar, which is closed unless the user is
  // finding, so its size request is the window's minimum content size.
  if (options.min_size) {
    gtk_widget_set_size_request(GTK_WIDGET(view), options.min_size->first,
                                options.min_size->second);
  }

  // All of the view's signals, connected in one place; the hook lives as long as the view.
  keep_context_menu_truthful(view, options.navigation, options.stays_in_window);
  g_signal_connect_data(
      view, "decide-policy", G_CALLBACK(decide_policy_cb),
      new NavigationHook(std::move(options.navigation)),
      [](gpointer data, GClosure*) { delete static_cast<NavigationHook*>(data); }, GConnectFlags{});
  g_signal_connect(view, "create", G_CALLBACK(create_cb), nullptr);
  Downloads::allow_from(view, options.stays_in_window);
  keep_showing(view, {options.url, std::move(options.stays_in_window),
                      [window] { return closing(GTK_WINDOW(window)); }});
  watch_responsiveness(GTK_WINDOW(window), view);
  answer_permission_requests(GTK_WINDOW(window), view, document_start, web.permission_answers(),
                             is_application_document(options.application_hosts));
  clear_attention_when_active(GTK_WINDOW(window));
  close_by_asking_page(GTK_WINDOW(window), view, std::move(wind_down));
  when_closed_by_user(GTK_WINDOW(window), [view] { forget_typed_text(view); });
  when_session_ends(GTK_WINDOW(window), [view] { take_typed_text_now(view); });
  g_signal_connect(window, "key-press-event", G_CALLBACK(key_press_cb), view);
  g_signal_connect_after(view, "key-press-event", G_CALLBACK(page_key_press_cb), window);
  g_signal_connect(view, "button-press-event", G_CALLBACK(button_press_cb), nullptr);

  // The top frame's own: the shell's scripts, then the window's, after every frame's.
  for (const std::string& script : shell_scripts) document_start.add(Frames::top, script);
  for (const std::string& script : options.scripts) document_start.add(Frames::top, script);
  document_start.install(content);

  gtk_container_add(GTK_CONTAINER(window), add_find_bar(view));
  const std::string address = options.url.href();
  remember_zoom(view, web.zoom_levels(), is_application_document(options.application_hosts),
                address);
  webkit_web_view_load_uri(view, address.c_str());
  gtk_widget_show_all(window);
  return std::nullopt;
}

}  // namespace shell::detail
