#pragma once

// Ownership of GLib and GObject handles.

#include <glib-object.h>

#include <memory>

namespace shell::detail {

struct GObjectUnref {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};

// Owns one reference to a GObject.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already owns (a *_new() result).
template <class T>
GObjectPtr<T> adopt(T* object) noexcept {
  return GObjectPtr<T>(object);
}

struct GFree {
  void operator()(gpointer p) const noexcept { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
  void operator()(GError* e) const noexcept { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const noexcept { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

inline GBytesPtr adopt_bytes(GBytes* bytes) noexcept { return GBytesPtr(bytes); }

}  // namespace shell::detail
