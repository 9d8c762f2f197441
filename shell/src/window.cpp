/*
 * Turns a window description into a GTK window holding a single WebKit view. The builder's setters
 * store values and return the builder, so calls can be chained in any order; no GTK object exists
 * until build() runs. build() then creates the window, creates the view with its scripts, connects
 * the signal handlers and finally starts the load. From then on the handlers answer the view's
 * navigation and new-window requests, using state that lives as long as their connection.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "command_channel.hpp"
#include "running_application.hpp"
#include "shell/app.hpp"

namespace shell {

namespace {

// What a window's signal handlers need; freed with the web view.
struct ViewState {
  // May be empty; decide_policy_cb then lets navigations go ahead.
  NavigationHook navigation;
};

// Every navigation action of every frame: a target that does not parse as a URL goes ahead
// without asking; otherwise the program's hook decides. New windows are never opened.
gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  // TRUE tells WebKit that the decision was made here; FALSE leaves it to WebKit's default
  // handling, as for response decisions.
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* state = static_cast<ViewState*>(data);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const auto target = url::parse(uri != nullptr ? uri : "");
      bool allow = true;
      if (target && state->navigation) {
        try {
          // An exception must not unwind through the C frames of GLib that called this handler, so
          // a hook that throws counts as a refusal.
          allow = state->navigation(*target);
        } catch (...) {
          allow = false;
        }
      }
      if (allow) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// window.open(): returning no view makes it open nothing (the page gets null).
GtkWidget* create_cb(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

WebviewWindowBuilder::WebviewWindowBuilder(Application& app, std::string label,
                                           url::Url external_url)
    : app_(app), label_(std::move(label)), url_(std::move(external_url)) {}

WebviewWindowBuilder& WebviewWindowBuilder::title(std::string title) {
  title_ = std::move(title);
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::inner_size(int width, int height) {
  width_ = width;
  height_ = height;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::min_inner_size(int width, int height) {
  min_size_ = {width, height};
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::resizable(bool resizable) {
  resizable_ = resizable;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::center() {
  center_ = true;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::initialization_script(std::string script) {
  // Adds to the earlier scripts, where the other setters replace their value.
  scripts_.push_back(std::move(script));
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::on_navigation(NavigationHook hook) {
  navigation_ = std::move(hook);
  return *this;
}

std::optional<Error> WebviewWindowBuilder::build() {
  // The GTK application and the web side are reached through the running kind of application.
  // Checking first means a failure returns before any widget is created.
  auto* running = dynamic_cast<detail::RunningApplication*>(&app_);
  if (running == nullptr) return Error("the application is not running");

  GtkWidget* window = gtk_application_window_new(running->gtk());
  gtk_widget_set_name(window, label_.c_str());
  gtk_window_set_title(GTK_WINDOW(window), title_.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), width_, height_);
  gtk_window_set_resizable(GTK_WINDOW(window), resizable_ ? TRUE : FALSE);
  if (center_) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

  // The application's scripts come before the window's own, which keep the order they were added
  // in: A and B from the application with C from the builder give A, B, C.
  std::vector<std::string> scripts = running->shell_scripts();
  scripts.insert(scripts.end(), scripts_.begin(), scripts_.end());
  WebKitWebView* view = running->web().create_web_view(scripts, label_);
  detail::bind_command_channel(webkit_web_view_get_user_content_manager(view), GTK_WINDOW(window),
                               view);
  // The web view is the window's only child, so its size request is the window's minimum
  // content size.
  if (min_size_) gtk_widget_set_size_request(GTK_WIDGET(view), min_size_->first, min_size_->second);

  // The hook is moved out of the builder. The signal connection owns this state: its destroy
  // notify deletes it when the handler goes, so the callback's pointer is valid whenever it runs.
  auto* state = new ViewState{std::move(navigation_)};
  g_signal_connect_data(view, "decide-policy", G_CALLBACK(decide_policy_cb), state,
                        [](gpointer data, GClosure*) { delete static_cast<ViewState*>(data); },
                        GConnectFlags{});
  g_signal_connect(view, "create", G_CALLBACK(create_cb), nullptr);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  const std::string address = url_.href();
  // Loading comes after the command channel is bound and the handlers are connected, so the first
  // navigation is put to the hook as well.
  webkit_web_view_load_uri(view, address.c_str());
  gtk_widget_show_all(window);
  return std::nullopt;
}

}  // namespace shell
