/*
 * Runs the commands a page calls by a "group:command" key and gives back a JSON value or a
 * CommandError. run() picks the group's method; missing or mistyped arguments throw there, and
 * run() turns the exception into an error. Listeners and images draw ids from one counter, so an
 * id is not shared between the two. Events travel separately: event() queues them in a mailbox per
 * document, wait_for_events() parks that document's open reply, and deliver() sends the queue once
 * both are present.
 */
#include "commands.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>

#include "gobject_ptr.hpp"
#include "shell/app_handle.hpp"

namespace shell::detail {

namespace {

using nlohmann::json;

constexpr const char* kShellVersion = "1.0.0";

CommandError bad_arguments(std::string_view key) {
  return {"invalid arguments for " + std::string(key)};
}

json size_json(int width, int height) { return {{"width", width}, {"height", height}}; }
json position_json(int x, int y) { return {{"x", x}, {"y", y}}; }

// Throws instead of returning an error, so callers use the text directly and run() reports the bad
// call. Arguments that are not a JSON object end the same way, as find() then gives end().
std::string text_arg(const json& args, const char* name) {
  const auto it = args.find(name);
  if (it == args.end() || !it->is_string()) throw std::invalid_argument(name);
  return it->get<std::string>();
}

json monitor_json(GdkMonitor* monitor) {
  if (monitor == nullptr) return nullptr;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  // GDK measures in application pixels while the page gets device pixels: an area of 1920 × 1080
  // at scale 2 is reported as 3840 × 2160.
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model != nullptr ? json(model) : json(nullptr)},
          {"position", position_json(area.x * scale, area.y * scale)},
          {"size", size_json(area.width * scale, area.height * scale)},
          {"scaleFactor", scale}};
}

// The user's folders, as the path group names them.
std::optional<std::string> base_directory(std::string_view name, const Config& config) {
  // GLib gives null for a folder the user has not configured; that becomes nullopt, which path()
  // reports as an unknown base directory.
  const auto user = [](GUserDirectory d) -> std::optional<std::string> {
    const char* path = g_get_user_special_dir(d);
    return path != nullptr ? std::optional<std::string>(path) : std::nullopt;
  };
  const std::string id = config.identifier;
  if (name == "home") return g_get_home_dir();
  if (name == "data" || name == "localData") return g_get_user_data_dir();
  if (name == "config") return g_get_user_config_dir();
  if (name == "cache") return g_get_user_cache_dir();
  if (name == "runtime") return g_get_user_runtime_dir();
  if (name == "temp") return g_get_tmp_dir();
  // The app folders are the plain ones with the identifier below them. For the identifier "demo"
  // and the data folder /home/u/.local/share, appData is /home/u/.local/share/demo and appLog is
  // /home/u/.local/share/demo/logs.
  if (name == "appData" || name == "appLocalData")
    return std::string(g_get_user_data_dir()) + "/" + id;
  if (name == "appConfig") return std::string(g_get_user_config_dir()) + "/" + id;
  if (name == "appCache") return std::string(g_get_user_cache_dir()) + "/" + id;
  if (name == "appLog") return std::string(g_get_user_data_dir()) + "/" + id + "/logs";
  if (name == "desktop") return user(G_USER_DIRECTORY_DESKTOP);
  if (name == "document") return user(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "download") return user(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "audio") return user(G_USER_DIRECTORY_MUSIC);
  if (name == "picture") return user(G_USER_DIRECTORY_PICTURES);
  if (name == "public") return user(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "template") return user(G_USER_DIRECTORY_TEMPLATES);
  if (name == "video") return user(G_USER_DIRECTORY_VIDEOS);
  if (name == "font") return std::string(g_get_user_data_dir()) + "/fonts";
  return std::nullopt;
}

}  // namespace

// Does no access check itself; message_cb() asks is_allowed() before it calls here. The key is
// split at its first colon, so "window:a:b" asks the window group for "a:b".
CommandResult Commands::run(std::string_view key, const json& args, const CallSite& site) {
  const std::size_t colon = key.find(':');
  if (colon == std::string_view::npos) return CommandError{"unknown command " + std::string(key)};
  const std::string_view group = key.substr(0, colon);
  const std::string_view command = key.substr(colon + 1);
  try {
    if (group == "app") return app(command, args);
    if (group == "event") return event(command, args, site);
    if (group == "image") return image(command, args);
    if (group == "path") return path(command, args);
    if (group == "resources") return resources(command, args);
    if (group == "webview") return webview(command, args, site);
    if (group == "window") return window(command, args, site);
    if (group == "menu" || group == "tray") {
      return CommandError{"Command " + std::string(key) + " is not supported: this shell has no " +
                          std::string(group) + " yet"};
    }
  } catch (const std::exception&) {
    // Reached by text_arg() and by the JSON library's at() and get(). "path:join" without "paths"
    // is answered with "invalid arguments for path:join", which keeps the exception's own text
    // from the page.
    return bad_arguments(key);
  }
  return CommandError{"unknown command " + std::string(key)};
}

CommandResult Commands::app(std::string_view command, const json& args) {
  if (command == "name") return json(config_.product_name);
  if (command == "version") return json(config_.version);
  if (command == "identifier") return json(config_.identifier);
  if (command == "shell_version") return json(kShellVersion);
  if (command == "supports_multiple_windows") return json(true);
  if (command == "bundle_type") {
    // A program installed by the package manager lives in /usr/bin.
    std::error_code error;
    // The error_code overload reports a failed read without throwing, so that case answers null
    // like a program run from another folder.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error || !exe.string().starts_with("/usr/bin/") ? json(nullptr) : json("deb");
  }
  if (command == "register_listener") {
    // The listener gets an empty document: emit passes over it, and forget_document() leaves it
    // alone when a document's listeners are dropped.
    const std::int64_t id = next_id_++;
    // The program sends no application events; the listener is kept until it is removed.
    listeners_[id] = {text_arg(args, "event"), "app", {}};
    return json(id);
  }
  if (command == "remove_listener") {
    // The answer tells whether the id was still known, so removing the same listener twice gives
    // true, then false.
    return json(listeners_.erase(args.at("id").get<std::int64_t>()) == 1);
  }
  return CommandError{"unknown command app:" + std::string(command)};
}

CommandResult Commands::event(std::string_view command, const json& args, const CallSite& site) {
  if (command == "listen") {
    if (site.document.empty()) return CommandError{"event:listen needs a document"};
    const std::string name = text_arg(args, "event");
    // Called for its effect: it creates the mailbox that emit looks up and wait_for_events()
    // insists on. The name is read first, so a call without one neither creates a mailbox nor
    // pushes out another document.
    mailbox(site.document);
    const std::int64_t id = next_id_++;
    listeners_[id] = {name, site.webview_label, site.document};
    return json(id);
  }
  if (command == "unlisten") return json(listeners_.erase(args.at("id").get<std::int64_t>()) == 1);
  if (command == "emit" || command == "emit_to") {
    const std::string name = text_arg(args, "event");
    // An empty target matches every label, so emit_to with "" acts like emit.
    const std::string target = command == "emit_to" ? text_arg(args, "target") : std::string();
    const json payload = args.value("payload", json(nullptr));
    // Holds one entry per listener, not per document. Two matching listeners in one document put
    // it here twice: the first deliver() can send both events together, the second finds the queue
    // empty, and the answer is 2.
    std::vector<std::string> told;
    for (const auto& [id, listener] : listeners_) {
      if (listener.event != name || (!target.empty() && listener.webview_label != target)) continue;
      // Listeners live in the calling web view, the program's only one; each hears in the
      // document that listened, and nowhere else.
      if (listener.webview_label != site.webview_label || listener.document.empty()) continue;
      const auto found = mailboxes_.find(listener.document);
      if (found == mailboxes_.end()) continue;
      Mailbox& box = found->second;
      box.events.push_back({{"event", name}, {"id", id}, {"payload", payload}});
      // Bounds the queue of a document with no request open; the oldest event is dropped first.
      if (box.events.size() > kEventsPerDocument) box.events.pop_front();
      told.push_back(listener.document);
    }
    // Sending waits until the loop has filled the queues, because a parked reply can be answered
    // once and would otherwise carry just the first event. at() finds its mailbox, since the loop
    // erases none.
    for (const std::string& document : told) deliver(mailboxes_.at(document));
    return json(told.size());
  }
  return CommandError{"unknown command event:" + std::string(command)};
}

// Each parked reply holds a reference taken in wait_for_events(); those still waiting are released
// here, without an answer.
Commands::~Commands() {
  for (auto& [document, box] : mailboxes_) {
    if (box.waiting != nullptr) webkit_script_message_reply_unref(box.waiting);
  }
}

// Finds or creates a document's mailbox. documents_ keeps them in order of creation, and finding
// an existing one does not renew its place, so at the limit the document that came first is
// forgotten, however recently it was used.
Commands::Mailbox& Commands::mailbox(const std::string& document) {
  const auto found = mailboxes_.find(document);
  if (found != mailboxes_.end()) return found->second;
  if (documents_.size() == kDocumentsWithMailboxes) forget_document(documents_.front());
  documents_.push_back(document);
  return mailboxes_[document];
}

void Commands::forget_document(const std::string& document) {
  std::erase_if(listeners_, [&](const auto& entry) { return entry.second.document == document; });
  if (const auto found = mailboxes_.find(document); found != mailboxes_.end()) {
    if (found->second.waiting != nullptr) {
      // The error makes the forwarder script stop waiting instead of renewing its request; the
      // document's next successful event:listen opens a new one and creates a new mailbox.
      webkit_script_message_reply_return_error_message(found->second.waiting, "forgotten");
      webkit_script_message_reply_unref(found->second.waiting);
    }
    mailboxes_.erase(found);
  }
  std::erase(documents_, document);
}

// Needs an event:listen from the same document beforehand, as that creates the mailbox. The reply
// is either refused at once or kept until there are events for it.
void Commands::wait_for_events(const std::string& document, WebKitScriptMessageReply* reply) {
  const auto found = mailboxes_.find(document);
  if (found == mailboxes_.end()) {
    webkit_script_message_reply_return_error_message(reply, "no events for this document");
    return;
  }
  Mailbox& box = found->second;
  // A document has at most one parked reply. The older one is answered before its reference goes,
  // so its promise in the page settles.
  if (box.waiting != nullptr) {
    webkit_script_message_reply_return_error_message(box.waiting, "replaced");
    webkit_script_message_reply_unref(box.waiting);
  }
  // The reply has to outlive message_cb(), hence the reference of its own. It is stored before
  // deliver() runs, so events queued since the last answer go out immediately.
  box.waiting = webkit_script_message_reply_ref(reply);
  deliver(box);
}

// Called both when events arrive and when a request does; whichever comes second triggers the
// sending, and the other call returns here.
void Commands::deliver(Mailbox& box) {
  if (box.waiting == nullptr || box.events.empty()) return;
  // An emit can come from another document than the one being answered, and no value of the
  // waiting page is at hand to take a context from. One context is made on first use and kept for
  // later deliveries.
  if (!script_context_) script_context_ = adopt(jsc_context_new());
  // Invalid UTF-8 is replaced, where the default handler would throw.
  const std::string text = json(box.events).dump(-1, ' ', false, json::error_handler_t::replace);
  box.events.clear();
  const auto value = adopt(jsc_value_new_from_json(script_context_.get(), text.c_str()));
  webkit_script_message_reply_return_value(box.waiting, value.get());
  webkit_script_message_reply_unref(box.waiting);
  // An answered reply is spent. Later events stay queued until the forwarder script sends its next
  // request.
  box.waiting = nullptr;
}

// The image stays in images_ under its id until resources:close erases it.
CommandResult Commands::add_image(Image image) {
  const std::int64_t id = next_id_++;
  images_[id] = std::move(image);
  return json(id);
}

CommandResult Commands::image(std::string_view command, const json& args) {
  if (command == "new") {
    Image image{args.at("width").get<int>(), args.at("height").get<int>(),
                args.at("rgba").get<std::vector<unsigned char>>()};
    // The signs are checked before the cast to an unsigned type. The cast makes the whole product
    // std::size_t: 40000 × 40000 × 4 is 6,400,000,000, more than an int holds. An image of 2 × 3
    // needs exactly 24 bytes.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
      return CommandError{"image:new needs width × height × 4 bytes"};
    }
    return add_image(std::move(image));
  }
  if (command == "from_bytes" || command == "from_path") {
    GError* error = nullptr;
    GdkPixbuf* loaded = nullptr;
    if (command == "from_path") {
      loaded = gdk_pixbuf_new_from_file(text_arg(args, "path").c_str(), &error);
    } else {
      const auto bytes = args.at("bytes").get<std::vector<unsigned char>>();
      const auto loader = adopt(gdk_pixbuf_loader_new());
      if (gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error) &&
          gdk_pixbuf_loader_close(loader.get(), &error)) {
        loaded = gdk_pixbuf_loader_get_pixbuf(loader.get());
        // The loader owns this pixbuf and is released at the end of the branch. The extra
        // reference keeps the pixbuf alive and matches the one gdk_pixbuf_new_from_file() hands
        // over, so one unref below serves both ways.
        if (loaded != nullptr) g_object_ref(loaded);
      }
    }
    if (loaded == nullptr) {
      // The message is copied before the GError that owns it is freed.
      const std::string message = error != nullptr ? error->message : "not an image";
      if (error != nullptr) g_error_free(error);
      return CommandError{message};
    }
    // Gives a new pixbuf with four channels, which the row copy below relies on; FALSE means no
    // colour is made transparent.
    const auto pixbuf = adopt(gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0));
    g_object_unref(loaded);
    Image image{gdk_pixbuf_get_width(pixbuf.get()), gdk_pixbuf_get_height(pixbuf.get()), {}};
    // Rows may be padded, so each is copied by itself and the stored bytes are tightly packed: a
    // row 3 pixels wide contributes 12 bytes, whatever the stride.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
    for (int row = 0; row < image.height; ++row) {
      const guchar* line = pixels + static_cast<std::ptrdiff_t>(row) * stride;
      image.rgba.insert(image.rgba.end(), line, line + image.width * 4);
    }
    return add_image(std::move(image));
  }
  // What remains works on a stored image, so the id is read before the command name is checked; an
  // unknown command without an id is reported as invalid arguments.
  const auto it = images_.find(args.at("id").get<std::int64_t>());
  if (it == images_.end()) return CommandError{"no image with that id"};
  if (command == "rgba") return json(it->second.rgba);
  if (command == "size") return size_json(it->second.width, it->second.height);
  return CommandError{"unknown command image:" + std::string(command)};
}

CommandResult Commands::path(std::string_view command, const json& args) {
  namespace fs = std::filesystem;
  if (command == "resolve_directory") {
    const auto base = base_directory(text_arg(args, "directory"), config_);
    if (!base) return CommandError{"unknown base directory"};
    fs::path result(*base);
    if (args.contains("path")) result /= text_arg(args, "path");
    return json(result.lexically_normal().string());
  }
  const auto paths = [&] { return args.at("paths").get<std::vector<std::string>>(); };
  if (command == "resolve") {
    fs::path result = fs::current_path();
    // An absolute part replaces everything before it: "a", "/b", "c" resolve to /b/c. Without one,
    // the result lies under the process's current directory.
    for (const std::string& p : paths()) result /= p;
    return json(result.lexically_normal().string());
  }
  // Unlike resolve, a leading slash in a later part does not start over: "a" and "/b" become
  // "a//b", normalized to "a/b". Empty parts are skipped, and if nothing is left the answer is
  // ".".
  if (command == "join") {
    std::string joined;
    for (const std::string& p : paths()) {
      if (p.empty()) continue;
      if (!joined.empty()) joined += '/';
      joined += p;
    }
    return json(joined.empty() ? std::string(".") : fs::path(joined).lexically_normal().string());
  }
  // These work on the text alone, without looking at the disk. "/a/b.txt" has the dirname "/a",
  // the basename "b.txt" and the extname ".txt"; "/a/b/" has the dirname "/a/b" and an empty
  // basename.
  const fs::path p(text_arg(args, "path"));
  if (command == "normalize") return json(p.lexically_normal().string());
  if (command == "dirname") return json(p.parent_path().string());
  if (command == "basename") return json(p.filename().string());
  if (command == "extname") return json(p.extension().string());
  if (command == "is_absolute") return json(p.is_absolute());
  return CommandError{"unknown command path:" + std::string(command)};
}

CommandResult Commands::resources(std::string_view command, const json& args) {
  if (command == "close") return json(images_.erase(args.at("id").get<std::int64_t>()) == 1);
  return CommandError{"unknown command resources:" + std::string(command)};
}

CommandResult Commands::webview(std::string_view command, const json& /*args*/,
                                const CallSite& site) {
  // The view is null until bind_command_channel() has filled it in.
  if (site.view == nullptr) return CommandError{"the web view is gone"};
  GtkWidget* widget = GTK_WIDGET(site.view);
  const int scale = gtk_widget_get_scale_factor(widget);
  if (command == "get_all_webviews") {
    return json::array({{{"label", site.webview_label}, {"windowLabel", site.window_label}}});
  }
  if (command == "webview_size") {
    return size_json(gtk_widget_get_allocated_width(widget) * scale,
                     gtk_widget_get_allocated_height(widget) * scale);
  }
  if (command == "webview_position") {
    GtkAllocation allocation{};
    gtk_widget_get_allocation(widget, &allocation);
    return position_json(allocation.x * scale, allocation.y * scale);
  }
  if (command == "internal_toggle_devtools") {
    WebKitSettings* settings = webkit_web_view_get_settings(site.view);
    // The inspector is available only with developer extras on, so the setting comes before it is
    // shown.
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(site.view);
    // The inspector having a view of its own is taken as the sign that it is open.
    if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    return json(nullptr);
  }
  return CommandError{"unknown command webview:" + std::string(command)};
}

CommandResult Commands::window(std::string_view command, const json& args, const CallSite& site) {
  if (site.window == nullptr) return CommandError{"the window is gone"};
  GtkWindow* window = site.window;
  GtkWidget* widget = GTK_WIDGET(window);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  const int scale = gtk_widget_get_scale_factor(widget);
  // A window not yet realized has no GdkWindow. Its state is then empty, and the questions
  // answered through `has` give false.
  const GdkWindowState state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{};
  const auto has = [state](GdkWindowState flag) { return json((state & flag) != 0); };
  GdkDisplay* display = gtk_widget_get_display(widget);

  if (command == "get_all_windows") return json::array({site.window_label});
  if (command == "title") {
    const char* title = gtk_window_get_title(window);
    return json(title != nullptr ? title : "");
  }
  if (command == "scale_factor") return json(scale);
  if (command == "inner_size") {
    // The child's allocation leaves out a title bar drawn by GTK; a window without a child is
    // measured itself.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    GtkWidget* inner = child != nullptr ? child : widget;
    return size_json(gtk_widget_get_allocated_width(inner) * scale,
                     gtk_widget_get_allocated_height(inner) * scale);
  }
  if (command == "outer_size" || command == "outer_position" || command == "inner_position") {
    if (gdk == nullptr) return CommandError{"the window is not shown"};
    GdkRectangle frame{};
    // The frame extents take in the window manager's decorations, while the origin is the
    // GdkWindow's own corner, so the outer and inner positions can differ.
    gdk_window_get_frame_extents(gdk, &frame);
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    if (command == "outer_size") return size_json(frame.width * scale, frame.height * scale);
    if (command == "outer_position") return position_json(frame.x * scale, frame.y * scale);
    return position_json(x * scale, y * scale);
  }
  if (command == "is_fullscreen") return has(GDK_WINDOW_STATE_FULLSCREEN);
  if (command == "is_minimized") return has(GDK_WINDOW_STATE_ICONIFIED);
  if (command == "is_maximized") return has(GDK_WINDOW_STATE_MAXIMIZED);
  if (command == "is_focused") return json(gtk_window_is_active(window) != FALSE);
  if (command == "is_decorated") return json(gtk_window_get_decorated(window) != FALSE);
  // GTK 3 has no separate flag for maximizing, so both follow resizable, as
  // internal_toggle_maximize does below.
  if (command == "is_resizable" || command == "is_maximizable") {
    return json(gtk_window_get_resizable(window) != FALSE);
  }
  if (command == "is_minimizable") return json(true);
  if (command == "is_closable") return json(gtk_window_get_deletable(window) != FALSE);
  if (command == "is_visible") return json(gtk_widget_get_visible(widget) != FALSE);
  if (command == "is_enabled") return json(gtk_widget_get_sensitive(widget) != FALSE);
  if (command == "is_always_on_top") return has(GDK_WINDOW_STATE_ABOVE);
  if (command == "is_always_on_bottom") return has(GDK_WINDOW_STATE_BELOW);
  if (command == "is_visible_on_all_workspaces") return has(GDK_WINDOW_STATE_STICKY);
  if (command == "current_monitor") {
    return monitor_json(gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk) : nullptr);
  }
  if (command == "primary_monitor") return monitor_json(gdk_display_get_primary_monitor(display));
  if (command == "monitor_from_point") {
    // The page gives device pixels and GDK expects application pixels, so the scale is divided out
    // here. The division drops the remainder: 3001 at scale 2 becomes 1500.
    return monitor_json(gdk_display_get_monitor_at_point(display, args.at("x").get<int>() / scale,
                                                         args.at("y").get<int>() / scale));
  }
  if (command == "available_monitors") {
    json monitors = json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    }
    return monitors;
  }
  if (command == "cursor_position") {
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return position_json(x * scale, y * scale);
  }
  if (command == "theme") {
    // g_object_get() writes through the pointer as a gboolean, which is as wide as an int, so a
    // bool would be too small.
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return json(dark != FALSE ? "dark" : "light");
  }
  if (command == "internal_toggle_maximize") {
    // A window of fixed size is left as it is; the page gets null here too and cannot tell this
    // from a toggle.
    if (gtk_window_get_resizable(window) == FALSE) return json(nullptr);
    if (gtk_window_is_maximized(window) != FALSE) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
    return json(nullptr);
  }
  return CommandError{"unknown command window:" + std::string(command)};
}

}  // namespace shell::detail
