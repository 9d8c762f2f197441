// What becomes of the engine's context-menu items in a client that opens no second window: each
// stock item sorted by what it does, and each kind's fate for the addresses a page can give it.

#include <gtest/gtest.h>

#include <string>

#include "context_menu/menu_policy.hpp"
#include "context_menu/stock_items.hpp"

namespace {

using shell::detail::describe;
using shell::detail::item_fate;
using shell::detail::ItemFate;
using shell::detail::ItemKind;
using shell::detail::ItemSubject;
using shell::detail::MenuContext;

// The test builds' own addresses: localhost and 127.0.0.1 over http(s), and the local scheme.
bool stays_in_window(const url::Url& target) {
  const std::string_view host = target.hostname();
  if (target.scheme == "http" || target.scheme == "https") {
    return host == "localhost" || host == "127.0.0.1";
  }
  return target.scheme == "brightdock";
}

struct FateCase {
  const char* name;
  ItemKind kind;
  const char* target;
  ItemFate fate;
};

const FateCase kFates[] = {
    // A second window: the browser for other web sites, nothing for anything else.
    {"new window, other site", ItemKind::open_in_new_window, "https://example.org/a?b#c",
     ItemFate::open_in_browser},
    {"new window, other site over http", ItemKind::open_in_new_window, "http://example.org/",
     ItemFate::open_in_browser},
    {"new window, app host", ItemKind::open_in_new_window, "http://localhost:8080/x",
     ItemFate::remove},
    {"new window, api host", ItemKind::open_in_new_window, "https://127.0.0.1/", ItemFate::remove},
    {"new window, local scheme", ItemKind::open_in_new_window, "brightdock://localhost/",
     ItemFate::remove},
    {"new window, javascript:", ItemKind::open_in_new_window, "javascript:alert(1)",
     ItemFate::remove},
    {"new window, file:", ItemKind::open_in_new_window, "file:///etc/passwd", ItemFate::remove},
    {"new window, data:", ItemKind::open_in_new_window, "data:text/html,<b>x</b>",
     ItemFate::remove},
    {"new window, mailto:", ItemKind::open_in_new_window, "mailto:a@example.org", ItemFate::remove},
    {"new window, blob:", ItemKind::open_in_new_window, "blob:http://localhost/1-2",
     ItemFate::remove},
    {"new window, no address (a frame)", ItemKind::open_in_new_window, "", ItemFate::remove},
    {"new window, not a URL", ItemKind::open_in_new_window, "http://exa mple.org/",
     ItemFate::remove},
    // Opening in the frame: only what a click keeps in the window.
    {"open, app host", ItemKind::open_in_frame, "http://localhost/page", ItemFate::keep},
    {"open, local scheme", ItemKind::open_in_frame, "brightdock://localhost/", ItemFate::keep},
    {"open, other site", ItemKind::open_in_frame, "https://example.org/", ItemFate::remove},
    {"open, javascript:", ItemKind::open_in_frame, "javascript:void(0)", ItemFate::remove},
    {"open, about:blank", ItemKind::open_in_frame, "about:blank", ItemFate::remove},
    // Downloads: whatever a download can fetch.
    {"download, other site", ItemKind::download, "https://example.org/f.zip", ItemFate::keep},
    {"download, app host", ItemKind::download, "http://localhost/f.zip", ItemFate::keep},
    {"download, data:", ItemKind::download, "data:image/png;base64,AAAA", ItemFate::keep},
    {"download, blob:", ItemKind::download, "blob:http://localhost/1-2", ItemFate::keep},
    {"download, local scheme", ItemKind::download, "brightdock://localhost/a.png", ItemFate::keep},
    {"download, javascript:", ItemKind::download, "javascript:alert(1)", ItemFate::remove},
    {"download, file:", ItemKind::download, "file:///etc/passwd", ItemFate::remove},
    {"download, mailto:", ItemKind::download, "mailto:a@example.org", ItemFate::remove},
    {"download, no address", ItemKind::download, "", ItemFate::remove},
    // The engine's own doings stay, whatever the element.
    {"in page, other site", ItemKind::in_page, "https://example.org/", ItemFate::keep},
    {"in page, no address", ItemKind::in_page, "", ItemFate::keep},
};

TEST(ContextMenuPolicy, EachKindOfItemForEachKindOfAddress) {
  const MenuContext context{stays_in_window, false};
  for (const FateCase& c : kFates) {
    EXPECT_EQ(item_fate(c.kind, c.target, context), c.fate) << c.name;
  }
}

TEST(ContextMenuPolicy, InspectElementOnlyWithTheDeveloperTools) {
  EXPECT_EQ(item_fate(ItemKind::inspect, "", MenuContext{stays_in_window, false}),
            ItemFate::remove);
  EXPECT_EQ(item_fate(ItemKind::inspect, "", MenuContext{stays_in_window, true}), ItemFate::keep);
}

// A window that says nothing of its own addresses keeps none: other sites still go to the
// browser and nothing opens in the frame.
TEST(ContextMenuPolicy, WithoutTheWindowsAddressesNothingStays) {
  const MenuContext context{nullptr, false};
  EXPECT_EQ(item_fate(ItemKind::open_in_new_window, "http://localhost/", context),
            ItemFate::open_in_browser);
  EXPECT_EQ(item_fate(ItemKind::open_in_frame, "http://localhost/", context), ItemFate::remove);
}

struct StockCase {
  WebKitContextMenuAction action;
  ItemKind kind;
  ItemSubject subject;
};

const StockCase kStock[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, ItemKind::open_in_frame, ItemSubject::link},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, ItemKind::open_in_new_window,
     ItemSubject::link},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, ItemKind::open_in_new_window,
     ItemSubject::image},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, ItemKind::open_in_new_window,
     ItemSubject::frame},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW, ItemKind::open_in_new_window,
     ItemSubject::media},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW, ItemKind::open_in_new_window,
     ItemSubject::media},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, ItemKind::download, ItemSubject::link},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, ItemKind::download, ItemSubject::image},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK, ItemKind::download, ItemSubject::media},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK, ItemKind::download, ItemSubject::media},
    {WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, ItemKind::inspect, ItemSubject::none},
    // A sample of what the engine does itself: copy, paste and spelling stay as it makes them.
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, ItemKind::in_page, ItemSubject::none},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD, ItemKind::in_page, ItemSubject::none},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, ItemKind::in_page, ItemSubject::none},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, ItemKind::in_page, ItemSubject::none},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, ItemKind::in_page, ItemSubject::none},
    {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, ItemKind::in_page, ItemSubject::none},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, ItemKind::in_page, ItemSubject::none},
    {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, ItemKind::in_page, ItemSubject::none},
    {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, ItemKind::in_page, ItemSubject::none},
    {WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN, ItemKind::in_page, ItemSubject::none},
    {WEBKIT_CONTEXT_MENU_ACTION_CUSTOM, ItemKind::in_page, ItemSubject::none},
};

TEST(ContextMenuStockItems, SortedByWhatTheyDoAndTheAddressTheyActOn) {
  for (const StockCase& c : kStock) {
    const auto item = describe(c.action);
    EXPECT_EQ(item.kind, c.kind) << "action " << c.action;
    EXPECT_EQ(item.subject, c.subject) << "action " << c.action;
    // Every item that may go to the browser says so in the program's words.
    EXPECT_EQ(item.browser_label.empty(),
              c.kind != ItemKind::open_in_new_window || c.subject == ItemSubject::frame)
        << "action " << c.action;
  }
}

}  // namespace
