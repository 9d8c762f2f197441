#pragma once

// The boundary between the shell's C++ and the C libraries under it (GLib/GObject, WebKitGTK,
// JavaScriptCore, libdbus), in one place:
// - Owned<T>: the one owning pointer for every C handle the shell holds, released the way its
//   library says. adopt() takes over a reference the caller already has (a *_new() result or a
//   "transfer full" return); take_ref() adds one.
// - WeakRef<T>: a GObject that may go away while the shell still has work for it (a window closed
//   while a document's call is on its way).
// - guarded(): the only way a callback that C calls runs C++ that may throw; no exception crosses
//   into C code.
// Nothing else in the shell frees a C handle by hand.

#include <dbus/dbus.h>
#include <glib-object.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <utility>

namespace shell::detail {

// How a handle of type T is released. GObject types, the default, drop a reference.
template <class T>
struct Release {
  void operator()(T* object) const noexcept { g_object_unref(object); }
};
template <>
struct Release<char> {
  void operator()(char* text) const noexcept { g_free(text); }
};
// The arrays GDK's keymap hands out (gdk_keymap_get_entries_for_keycode).
template <>
struct Release<GdkKeymapKey> {
  void operator()(GdkKeymapKey* keys) const noexcept { g_free(keys); }
};
template <>
struct Release<guint> {
  void operator()(guint* values) const noexcept { g_free(values); }
};
template <>
struct Release<GError> {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
template <>
struct Release<GBytes> {
  void operator()(GBytes* bytes) const noexcept { g_bytes_unref(bytes); }
};
template <>
struct Release<GVariant> {
  void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};
template <>
struct Release<WebKitUserScript> {
  void operator()(WebKitUserScript* script) const noexcept { webkit_user_script_unref(script); }
};
template <>
struct Release<WebKitScriptMessageReply> {
  void operator()(WebKitScriptMessageReply* reply) const noexcept {
    webkit_script_message_reply_unref(reply);
  }
};
// A page's question (alert, confirm, beforeunload) that the shell answers later.
template <>
struct Release<WebKitScriptDialog> {
  void operator()(WebKitScriptDialog* dialog) const noexcept { webkit_script_dialog_unref(dialog); }
};
// The shell opens only private connections, which must be closed before their last reference
// goes (libdbus aborts otherwise).
template <>
struct Release<DBusConnection> {
  void operator()(DBusConnection* connection) const noexcept {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
  }
};
template <>
struct Release<DBusMessage> {
  void operator()(DBusMessage* message) const noexcept { dbus_message_unref(message); }
};
template <>
struct Release<DBusPendingCall> {
  void operator()(DBusPendingCall* call) const noexcept { dbus_pending_call_unref(call); }
};

template <class T>
using Owned = std::unique_ptr<T, Release<T>>;

template <class T>
[[nodiscard]] Owned<T> adopt(T* handle) noexcept {
  return Owned<T>(handle);
}

// How a handle of type T gains a reference, for take_ref().
template <class T>
T* add_ref(T* object) noexcept {
  return static_cast<T*>(g_object_ref(object));
}
inline WebKitScriptMessageReply* add_ref(WebKitScriptMessageReply* reply) noexcept {
  return webkit_script_message_reply_ref(reply);
}
inline WebKitScriptDialog* add_ref(WebKitScriptDialog* dialog) noexcept {
  return webkit_script_dialog_ref(dialog);
}

template <class T>
[[nodiscard]] Owned<T> take_ref(T* handle) noexcept {
  return Owned<T>(handle != nullptr ? add_ref(handle) : nullptr);
}

// An out-parameter for a GError, owned once the call returns:
//   GErrorSlot error; if (!call(…, error.out())) report(error->message);
class GErrorSlot {
 public:
  [[nodiscard]] GError** out() noexcept { return &raw_; }
  ~GErrorSlot() { Owned<GError> release(raw_); }
  GErrorSlot() = default;
  GErrorSlot(const GErrorSlot&) = delete;
  GErrorSlot& operator=(const GErrorSlot&) = delete;
  [[nodiscard]] explicit operator bool() const noexcept { return raw_ != nullptr; }
  [[nodiscard]] const GError* operator->() const noexcept { return raw_; }
  [[nodiscard]] const GError* get() const noexcept { return raw_; }

 private:
  GError* raw_ = nullptr;
};

// A libdbus error, freed at the end of its scope.
class DBusErrorSlot {
 public:
  DBusErrorSlot() noexcept { dbus_error_init(&error_); }
  ~DBusErrorSlot() { dbus_error_free(&error_); }
  DBusErrorSlot(const DBusErrorSlot&) = delete;
  DBusErrorSlot& operator=(const DBusErrorSlot&) = delete;
  [[nodiscard]] DBusError* out() noexcept { return &error_; }

 private:
  DBusError error_;
};

// A weak reference to a GObject: get() gives a strong reference while the object lives, and
// nothing once it has been finalised.
template <class T>
class WeakRef {
 public:
  WeakRef() noexcept { g_weak_ref_init(&ref_, nullptr); }
  explicit WeakRef(T* object) noexcept { g_weak_ref_init(&ref_, object); }
  ~WeakRef() { g_weak_ref_clear(&ref_); }
  WeakRef(const WeakRef& other) noexcept : WeakRef(other.get().get()) {}
  WeakRef& operator=(const WeakRef& other) noexcept {
    if (this != &other) g_weak_ref_set(&ref_, other.get().get());
    return *this;
  }

  [[nodiscard]] Owned<T> get() const noexcept {
    return Owned<T>(static_cast<T*>(g_weak_ref_get(&ref_)));
  }

 private:
  mutable GWeakRef ref_;
};

// Runs body() for a callback that C calls and returns its result; if it throws, returns
// `fallback` instead, so that no exception unwinds through C frames.
template <class R, class Body>
R guarded(R fallback, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return fallback;
  }
}

template <class Body>
void guarded(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a void callback has nothing to report to C
  }
}

}  // namespace shell::detail
