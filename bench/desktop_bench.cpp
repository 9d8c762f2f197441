// Cost of the navigation hook, one benchmark per step of its policy, and of a notification
// request of typical size and of one megabyte.
//
//   desktop_bench [--benchmark_... flags]
//
// URLs are parsed once beforehand, as the shell hands the hook a parsed URL: only the decision
// is timed. The notification service and the browser launcher do nothing, so the figures are the
// program's own work (for step 4 that includes serializing the URL for the launcher; for step 1
// and the requests, decoding the query and handing over the two strings).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "ajustes.hpp"
#include "avisos.hpp"
#include "navegacion.hpp"
#include "shell/app_handle.hpp"
#include "url/url.hpp"

namespace {

class NoNotifications final : public shell::NotificationService {
 public:
  void show(std::string title, std::string body) override {
    benchmark::DoNotOptimize(title.data());
    benchmark::DoNotOptimize(body.data());
  }
};

class NoBrowser final : public shell::BrowserLauncher {
 public:
  void open(std::string_view url) override { benchmark::DoNotOptimize(url.data()); }
};

shell::AppHandle quiet_app() {
  return {std::make_shared<NoNotifications>(), std::make_shared<NoBrowser>()};
}

url::Url parse_or_exit(const std::string& text) {
  auto parsed = url::parse(text);
  if (!parsed) {
    std::fprintf(stderr, "desktop_bench: cannot parse %.80s\n", text.c_str());
    std::exit(2);
  }
  return std::move(parsed).value();
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

const std::string kAppHost(ajustes::HOSTS_PERMITIDOS[0]);

// What the page script sends for a short notification in Spanish.
const std::string kTypicalRequest =
    "brightdock-notify://show?title=Nuevo%20mensaje%20de%20Ana&body=%C2%BFNos%20vemos%20a%20las%"
    "2010%3A30%20en%20la%20sala%20B%3F%20Trae%20el%20informe%20del%20trimestre.";

// Title and body of 512 KiB of escapes each ("é" and "€", as encodeURIComponent writes them):
// a 1 MiB query, cut to 120 and 400 characters once decoded.
std::string megabyte_request() {
  constexpr std::size_t kHalf = std::size_t{1} << 19;
  return "brightdock-notify://show?title=" + repeat("%C3%A9", kHalf / 6) +
         "&body=" + repeat("%E2%82%AC", kHalf / 9);
}

void BM_DecidirNavegacion(benchmark::State& state, const std::string& text) {
  const url::Url destination = parse_or_exit(text);
  const shell::AppHandle app = quiet_app();
  // The loop variable only drives the timing loop.
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores)
  for (auto _ : state) {
    bool allowed = navegacion::decidir_navegacion(destination, app);
    benchmark::DoNotOptimize(allowed);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MostrarAviso(benchmark::State& state, const std::string& text) {
  const url::Url request = parse_or_exit(text);
  const shell::AppHandle app = quiet_app();
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores)
  for (auto _ : state) {
    avisos::mostrar_aviso(request, app);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(request.query ? request.query->size() : 0));
}

}  // namespace

BENCHMARK_CAPTURE(BM_DecidirNavegacion, step1_notification_request, kTypicalRequest);
BENCHMARK_CAPTURE(BM_DecidirNavegacion, step2_allowed_host,
                  "https://" + kAppHost + "/inbox/42?folder=work#latest");
BENCHMARK_CAPTURE(BM_DecidirNavegacion, step3_local_host_suffix,
                  std::string("http://assets.brightdock.localhost/app/index.html"));
BENCHMARK_CAPTURE(BM_DecidirNavegacion, step4_other_web_host_to_browser,
                  std::string("https://docs.example.org/guide/start?lang=es#install"));
BENCHMARK_CAPTURE(BM_DecidirNavegacion, step5_local_scheme,
                  std::string("brightdock://localhost/index.html"));
BENCHMARK_CAPTURE(BM_DecidirNavegacion, step5_about_blank, std::string("about:blank"));
BENCHMARK_CAPTURE(BM_DecidirNavegacion, step6_other_scheme,
                  std::string("mailto:ana@example.org?subject=Hola"));

BENCHMARK_CAPTURE(BM_MostrarAviso, typical, kTypicalRequest);
BENCHMARK_CAPTURE(BM_MostrarAviso, one_mebibyte, megabyte_request());

BENCHMARK_MAIN();
