// A recording desktop notification server for the end-to-end tests:
//
//   notification_server --log FILE [--mode answer|error|silent] [--markup yes|no]
//                       [--actions yes|no] [--ready FILE]
//
// Owns org.freedesktop.Notifications on the session bus (DBUS_SESSION_BUS_ADDRESS) and appends
// one JSON line per Notify call to FILE: the time it arrived (CLOCK_REALTIME, ms), the message's
// signature, its eight arguments (actions and hints by their number of entries, the actions'
// strings also as action_list) and the id it answered with (0 for none). "answer" replies with a
// fresh id, "error" with a D-Bus error, "silent" never replies. With --markup yes,
// GetCapabilities announces "body-markup"; with --actions yes, "actions". CloseNotification(id)
// emits NotificationClosed(id, 3), as a server does when the client closes one; the test's own
// method InvokeAction(id, key) (interface my.velmora.brightdock.TestNotifications) emits
// ActionInvoked(id, key), as when the user chooses an action. Once the name is owned it writes
// FILE given by --ready, so a test knows when it may start. It runs until killed.

#include <gio/gio.h>

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>

namespace {

enum class Mode { answer, error, silent };

struct Server {
  Mode mode = Mode::answer;
  bool body_markup = false;  // announces the capability "body-markup"
  bool actions = false;      // announces the capability "actions"
  GDBusConnection* bus = nullptr;
  std::string log_path;
  std::string ready_path;
  guint32 next_id = 1;
};

constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="GetCapabilities">
      <arg type="as" name="capabilities" direction="out"/>
    </method>
    <method name="CloseNotification">
      <arg type="u" name="id" direction="in"/>
    </method>
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/>
      <arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/>
      <arg type="s" name="spec_version" direction="out"/>
    </method>
    <signal name="ActionInvoked">
      <arg type="u" name="id"/>
      <arg type="s" name="action_key"/>
    </signal>
    <signal name="NotificationClosed">
      <arg type="u" name="id"/>
      <arg type="u" name="reason"/>
    </signal>
  </interface>
  <interface name="my.velmora.brightdock.TestNotifications">
    <method name="InvokeAction">
      <arg type="u" name="id" direction="in"/>
      <arg type="s" name="action_key" direction="in"/>
    </method>
  </interface>
</node>)xml";

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void record(const Server& server, GVariant* parameters, guint32 id) {
  const char* app_name = nullptr;
  guint32 replaces_id = 0;
  const char* app_icon = nullptr;
  const char* summary = nullptr;
  const char* body = nullptr;
  GVariant* actions = nullptr;
  GVariant* hints = nullptr;
  gint32 expire_timeout = 0;
  g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app_name, &replaces_id, &app_icon, &summary,
                &body, &actions, &hints, &expire_timeout);
  nlohmann::json line = {
      {"time_ms", now_ms()},
      {"signature", g_variant_get_type_string(parameters)},
      {"app_name", app_name},
      {"replaces_id", replaces_id},
      {"app_icon", app_icon},
      {"summary", summary},
      {"body", body},
      {"actions", g_variant_n_children(actions)},
      {"hints", g_variant_n_children(hints)},
      {"expire_timeout", expire_timeout},
      {"action_list", nlohmann::json::array()},
      {"id", id},
  };
  for (gsize i = 0; i < g_variant_n_children(actions); ++i) {
    const char* text = nullptr;
    g_variant_get_child(actions, i, "&s", &text);
    line["action_list"].push_back(text);
  }
  g_variant_unref(actions);
  g_variant_unref(hints);
  if (FILE* log = std::fopen(server.log_path.c_str(), "a")) {
    std::fprintf(log, "%s\n", line.dump().c_str());
    std::fclose(log);
  }
}

void method_call_cb(GDBusConnection*, const char*, const char*, const char*, const char* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* server = static_cast<Server*>(data);
  if (g_strcmp0(method, "Notify") == 0) {
    const guint32 id = server->mode == Mode::answer ? server->next_id++ : 0;
    record(*server, parameters, id);
    switch (server->mode) {
      case Mode::answer:
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
        return;
      case Mode::error:
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                   "refused by the test server");
        return;
      case Mode::silent:
        // Keeps the invocation, and so the call, unanswered for good.
        g_object_ref(invocation);
        return;
    }
  }
  if (g_strcmp0(method, "GetCapabilities") == 0) {
    GVariantBuilder capabilities;
    g_variant_builder_init(&capabilities, G_VARIANT_TYPE("as"));
    if (server->body_markup) {
      g_variant_builder_add(&capabilities, "s", "body");
      g_variant_builder_add(&capabilities, "s", "body-markup");
    }
    if (server->actions) g_variant_builder_add(&capabilities, "s", "actions");
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &capabilities));
    return;
  }
  if (g_strcmp0(method, "CloseNotification") == 0) {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    g_dbus_connection_emit_signal(server->bus, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "NotificationClosed",
                                  g_variant_new("(uu)", id, 3u), nullptr);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  if (g_strcmp0(method, "InvokeAction") == 0) {
    guint32 id = 0;
    const char* key = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &key);
    g_dbus_connection_emit_signal(server->bus, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", id, key), nullptr);
    g_dbus_connection_flush_sync(server->bus, nullptr, nullptr);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(ssss)", "recorder", "tests", "1", "1.2"));
}

void name_acquired_cb(GDBusConnection*, const char*, gpointer data) {
  const auto* server = static_cast<Server*>(data);
  if (!server->ready_path.empty()) {
    if (FILE* ready = std::fopen(server->ready_path.c_str(), "w")) std::fclose(ready);
  }
}

void name_lost_cb(GDBusConnection*, const char*, gpointer) {
  std::fprintf(stderr, "notification_server: cannot own org.freedesktop.Notifications\n");
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  Server server;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "--log") {
      server.log_path = value;
    } else if (option == "--ready") {
      server.ready_path = value;
    } else if (option == "--actions") {
      server.actions = value == "yes";
    } else if (option == "--markup") {
      server.body_markup = value == "yes";
    } else if (option == "--mode") {
      server.mode = value == "error"    ? Mode::error
                    : value == "silent" ? Mode::silent
                                        : Mode::answer;
    }
  }
  if (server.log_path.empty()) {
    std::fprintf(stderr,
                 "usage: %s --log FILE [--mode answer|error|silent] [--markup yes|no] "
                 "[--actions yes|no] [--ready FILE]\n",
                 argv[0]);
    return 2;
  }

  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "notification_server: %s\n", error->message);
    return 1;
  }
  server.bus = bus;
  static const GDBusInterfaceVTable vtable = {method_call_cb, nullptr, nullptr, {}};
  for (int i = 0; node->interfaces[i] != nullptr; ++i) {
    g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[i],
                                      &vtable, &server, nullptr, &error);
  }
  // Replacing an earlier owner lets a test swap a silent server for an answering one.
  g_bus_own_name_on_connection(
      bus, "org.freedesktop.Notifications",
      static_cast<GBusNameOwnerFlags>(G_BUS_NAME_OWNER_FLAGS_REPLACE |
                                      G_BUS_NAME_OWNER_FLAGS_ALLOW_REPLACEMENT),
      name_acquired_cb, name_lost_cb, &server, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
