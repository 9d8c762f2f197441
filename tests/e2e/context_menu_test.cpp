// The context menu as a user meets it, by a right-click on the real window: no item opens a
// second window; a link to another web site offers to open it in the browser, and choosing that
// launches the browser with it; the window's own links, and links the browser must never get,
// offer nothing of the kind. Spelling: in a language with a dictionary, a misspelt word typed into
// a textarea is marked as it is typed, and gets the checker's suggestions at the top of its menu;
// in one without, nothing is checked and the page works.
//
// The menus are read from the program's standard error, where the test build's menu probe
// (menu_probe.cpp, a GTK module loaded through GTK_MODULES) writes each one as it shows.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "harness.hpp"
#include "local_app.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kProbeMark = "brightdock-menu-probe: ";

// The stock items that would open a second window.
const std::vector<std::string> kNewWindowItems = {
    "open-link-in-new-window", "open-image-in-new-window", "open-frame-in-new-window",
    "open-video-in-new-window", "open-audio-in-new-window"};

std::string js_string(const std::string& text) { return Json(text).dump(); }

// The actions of a menu's items, separators left out.
std::vector<std::string> actions_of(const Json& menu) {
  std::vector<std::string> actions;
  for (const Json& item : menu.at("items")) {
    if (item.at("action") != "separator") actions.push_back(item.at("action"));
  }
  return actions;
}

bool has(const std::vector<std::string>& actions, std::string_view action) {
  return std::find(actions.begin(), actions.end(), action) != actions.end();
}

// Where the item with `label` is among the items keyboard navigation goes through.
std::optional<int> position_of(const Json& menu, const std::string& label) {
  int position = 0;
  for (const Json& item : menu.at("items")) {
    if (item.at("action") == "separator") continue;
    if (item.value("label", "") == label) return position;
    ++position;
  }
  return std::nullopt;
}

class ContextMenu : public E2eTest {
 protected:
  // Starts the program with the menu probe, and waits for its page and window.
  void start(ClientOptions options = ClientOptions()) {
    client_ = &session().start_client(options.with("GTK_MODULES", BRIGHTDOCK_E2E_MENU_PROBE));
    auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
    ASSERT_TRUE(page) << "the application page never loaded";
    page_ = *page;
    const auto windows = session().wait_for_windows(1);
    ASSERT_EQ(windows.size(), 1u);
    window_ = windows[0];
  }

  // Covers the page with one element made by `make` (JavaScript that leaves it in `e`).
  void cover(const std::string& make) {
    const std::string code =
        "document.querySelectorAll('.cubierta').forEach(function (x) { x.remove(); });" + make +
        "e.className = 'cubierta';"
        "e.style.cssText += ';position:fixed;left:0;top:0;width:100%;height:100%;z-index:10;"
        "display:block;margin:0;padding:0;border:0;box-sizing:border-box';"
        "document.body.appendChild(e); return true;";
    ASSERT_EQ(session().run(page_, code), Json(true));
  }

  // Covers the page with a link to `target`.
  void cover_with_link(const std::string& target) {
    cover("var e = document.createElement('a'); e.href = " + js_string(target) +
          "; e.textContent = 'enlace';");
  }

  // A right-click at (x, y) of the window, as the user makes it; the menu the program then
  // shows, as the probe saw it; nothing when none showed.
  std::optional<Json> right_click(int x = 640, int y = 416) {
    const std::size_t before = menus().size();
    if (session()
            .tool({"xdotool", "mousemove", "--window", std::to_string(window_), std::to_string(x),
                   std::to_string(y), "click", "3"})
            .status != 0) {
      return std::nullopt;
    }
    std::optional<Json> menu;
    session().wait_until([&] {
      const auto seen = menus();
      if (seen.size() > before) menu = seen.back();
      return menu.has_value();
    });
    if (!menu) return menu;
    // What removing items leaves between them: no separator first, last, or after another.
    bool after_item = false;
    for (const Json& item : menu->at("items")) {
      const bool separator = item.at("action") == "separator";
      EXPECT_TRUE(!separator || after_item) << "a stray separator: " << *menu;
      after_item = !separator;
    }
    EXPECT_TRUE(after_item || menu->at("items").empty()) << "a separator last: " << *menu;
    // The menu's own window is on screen before keys are typed at it.
    session().wait_until([&] { return session().x().viewable_top_levels() >= 2; });
    return menu;
  }

  // Closes the menu on screen without choosing anything.
  void dismiss() {
    session().tool({"xdotool", "key", "Escape"});
    session().wait_until([&] { return session().x().viewable_top_levels() == 1; });
  }

  // Chooses the menu's item at `position` (separators not counted) with the keyboard.
  void choose(int position) {
    std::vector<std::string> argv = {"xdotool", "key"};
    for (int i = 0; i <= position; ++i) argv.emplace_back("Down");
    argv.emplace_back("Return");
    ASSERT_EQ(session().tool(argv).status, 0);
    session().wait_until([&] { return session().x().viewable_top_levels() == 1; });
  }

  // Every menu the probe wrote so far, oldest first.
  std::vector<Json> menus() const {
    std::vector<Json> seen;
    const std::string output = client_->error_output();
    for (std::size_t at = output.find(kProbeMark); at != std::string::npos;
         at = output.find(kProbeMark, at + 1)) {
      const std::size_t end = output.find('\n', at);
      if (end == std::string::npos) break;
      const std::size_t start = at + kProbeMark.size();
      seen.push_back(Json::parse(output.substr(start, end - start), nullptr, false));
    }
    return seen;
  }

  Session::Client* client_ = nullptr;
  Doc page_;
  unsigned long window_ = 0;
};

TEST_F(ContextMenu, AnotherSitesLinkOpensInTheBrowserInsteadOfANewWindow) {
  start();
  const std::string target = "https://example.org/ruta?q=1#parte";
  cover_with_link(target);
  const auto menu = right_click();
  ASSERT_TRUE(menu) << "no menu showed";
  const auto actions = actions_of(*menu);
  for (const std::string& item : kNewWindowItems) EXPECT_FALSE(has(actions, item)) << *menu;
  // A click sends it to the browser, so opening it "here" would be the same item twice.
  EXPECT_FALSE(has(actions, "open-link")) << *menu;
  EXPECT_TRUE(has(actions, "copy-link-to-clipboard")) << *menu;
  EXPECT_TRUE(has(actions, "download-link-to-disk")) << *menu;
  const auto position = position_of(*menu, "Abrir el enlace en el navegador");
  ASSERT_TRUE(position) << *menu;

  choose(*position);
  EXPECT_TRUE(session().wait_for_browser(target)) << "the browser never got " << target;
  // The window stays where it was, and alone.
  EXPECT_EQ(session().run(page_, "return location.href;"), Json(page_.href()));
  EXPECT_EQ(session().x().viewable_top_levels(), 1);
}

TEST_F(ContextMenu, TheWindowsOwnLinksOpenInItAndNowhereElse) {
  start();
  const std::string path = "/otra-pagina";
  for (const std::string& target : {"http://localhost:" + std::to_string(kPort) + path,
                                    "http://127.0.0.1:" + std::to_string(kPort) + "/api"}) {
    SCOPED_TRACE(target);
    cover_with_link(target);
    const auto menu = right_click();
    ASSERT_TRUE(menu) << "no menu showed";
    const auto actions = actions_of(*menu);
    for (const std::string& item : kNewWindowItems) EXPECT_FALSE(has(actions, item)) << *menu;
    EXPECT_FALSE(position_of(*menu, "Abrir el enlace en el navegador")) << *menu;
    EXPECT_TRUE(has(actions, "open-link")) << *menu;
    EXPECT_TRUE(has(actions, "copy-link-to-clipboard")) << *menu;
    dismiss();
  }

  // "Open Link" does what it says: the window goes there.
  const std::string target = "http://localhost:" + std::to_string(kPort) + path;
  cover_with_link(target);
  const auto menu = right_click();
  ASSERT_TRUE(menu);
  const auto actions = actions_of(*menu);
  const auto open = std::find(actions.begin(), actions.end(), "open-link");
  ASSERT_NE(open, actions.end()) << *menu;
  const std::size_t mark = session().report_mark();
  choose(static_cast<int>(open - actions.begin()));
  EXPECT_TRUE(session().wait_for_page(target, mark)) << "the window did not open " << target;
  EXPECT_TRUE(session().browser_log().empty());
}

// "Download Linked File" does what it says: the download asks where to save it, as every
// download of the window does.
TEST_F(ContextMenu, DownloadingALinkedFileAsksWhereToSaveIt) {
  start();
  const std::string target = "http://localhost:" + std::to_string(kPort) + "/informe.txt";
  cover_with_link(target);
  const auto menu = right_click();
  ASSERT_TRUE(menu) << "no menu showed";
  const auto actions = actions_of(*menu);
  const auto download = std::find(actions.begin(), actions.end(), "download-link-to-disk");
  ASSERT_NE(download, actions.end()) << *menu;
  const std::size_t requests = session().request_mark();
  choose(static_cast<int>(download - actions.begin()));
  const unsigned long chooser = session().wait_for_window("^Guardar descarga$");
  ASSERT_NE(chooser, 0u) << "no file chooser";
  EXPECT_TRUE(session().wait_for_request("/informe.txt", {}, requests));
  ASSERT_TRUE(session().press_keys(chooser, {"Escape"}));
}

// Links the browser must never get: whatever their menu offers, nothing goes to it.
TEST_F(ContextMenu, LinksThatAreNoWebAddressOfferNoBrowser) {
  start();
  for (const std::string target :
       {"javascript:void(0)", "mailto:alguien@example.org", "data:text/html,<b>hola</b>",
        "file:///etc/hostname", "brightdock://localhost/", "ftp://example.org/archivo"}) {
    SCOPED_TRACE(target);
    cover_with_link(target);
    const auto menu = right_click();
    ASSERT_TRUE(menu) << "no menu showed";
    const auto actions = actions_of(*menu);
    for (const std::string& item : kNewWindowItems) EXPECT_FALSE(has(actions, item)) << *menu;
    EXPECT_FALSE(position_of(*menu, "Abrir el enlace en el navegador")) << *menu;
    dismiss();
  }
  EXPECT_TRUE(session().browser_log().empty());
}

// An image of another site: its "new window" item becomes the browser's too; one of the
// application's own has no such item. A linked image gets both the link's and the image's items.
TEST_F(ContextMenu, ImagesOpenInTheBrowserOnlyFromAnotherSite) {
  start();
  const std::string own = "http://localhost:" + std::to_string(kPort) + "/foto.png";
  struct Row {
    std::string src;
    std::string link;  // the image's link, if any
    bool image_to_browser;
    bool link_to_browser;
  };
  for (const Row& row :
       {Row{"https://example.org/foto.png", "", true, false}, Row{own, "", false, false},
        Row{own, "https://example.org/album", false, true},
        Row{"https://example.org/foto.png", own, true, false}}) {
    SCOPED_TRACE(row.src + " linked to " + row.link);
    std::string make =
        "var i = document.createElement('img'); i.alt = 'foto'; i.src = " + js_string(row.src) +
        "; i.style.cssText = 'width:100%;height:100%;display:block';";
    make += row.link.empty()
                ? "var e = i;"
                : "var e = document.createElement('a'); e.href = " + js_string(row.link) +
                      "; e.appendChild(i);";
    cover(make);
    const auto menu = right_click();
    ASSERT_TRUE(menu) << "no menu showed";
    const auto actions = actions_of(*menu);
    for (const std::string& item : kNewWindowItems) EXPECT_FALSE(has(actions, item)) << *menu;
    EXPECT_EQ(position_of(*menu, "Abrir la imagen en el navegador").has_value(),
              row.image_to_browser)
        << *menu;
    EXPECT_EQ(position_of(*menu, "Abrir el enlace en el navegador").has_value(),
              row.link_to_browser)
        << *menu;
    EXPECT_TRUE(has(actions, "copy-image-url-to-clipboard")) << *menu;
    dismiss();
  }
}

// A frame's menu would offer it in a new window; the frame only ever shows the window's own
// addresses, which a click keeps in the window.
TEST_F(ContextMenu, AFrameIsNotOfferedInANewWindow) {
  start();
  // The probe page's frame, at the top left of the page.
  ASSERT_EQ(session().run(page_,
                          "var r = document.querySelector('iframe').getBoundingClientRect();"
                          "return [r.left, r.top, r.width > 0];"),
            Json::array({0, 0, true}));
  const auto menu = right_click(100, 80);
  ASSERT_TRUE(menu) << "no menu showed";
  const auto actions = actions_of(*menu);
  for (const std::string& item : kNewWindowItems) EXPECT_FALSE(has(actions, item)) << *menu;
  EXPECT_TRUE(has(actions, "reload")) << *menu;
  dismiss();
}

// "Inspect Element" only while the developer tools are on: a document of the local origin turns
// them on (and the inspector it opened off again) through the command channel.
TEST_F(ContextMenu, InspectElementOnlyOnceTheDeveloperToolsAreOn) {
  start(ClientOptions().program(kLocalAppProgram));
  auto menu = right_click();
  ASSERT_TRUE(menu) << "no menu showed";
  EXPECT_FALSE(has(actions_of(*menu), "inspect-element")) << *menu;
  dismiss();

  const std::string back = "/de-vuelta";
  const std::size_t requests = session().request_mark();
  const std::size_t reports = session().report_mark();
  session().post(
      page_,
      "location.href = " +
          js_string(local_page({{"llamadas", calls_json({{"webview:internal_toggle_devtools"},
                                                         {"webview:internal_toggle_devtools"}})},
                                {"vuelta", server_address(back)}})) +
          ";");
  const auto report = wait_for_local_report(session(), back, requests);
  ASSERT_TRUE(report) << "the local page never reported";
  auto page = session().wait_for_doc(
      [&](const Doc& d) { return d.top() && d.href().find(back) != std::string::npos; }, reports);
  ASSERT_TRUE(page) << "the window did not come back from the local page";
  page_ = *page;
  ASSERT_TRUE(session().wait_until([&] { return session().x().viewable_top_levels() == 1; }))
      << "the inspector stayed open";

  menu = right_click();
  ASSERT_TRUE(menu) << "no menu showed";
  EXPECT_TRUE(has(actions_of(*menu), "inspect-element")) << *menu;
  dismiss();
}

// A textarea with a misspelt word typed into it, as the user types it; right-clicks on the word
// until `done` says the menu is what it waited for. Returns the last menu seen.
class Spelling : public ContextMenu {
 protected:
  void type_misspelt_word() {
    cover(
        "var e = document.createElement('textarea'); e.spellcheck = true;"
        "e.style.cssText = 'font: 48px monospace; line-height: 60px; background: #fff';");
    // A click in the field, then the word, as the user does.
    ASSERT_EQ(session()
                  .tool({"xdotool", "mousemove", "--window", std::to_string(window_), "640", "600",
                         "click", "1"})
                  .status,
              0);
    ASSERT_TRUE(session().type_text(window_, "kasa "));
    ASSERT_TRUE(session().wait_until([&] {
      return session().run(page_, "return document.querySelector('.cubierta').value;") ==
             Json("kasa ");
    }));
  }

  // The menu on the word (its second letter, on the field's first line).
  std::optional<Json> menu_on_word() { return right_click(40, 30); }

  // How many of the window's pixels are red: on black text on white, the checker's mark.
  std::size_t red_pixels() {
    const auto pixels = session().x().pixels(window_).value_or(std::vector<std::uint32_t>{});
    return static_cast<std::size_t>(std::count_if(pixels.begin(), pixels.end(), [](auto pixel) {
      const int r = (pixel >> 16) & 0xff;
      const int g = (pixel >> 8) & 0xff;
      const int b = pixel & 0xff;
      return r > 160 && g < 100 && b < 100;
    }));
  }
};

TEST_F(Spelling, SuggestionsTopTheMenuInALanguageWithADictionary) {
  start(ClientOptions().with("LANG", "es_ES.UTF-8"));
  type_misspelt_word();
  // The checker is turned on a moment after the first page: until then the menu has no
  // suggestions, and is asked again.
  std::optional<Json> menu;
  const bool checked = session().wait_until(
      [&] {
        menu = menu_on_word();
        if (menu && has(actions_of(*menu), "spelling-guess")) return true;
        if (menu) dismiss();
        return false;
      },
      kPatience, 200ms);
  ASSERT_TRUE(checked) << "no suggestions; last menu: " << menu.value_or(Json());
  EXPECT_EQ(menu->at("languages"), Json::array({"es_ES"}));

  const auto actions = actions_of(*menu);
  EXPECT_EQ(actions.front(), "spelling-guess") << *menu;
  const auto guesses = std::count(actions.begin(), actions.end(), "spelling-guess");
  EXPECT_TRUE(std::all_of(actions.begin(), actions.begin() + guesses,
                          [](const std::string& a) { return a == "spelling-guess"; }))
      << "the suggestions are not all at the top: " << *menu;
  std::vector<std::string> labels;
  for (const Json& item : menu->at("items")) {
    if (item.at("action") == "spelling-guess") labels.push_back(item.value("label", ""));
  }
  EXPECT_TRUE(std::find(labels.begin(), labels.end(), "casa") != labels.end()) << *menu;
  // The engine's own spelling and editing items stay.
  for (const char* item : {"ignore-spelling", "learn-spelling", "paste", "select-all"}) {
    EXPECT_TRUE(has(actions, item)) << item << " missing: " << *menu;
  }
  dismiss();
}

// No menu is opened before the word is typed: a checker that comes on only when a menu asks for
// it marks nothing as the user types. The checker comes on a moment after the first page, so the
// word is typed again (the field emptied first) until that moment has surely passed.
TEST_F(Spelling, AMisspeltWordIsMarkedAsItIsTyped) {
  start(ClientOptions().with("LANG", "es_ES.UTF-8"));
  type_misspelt_word();
  ASSERT_LE(red_pixels(), 20u) << "red in the window before the checker could mark anything";
  std::size_t red = 0;
  auto typed_at = std::chrono::steady_clock::now();
  EXPECT_TRUE(session().wait_until(
      [&] {
        if ((red = red_pixels()) > 20) return true;
        if (std::chrono::steady_clock::now() - typed_at > 2s) {
          session().press_keys(window_, {"ctrl+a", "BackSpace"});
          session().type_text(window_, "kasa ");
          typed_at = std::chrono::steady_clock::now();
        }
        return false;
      },
      kPatience, 100ms))
      << "the word is not marked: " << red << " red pixels";
}

TEST_F(Spelling, NothingIsCheckedInALanguageWithoutADictionary) {
  start(ClientOptions().with("LANG", "fi_FI.UTF-8"));
  type_misspelt_word();
  // Menus on the word from before until well after the checker would have been turned on (half
  // a second after the first page).
  const auto until = std::chrono::steady_clock::now() + 3s;
  int seen = 0;
  while (std::chrono::steady_clock::now() < until || seen < 2) {
    const auto menu = menu_on_word();
    ASSERT_TRUE(menu) << "no menu showed";
    ++seen;
    const auto actions = actions_of(*menu);
    for (const char* item :
         {"spelling-guess", "no-guesses-found", "ignore-spelling", "learn-spelling"}) {
      EXPECT_FALSE(has(actions, item)) << *menu;
    }
    EXPECT_EQ(menu->at("spelling"), false) << *menu;
    EXPECT_TRUE(has(actions, "paste")) << *menu;
    dismiss();
  }
  // The page works, and the program said nothing about spelling (the desktop's own warnings,
  // the locale's and the accessibility bus's, are no concern of its).
  EXPECT_EQ(session().run(page_, "return document.querySelector('.cubierta').value;"),
            Json("kasa "));
  std::string output = client_->error_output();
  for (std::size_t at = output.find(kProbeMark); at != std::string::npos;
       at = output.find(kProbeMark)) {
    output.erase(at, output.find('\n', at) + 1 - at);
  }
  std::transform(output.begin(), output.end(), output.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* word : {"spell", "enchant", "hunspell", "dictionar", "ortogr"}) {
    EXPECT_EQ(output.find(word), std::string::npos) << word << " in: " << output;
  }
}

}  // namespace
}  // namespace e2e
