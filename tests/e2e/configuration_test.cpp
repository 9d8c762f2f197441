// What the build-time configuration does to the running program that a document or the desktop
// can see: the object prototype is frozen in every document of the window, frames and local
// documents included, while the identity record and notifications keep working; and the window
// carries the decoded 32 × 32 icon as its _NET_WM_ICON.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "harness.hpp"
#include "local_app.hpp"

// After GoogleTest: Xlib's macros (None, Bool) break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace e2e {
namespace {

const std::filesystem::path kWindowIcon = BRIGHTDOCK_E2E_WINDOW_ICON;

// --- the frozen object prototype

// What assigning and defining toString and constructor on plain objects does in the document,
// in sloppy code (the probe runs the test's code as such) and in strict code.
constexpr const char* kPrototypeCode = R"js(
  const own = function () { return 'propia'; };
  const sloppy = {};
  sloppy.toString = own;
  sloppy.constructor = own;
  const strict = function (name) {
    'use strict';
    try {
      const o = {};
      o[name] = own;
      return 'no error';
    } catch (e) {
      return e instanceof TypeError ? 'TypeError' : String(e);
    }
  };
  const defined = {};
  Object.defineProperty(defined, 'toString', { value: own, writable: true, configurable: true });
  Object.defineProperty(defined, 'constructor', { value: own });
  const literal = { toString: own };
  class Named { toString() { return 'clase'; } }
  return {
    frozen: Object.isFrozen(Object.prototype),
    sloppyIgnored: sloppy.toString === Object.prototype.toString &&
        sloppy.constructor === Object && Object.keys(sloppy).length === 0,
    strictToString: strict('toString'),
    strictConstructor: strict('constructor'),
    defined: defined.toString() === 'propia' && defined.constructor === own,
    literal: literal.toString() === 'propia',
    classes: String(new Named()) === 'clase',
    otherProperty: (function () { 'use strict'; const o = {}; o.nombre = 1; return o.nombre; })()
  };)js";

// Once Object.prototype is frozen, its toString and constructor are read-only, and an assignment
// on an object that inherits them cannot create an own property: sloppy code drops it silently,
// strict code throws a TypeError. Object.defineProperty, literals and class bodies define the
// property directly, without that check. The prototype has no nombre, so that assignment succeeds
// and gives 1. The keys must match those kPrototypeCode returns, because the two objects are
// compared whole.
const Json kFrozenAsExpected = {
    {"frozen", true},
    {"sloppyIgnored", true},
    {"strictToString", "TypeError"},
    {"strictConstructor", "TypeError"},
    {"defined", true},
    {"literal", true},
    {"classes", true},
    {"otherProperty", 1},
};

// The first two documents come with the application page; the test itself adds the kApiHostFrame
// one.
enum class Document { kTopFrame, kSameOriginFrame, kApiHostFrame };

// GoogleTest finds this overload by argument-dependent lookup, and PrintToStringParamName turns
// its text into the test name suffix. The names must therefore be distinct and hold no spaces or
// punctuation.
void PrintTo(Document doc, std::ostream* out) {
  *out << (doc == Document::kTopFrame          ? "TopFrame"
           : doc == Document::kSameOriginFrame ? "SameOriginFrame"
                                               : "ApiHostFrame");
}

class FrozenPrototype : public E2eTest, public ::testing::WithParamInterface<Document> {};

// Runs the same probe code in one document per parameter. The top page is awaited in each case,
// since it is the default target and the page from which the extra frame is created.
TEST_P(FrozenPrototype, RefusesAssignedToStringAndLetsDefinePropertyWork) {
  session().start_client();
  const auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
  ASSERT_TRUE(page) << "the application page never loaded";
  std::optional<Doc> doc = page;
  if (GetParam() == Document::kSameOriginFrame) {
    doc = session().wait_for_doc([](const Doc& d) { return !d.top(); });
  } else if (GetParam() == Document::kApiHostFrame) {
    // The same string is given to the new frame and compared with its href below, so it has to be
    // written just as the browser reports it.
    const std::string src = server_address("/marco?api", "127.0.0.1");
    // Taken before the frame is requested, so its report cannot arrive ahead of the point where
    // the wait starts looking.
    const std::size_t mark = session().report_mark();
    session().post(*page, "await probe.newFrame(" + js_text(src) + ");");
    doc = session().wait_for_doc([&](const Doc& d) { return !d.top() && d.href() == src; }, mark);
  }
  ASSERT_TRUE(doc) << "the frame never loaded";
  EXPECT_EQ(session().run(*doc, kPrototypeCode), kFrozenAsExpected);
}

INSTANTIATE_TEST_SUITE_P(Documents, FrozenPrototype,
                         ::testing::Values(Document::kTopFrame, Document::kSameOriginFrame,
                                           Document::kApiHostFrame),
                         ::testing::PrintToStringParamName());

using FrozenPrototypeAlone = E2eTest;

// The notification server starts before the client, so it is already there when the page creates
// its notification.
TEST_F(FrozenPrototypeAlone, LeavesTheIdentityRecordAndNotificationsWorking) {
  session().start_notification_server();
  session().start_client();
  const auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
  ASSERT_TRUE(page) << "the application page never loaded";
  const auto seen = session().run(*page, R"js(
    const record = window.__BRIGHTDOCK_DESKTOP__;
    let created;
    try {
      new Notification('congelado', { body: 'y sigue' });
      created = 'ok';
    } catch (e) {
      created = String(e);
    }
    return {
      frozen: Object.isFrozen(Object.prototype),
      record: typeof record === 'object' && record !== null ? record.clientVersion : typeof record,
      permission: Notification.permission,
      created: created
    };)js");
  // If the record is not an object, its typeof takes the place of the version, so a missing record
  // shows up as "undefined" in the failure message.
  EXPECT_EQ(
      seen,
      (Json{{"frozen", true}, {"record", "1.1.0"}, {"permission", "granted"}, {"created", "ok"}}));
  // A constructor that does not throw says nothing about delivery, so the notification is also
  // checked where the desktop receives it.
  const auto calls = session().wait_for_notifications(1);
  ASSERT_EQ(calls.size(), 1u) << "the notification never reached the desktop";
  EXPECT_EQ(calls[0]["summary"], Json("congelado"));
  EXPECT_EQ(calls[0]["body"], Json("y sigue"));
}

// The application page navigates itself to a local page, which is told through its vuelta
// parameter where to send its findings. The results are read from that request and not from a
// probe run in the page.
TEST_F(FrozenPrototypeAlone, AppliesToLocalDocumentsToo) {
  session().start_client(ClientOptions().program(kLocalAppProgram));
  const auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
  ASSERT_TRUE(page) << "the application page never loaded";
  // Taken before the navigation, so that the report is looked for among the requests that follow
  // it.
  const std::size_t requests = session().request_mark();
  session().post(*page, "location.href = " +
                            js_text(local_page({{"vuelta", server_address("/informe")}})) + ";");
  const auto report = wait_for_local_report(session(), "/informe", requests);
  ASSERT_TRUE(report) << "the local page never reported";
  // ordenes.js is strict code: Reflect.set stands for a sloppy assignment there.
  EXPECT_EQ((*report)["prototipo"], (Json{{"congelado", true},
                                          {"asignacionIgnorada", true},
                                          {"estricto", "TypeError"},
                                          {"definePropertyFunciona", true}}));
}

// --- the window icon

struct PixbufDeleter {
  // A GdkPixbuf is reference counted and must not be deleted. unique_ptr skips the deleter for
  // null, so a failed load needs no special case.
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};

// The PNG as _NET_WM_ICON holds an icon: width, height, then one ARGB cardinal per pixel, row by
// row, as the freedesktop.org window manager hints define it.
std::vector<unsigned long> png_as_net_wm_icon(const std::filesystem::path& file) {
  GError* error = nullptr;
  const std::unique_ptr<GdkPixbuf, PixbufDeleter> pixbuf(
      gdk_pixbuf_new_from_file(file.c_str(), &error));
  if (!pixbuf) {
    // ADD_FAILURE does not leave the function, which an ASSERT could not do here because a value
    // is returned. The empty vector then fails the caller's size assertion and ends the test.
    ADD_FAILURE() << "cannot decode " << file << ": " << (error ? error->message : "");
    if (error != nullptr) g_error_free(error);
    return {};
  }
  const int width = gdk_pixbuf_get_width(pixbuf.get());
  const int height = gdk_pixbuf_get_height(pixbuf.get());
  const int channels = gdk_pixbuf_get_n_channels(pixbuf.get());
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf.get()) != FALSE;
  // Rows may be padded, so the distance between them can exceed width * channels.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  std::vector<unsigned long> icon{static_cast<unsigned long>(width),
                                  static_cast<unsigned long>(height)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // With a stride of 128 and 4 channels, pixel (5, 2) starts at byte 2 * 128 + 5 * 4 = 276.
      const guchar* p = pixels + static_cast<std::ptrdiff_t>(y) * stride + x * channels;
      // Without an alpha channel p[3] would belong to the next pixel, or lie past the end, so the
      // pixel counts as opaque.
      const unsigned long a = alpha ? p[3] : 0xff;
      // Red 0x11, green 0x22, blue 0x33 and alpha 0xff give 0xff112233.
      icon.push_back(a << 24 | static_cast<unsigned long>(p[0]) << 16 |
                     static_cast<unsigned long>(p[1]) << 8 | p[2]);
    }
  }
  return icon;
}

// The window's _NET_WM_ICON, each cardinal as Xlib returns it for format 32.
std::optional<std::vector<unsigned long>> net_wm_icon(const std::string& display_name,
                                                      unsigned long window) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return std::nullopt;
  // For a property that does not exist the call still returns Success, but leaves the type None
  // and the format 0. That is why both are tested along with the status.
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  std::optional<std::vector<unsigned long>> icon;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 1L << 20,
                         False, XA_CARDINAL, &type, &format, &count, &left, &data) == Success &&
      type == XA_CARDINAL && format == 32) {
    // Xlib hands format 32 data over as longs, sign-extended where long is wider.
    const auto* cardinals = reinterpret_cast<const long*>(data);
    // A property with no items yields an empty vector, which stays distinct from nullopt.
    icon.emplace();
    for (unsigned long i = 0; i < count; ++i) {
      // Where long has 64 bits, 0xff112233 arrives as 0xffffffffff112233; the mask restores the
      // value that png_as_net_wm_icon builds.
      icon->push_back(static_cast<unsigned long>(cardinals[i]) & 0xffffffffUL);
    }
  }
  // Outside the branch because Xlib may have allocated a buffer even when the type or format did
  // not match.
  if (data != nullptr) XFree(data);
  XCloseDisplay(display);
  return icon;
}

using WindowIcon = E2eTest;

TEST_F(WindowIcon, IsTheDecoded32x32PngPixelForPixel) {
  const auto expected = png_as_net_wm_icon(kWindowIcon);
  // 1026 values: the two dimensions and 1024 pixels. This also stops the test before the client
  // starts if the PNG could not be decoded.
  ASSERT_EQ(expected.size(), 2u + 32u * 32u);
  session().start_client();
  const auto windows = session().wait_for_windows(1);
  ASSERT_EQ(windows.size(), 1u);

  const auto icon = net_wm_icon(session().display(), windows[0]);
  ASSERT_TRUE(icon) << "the window has no _NET_WM_ICON";
  // Protects the two reads below. The dimensions are compared before the total size, so an icon of
  // another size is reported by its width and height.
  ASSERT_GE(icon->size(), 2u);
  EXPECT_EQ((*icon)[0], 32u);
  EXPECT_EQ((*icon)[1], 32u);
  // The one icon and nothing after it.
  ASSERT_EQ(icon->size(), expected.size());
  // Counts every mismatch but prints just the first five, so a wholly different icon does not
  // flood the output.
  std::size_t differing = 0;
  for (std::size_t i = 2; i < expected.size(); ++i) {
    if ((*icon)[i] == expected[i]) continue;
    if (differing++ < 5) {
      // Index 37 is pixel 35 after the two dimensions, so it prints as (3, 1). std::hex comes
      // after the coordinates, which stay decimal.
      ADD_FAILURE() << "pixel (" << (i - 2) % 32 << ", " << (i - 2) / 32 << "): " << std::hex
                    << (*icon)[i] << " instead of " << expected[i];
    }
  }
  EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace e2e
