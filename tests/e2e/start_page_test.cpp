// The start page: the local origin's only document. Whatever path of brightdock://localhost the
// window is sent to, it shows the product's name and the connecting line, centred on the page's
// dark background, and then stays as it is: no script, no request, no browser launch, no
// notification.
//
// Its style is admitted by a nonce: a build whose front-end folder is tests/fixtures/nonced-page
// shows that only the style carrying the response's nonce applies (a style without one, one with
// another nonce and a style attribute are refused, although the policy names 'unsafe-inline'),
// and that every response carries a nonce of its own.

#include <glib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness.hpp"

namespace e2e {
namespace {

const std::filesystem::path kNoncedPageProgram = BRIGHTDOCK_E2E_NONCED_PAGE;
const std::filesystem::path kScreenshots = BRIGHTDOCK_E2E_SCREENSHOTS;

// The start page's colours, and the probe page's (the page the window leaves).
constexpr std::uint32_t kBackground = 0x0B1220;
constexpr std::uint32_t kHeading = 0xE8EEF7;
constexpr std::uint32_t kLine = 0x94A6BF;
constexpr std::uint32_t kProbePage = 0x2a6f97;

// How far a glyph's pixel may be from its text colour and still count as that colour.
// Anti-aliasing blends the text into the background; the two blends never come this close to the
// other text colour (the heading's blend passes the line colour at 26 off in blue).
constexpr int kTextTolerance = 12;

std::string js_string(const std::string& text) { return Json(text).dump(); }

// The names and values of a target's query, application/x-www-form-urlencoded.
std::map<std::string, std::string> form_values(std::string_view target) {
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return {};
  const std::string query(target.substr(question + 1));
  std::map<std::string, std::string> values;
  GHashTable* table = g_uri_parse_params(query.c_str(), -1, "&", G_URI_PARAMS_WWW_FORM, nullptr);
  if (table == nullptr) return values;
  GHashTableIter it;
  gpointer name = nullptr;
  gpointer value = nullptr;
  g_hash_table_iter_init(&it, table);
  while (g_hash_table_iter_next(&it, &name, &value)) {
    values.emplace(static_cast<const char*>(name), static_cast<const char*>(value));
  }
  g_hash_table_unref(table);
  return values;
}

int channel(std::uint32_t colour, int shift) { return static_cast<int>((colour >> shift) & 0xff); }

bool near(std::uint32_t pixel, std::uint32_t colour, int tolerance) {
  for (const int shift : {16, 8, 0}) {
    if (std::abs(channel(pixel, shift) - channel(colour, shift)) > tolerance) return false;
  }
  return true;
}

struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row
};

std::optional<Screenshot> screenshot(Session& session, unsigned long window) {
  const auto geometry = session.geometry(window);
  auto pixels = session.x().pixels(window);
  if (!geometry || !pixels ||
      pixels->size() !=
          static_cast<std::size_t>(geometry->width) * static_cast<std::size_t>(geometry->height)) {
    return std::nullopt;
  }
  return Screenshot{geometry->width, geometry->height, std::move(*pixels)};
}

// Writes the screenshot as an RGB PNG (https://www.w3.org/TR/png/), for a person to look at.
void save_png(const Screenshot& shot, const std::string& name) {
  std::string raw;
  raw.reserve(static_cast<std::size_t>(shot.height) *
              (1 + 3 * static_cast<std::size_t>(shot.width)));
  for (int y = 0; y < shot.height; ++y) {
    raw += '\0';  // filter type None
    for (int x = 0; x < shot.width; ++x) {
      const std::uint32_t p = shot.pixels[static_cast<std::size_t>(y) * shot.width + x];
      for (const int shift : {16, 8, 0}) raw += static_cast<char>(channel(p, shift));
    }
  }
  uLongf packed_size = compressBound(raw.size());
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                reinterpret_cast<const Bytef*>(raw.data()), raw.size(), Z_BEST_SPEED) != Z_OK) {
    ADD_FAILURE() << "cannot compress the screenshot";
    return;
  }
  packed.resize(packed_size);

  const auto big_endian = [](std::uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 8), static_cast<char>(value)};
  };
  std::string png = "\x89PNG\r\n\x1a\n";
  const auto chunk = [&](const char* type, const std::string& data) {
    const std::string typed = type + data;
    png += big_endian(static_cast<std::uint32_t>(data.size())) + typed +
           big_endian(static_cast<std::uint32_t>(
               crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
  };
  // Width, height, 8 bits per channel, colour type 2 (RGB), deflate, adaptive filters, no
  // interlace.
  chunk("IHDR", big_endian(static_cast<std::uint32_t>(shot.width)) +
                    big_endian(static_cast<std::uint32_t>(shot.height)) +
                    std::string{8, 2, 0, 0, 0});
  chunk("IDAT", packed);
  chunk("IEND", "");

  std::filesystem::create_directories(kScreenshots);
  std::ofstream out(kScreenshots / (name + ".png"), std::ios::binary | std::ios::trunc);
  out << png;
}

// The smallest rectangle around the pixels of one colour.
struct Box {
  int left = 0;
  int top = 0;
  int right = -1;  // inclusive; right < left: no pixel
  int bottom = -1;
  std::size_t count = 0;

  void add(int x, int y) {
    if (count++ == 0) {
      left = right = x;
      top = bottom = y;
      return;
    }
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  [[nodiscard]] double centre_x() const { return (left + right) / 2.0; }
};

std::ostream& operator<<(std::ostream& out, const Box& box) {
  if (box.count == 0) return out << "(none)";
  return out << box.count << " pixels in x " << box.left << ".." << box.right << ", y " << box.top
             << ".." << box.bottom;
}

// What a screenshot shows of the start page.
struct StartPageLook {
  int width = 0;
  int height = 0;
  std::size_t background = 0;  // pixels of exactly the page's background
  std::size_t probe_page = 0;  // pixels of the page the window left
  Box heading;
  Box line;

  explicit StartPageLook(const Screenshot& shot) : width(shot.width), height(shot.height) {
    for (int y = 0; y < shot.height; ++y) {
      for (int x = 0; x < shot.width; ++x) {
        const std::uint32_t p = shot.pixels[static_cast<std::size_t>(y) * shot.width + x];
        if (p == kBackground) ++background;
        if (p == kProbePage) ++probe_page;
        if (near(p, kHeading, kTextTolerance)) heading.add(x, y);
        if (near(p, kLine, kTextTolerance)) line.add(x, y);
      }
    }
  }

  [[nodiscard]] std::size_t total() const {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  }
  // Text is a small part of the page: nearly everything is background.
  [[nodiscard]] bool mostly_background() const { return background * 100 >= total() * 95; }
  [[nodiscard]] bool heading_above_line() const {
    return heading.count > 0 && line.count > 0 && heading.bottom < line.top;
  }
  // Centred across, each line on its own; the two lines together centred from top to bottom.
  // Glyph side bearings and the line boxes' leading move the ink a few pixels off the middle.
  [[nodiscard]] bool centred() const {
    constexpr double kSlack = 10;
    const double middle_x = (width - 1) / 2.0;
    const double middle_y = (height - 1) / 2.0;
    return heading.count > 0 && line.count > 0 &&
           std::abs(heading.centre_x() - middle_x) <= kSlack &&
           std::abs(line.centre_x() - middle_x) <= kSlack &&
           std::abs((heading.top + line.bottom) / 2.0 - middle_y) <= kSlack;
  }
  [[nodiscard]] bool shows_start_page() const {
    return mostly_background() && probe_page == 0 && heading_above_line() && centred();
  }
};

std::ostream& operator<<(std::ostream& out, const StartPageLook& look) {
  return out << look.width << "x" << look.height << ": " << look.background
             << " background pixels, " << look.probe_page << " of the probe page; heading "
             << look.heading << "; line " << look.line;
}

class LocalOrigin : public E2eTest {
 protected:
  // Starts the program and waits for the remote page in its one window.
  bool start(const ClientOptions& options = ClientOptions()) {
    session().start_client(options);
    const auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
    if (!page) {
      ADD_FAILURE() << "the application page never loaded";
      return false;
    }
    const auto windows = session().wait_for_windows(1);
    if (windows.size() != 1) {
      ADD_FAILURE() << "no single window";
      return false;
    }
    window_ = windows[0];
    page_ = *page;
    return true;
  }

  // Has the remote page send the window to `address`.
  void go(const std::string& address) {
    session().post(page_, "location.href = " + js_string(address) + ";");
  }

  bool send_window_to(const std::string& address, const ClientOptions& options = ClientOptions()) {
    if (!start(options)) return false;
    go(address);
    return true;
  }

  // Why the window does not show what it should: whether the page it was to leave is still there.
  std::string still_there() {
    const auto seen = session().last_seen(page_.id);
    if (!seen) return "the remote page never asked for its command";
    const auto ago = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - *seen);
    return "the remote page last asked for commands " + std::to_string(ago.count()) + " ms ago";
  }

  // Waits until the window's pixels satisfy `shows`; returns the last screenshot taken.
  std::optional<Screenshot> wait_for_screen(const std::function<bool(const Screenshot&)>& shows) {
    std::optional<Screenshot> shot;
    session().wait_until(
        [&] {
          shot = screenshot(session(), window_);
          return shot && shows(*shot);
        },
        kPatience, 200ms);
    return shot;
  }

  std::optional<Screenshot> wait_for_start_page() {
    return wait_for_screen([](const Screenshot& s) { return StartPageLook(s).shows_start_page(); });
  }

  unsigned long window_ = 0;
  Doc page_;
};

// --- the start page of the product's front-end folder

struct LocalPath {
  const char* name;
  const char* address;
};

void PrintTo(const LocalPath& path, std::ostream* out) { *out << path.name; }

const LocalPath kLocalPaths[] = {
    {"Root", "brightdock://localhost/"},
    {"IndexHtml", "brightdock://localhost/index.html"},
    {"NoSuchAsset", "brightdock://localhost/no/such/page"},
};

class StartPage : public LocalOrigin, public ::testing::WithParamInterface<LocalPath> {};

TEST_P(StartPage, ShowsTheNameAndTheConnectingLineCentred) {
  const std::size_t requests = session().request_mark();
  ASSERT_TRUE(send_window_to(GetParam().address));

  const auto shot = wait_for_start_page();
  ASSERT_TRUE(shot) << "the window cannot be read";
  save_png(*shot, std::string("start-page-") + GetParam().name);
  const StartPageLook look(*shot);
  EXPECT_EQ(look.probe_page, 0u) << "the window still shows the page it left; " << still_there();
  EXPECT_TRUE(look.mostly_background()) << look;
  EXPECT_TRUE(look.heading_above_line()) << look;
  EXPECT_TRUE(look.centred()) << look;
  // The heading's letters are taller than the line's.
  EXPECT_GT(look.heading.bottom - look.heading.top, look.line.bottom - look.line.top) << look;

  // The local origin is the program's own: nothing of it was asked of the server or the browser.
  for (std::size_t i = requests; i < session().server().requests().size(); ++i) {
    const auto& request = session().server().requests()[i];
    EXPECT_TRUE(request.path == "/" || request.path == "/marco" || request.path == "/command" ||
                request.path == "/report")
        << request.method << " " << request.target;
  }
  EXPECT_TRUE(session().browser_log().empty());
}

INSTANTIATE_TEST_SUITE_P(Paths, StartPage, ::testing::ValuesIn(kLocalPaths),
                         [](const auto& info) { return std::string(info.param.name); });

using StartPageAlone = LocalOrigin;

TEST_F(StartPageAlone, StaysAsItIsAndAsksForNothing) {
  session().start_notification_server();
  ASSERT_TRUE(start());
  // The way to a notification is open: one from the remote page arrives.
  session().post(page_, "new Notification('Antes del inicio', { body: 'control' });");
  ASSERT_EQ(session().wait_for_notifications(1).size(), 1u);

  go("brightdock://localhost/");
  const auto shown = wait_for_start_page();
  ASSERT_TRUE(shown && StartPageLook(*shown).shows_start_page())
      << "the start page never showed; " << still_there();

  // A few seconds, with the server answering: the page navigates nowhere, fetches nothing, starts
  // no browser, shows no notification and does not change.
  const std::size_t requests = session().request_mark();
  session().wait_until([] { return false; }, 8s, 100ms);
  const auto& asked = session().server().requests();
  std::string first;
  for (std::size_t i = requests; i < asked.size() && i < requests + 3; ++i) {
    first += " " + asked[i].method + " " + asked[i].target + ";";
  }
  EXPECT_EQ(asked.size() - requests, 0u) << "the server was asked for" << first << " ...";
  EXPECT_TRUE(session().browser_log().empty());
  EXPECT_EQ(session().notifications().size(), 1u) << "a notification came after the control";
  const auto later = screenshot(session(), window_);
  ASSERT_TRUE(later);
  EXPECT_TRUE(later->pixels == shown->pixels) << "the window changed: " << StartPageLook(*later);
  EXPECT_EQ(session().find_windows().size(), 1u);
  EXPECT_EQ(session().x().viewable_top_levels(), 1);
}

// --- the nonce, with the front-end folder tests/fixtures/nonced-page

using NoncedStyle = LocalOrigin;

TEST_F(NoncedStyle, OnlyTheStyleWithTheResponsesNonceApplies) {
  ASSERT_TRUE(
      send_window_to("brightdock://localhost/", ClientOptions().program(kNoncedPageProgram)));
  // The admitted style paints the whole page; the refused ones would paint it red or green, or
  // half of it magenta. Without the nonce in the policy, 'unsafe-inline' would admit them all.
  const auto shot = wait_for_screen([](const Screenshot& s) {
    return std::all_of(s.pixels.begin(), s.pixels.end(),
                       [](std::uint32_t p) { return p == kBackground; });
  });
  ASSERT_TRUE(shot) << "the window cannot be read";
  save_png(*shot, "nonced-page");
  EXPECT_EQ(StartPageLook(*shot).probe_page, 0u) << still_there();
  std::map<std::uint32_t, std::size_t> colours;
  for (const std::uint32_t p : shot->pixels) ++colours[p];
  for (const auto& [colour, count] : colours) {
    if (colour == kBackground) continue;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%06X", colour);
    ADD_FAILURE() << count << " pixels of #" << hex << ", a refused style";
  }
}

TEST_F(NoncedStyle, EveryResponseHasANonceOfItsOwn) {
  // informe.html reports its style's nonce and its background by navigating to the address in
  // its query, /informe on the server; the probe page there sends the window back to it. The
  // background tells that the response's header named the page's nonce: with another one the
  // style would be refused, with none the unnonced red one would be admitted too.
  const std::string back = "http://localhost:" + std::to_string(kPort) + "/informe";
  const std::string report_page = "brightdock://localhost/informe.html?vuelta=" + back;
  session().start_client(ClientOptions().program(kNoncedPageProgram));
  auto page = session().wait_for_doc([](const Doc& d) { return d.top(); });
  ASSERT_TRUE(page) << "the application page never loaded";

  std::vector<std::string> nonces;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("response " + std::to_string(round + 1));
    const std::size_t requests = session().request_mark();
    const std::size_t reports = session().report_mark();
    session().post(*page, "location.href = " + js_string(report_page) + ";");

    std::optional<loopback::Request> report;
    session().wait_until([&] {
      for (std::size_t i = requests; i < session().server().requests().size(); ++i) {
        if (session().server().requests()[i].path == "/informe") {
          report = session().server().requests()[i];
          return true;
        }
      }
      return false;
    });
    ASSERT_TRUE(report) << "the local page never reported";
    const auto values = form_values(report->target);
    const std::string nonce = values.count("nonce") ? values.at("nonce") : "";
    EXPECT_TRUE(!nonce.empty() && nonce.find_first_not_of("0123456789") == std::string::npos)
        << "not a decimal number: '" << nonce << "'";
    EXPECT_EQ(values.count("fondo") ? values.at("fondo") : "", "rgb(11, 18, 32)")
        << "the nonced style did not apply alone";
    nonces.push_back(nonce);

    page = session().wait_for_doc(
        [&](const Doc& d) { return d.top() && d.href().starts_with(back); }, reports);
    ASSERT_TRUE(page) << "the report page of the server never loaded";
  }
  std::sort(nonces.begin(), nonces.end());
  EXPECT_EQ(std::adjacent_find(nonces.begin(), nonces.end()), nonces.end())
      << "two responses had the same nonce";
}

}  // namespace
}  // namespace e2e
