// Parse and serialize cost per URL over the inputs of the web-platform-tests' urltestdata.json,
// for this URL library and, as a baseline, GLib's GUri.
//
//   url_bench [path/to/urltestdata.json] [--benchmark_... flags]
//
// Both sides parse each base once beforehand, then parse every input (against its base when it
// has one) and serialize what parsed. Cases whose base either parser rejects are left out of
// both, so that both do the same work over the same inputs. GLib reads C strings, so it sees
// an input with an embedded NUL only up to that NUL; a handful of cases do that.

#include <benchmark/benchmark.h>
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "url/url.hpp"
#include "wpt_data.hpp"

namespace {

struct Input {
  std::string text;
  std::optional<std::string> base;
};

std::vector<Input> g_inputs;

struct GUriUnref {
  void operator()(GUri* uri) const noexcept { g_uri_unref(uri); }
};
using GUriPtr = std::unique_ptr<GUri, GUriUnref>;

// GLib's closest match to a browser's reading of URLs: relaxed syntax (whitespace, backslashes
// and the like are tolerated as the URL Standard does), components kept percent-encoded as
// written (our parser never decodes either, so GLib does not pay for a decode and re-encode we
// skip), and default ports and empty paths of known schemes normalized as we do for special
// schemes.
constexpr auto kGUriFlags = static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED |
                                                   G_URI_FLAGS_SCHEME_NORMALIZE);

using Clock = std::chrono::steady_clock;

// Sets the items processed and the ns_per_url counter, from the time the timed loop took.
void report_per_url(benchmark::State& state, std::size_t urls, Clock::duration elapsed) {
  const auto parsed =
      static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(urls);
  state.SetItemsProcessed(parsed);
  if (parsed > 0) {
    state.counters["ns_per_url"] =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) /
        static_cast<double>(parsed);
  }
}

GUriPtr parse_guri(const std::string& text) {
  return GUriPtr(g_uri_parse(text.c_str(), kGUriFlags, nullptr));
}

// GLib's parse and serialize of one input, as the baseline times it.
void guri_parse_serialize(GUri* base, const char* text) {
  GError* error = nullptr;
  GUri* uri = base != nullptr ? g_uri_parse_relative(base, text, kGUriFlags, &error)
                              : g_uri_parse(text, kGUriFlags, &error);
  if (uri == nullptr) {
    g_clear_error(&error);
    return;
  }
  char* href = g_uri_to_string(uri);
  benchmark::DoNotOptimize(href);
  g_free(href);
  g_uri_unref(uri);
}

int g_glib_criticals = 0;

void count_critical(const gchar*, GLogLevelFlags, const gchar*, gpointer) { ++g_glib_criticals; }

// Keeps the cases that both parsers can run: no base, or a base that both accept. Inputs that
// GLib parses into a GUri that g_uri_to_string then rejects with a critical warning are left
// out too: formatting and printing the warning would be timed as GLib's cost.
std::vector<Input> runnable(const std::vector<wpt::UrlCase>& cases) {
  const guint handler = g_log_set_handler("GLib", G_LOG_LEVEL_CRITICAL, count_critical, nullptr);
  std::vector<Input> inputs;
  for (const wpt::UrlCase& c : cases) {
    GUriPtr base;
    if (c.base) {
      base = parse_guri(*c.base);
      if (!base || !url::parse(*c.base)) continue;
    }
    const int criticals = g_glib_criticals;
    guri_parse_serialize(base.get(), c.input.c_str());
    if (g_glib_criticals != criticals) continue;
    inputs.push_back({c.input, c.base});
  }
  g_log_remove_handler("GLib", handler);
  return inputs;
}

void BM_UrlParseSerialize(benchmark::State& state) {
  struct Prepared {
    std::string_view text;
    std::optional<url::Url> base;
  };
  std::vector<Prepared> prepared;
  for (const Input& input : g_inputs) {
    Prepared p{input.text, std::nullopt};
    if (input.base) p.base = url::parse(*input.base).value();
    prepared.push_back(std::move(p));
  }

  const Clock::time_point start = Clock::now();
  // The loop variable only drives the timing loop.
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores)
  for (auto _ : state) {
    for (const Prepared& p : prepared) {
      auto parsed = url::parse(p.text, p.base ? &*p.base : nullptr);
      if (parsed) {
        std::string href = parsed->href();
        benchmark::DoNotOptimize(href);
      }
      benchmark::DoNotOptimize(parsed);
    }
  }
  report_per_url(state, prepared.size(), Clock::now() - start);
}

void BM_GUriParseSerialize(benchmark::State& state) {
  struct Prepared {
    const char* text;
    GUriPtr base;
  };
  std::vector<Prepared> prepared;
  for (const Input& input : g_inputs) {
    Prepared p{input.text.c_str(), nullptr};
    if (input.base) p.base = parse_guri(*input.base);
    prepared.push_back(std::move(p));
  }

  const Clock::time_point start = Clock::now();
  // The loop variable only drives the timing loop.
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores)
  for (auto _ : state) {
    for (const Prepared& p : prepared) guri_parse_serialize(p.base.get(), p.text);
  }
  report_per_url(state, prepared.size(), Clock::now() - start);
}

// Prints the runs as the console reporter does, and keeps each benchmark's ns_per_url for the
// summary line.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Colors only on a terminal, so that logs stay plain text.
  SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // With repetitions, the mean stands for the benchmark; otherwise the single run does.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean") continue;
      if (const auto counter = run.counters.find("ns_per_url"); counter != run.counters.end()) {
        ns_per_url_[run.run_name.function_name] = counter->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  [[nodiscard]] std::optional<double> ns_per_url(const std::string& benchmark) const {
    const auto found = ns_per_url_.find(benchmark);
    if (found == ns_per_url_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::map<std::string, double> ns_per_url_;
};

}  // namespace

BENCHMARK(BM_UrlParseSerialize);
BENCHMARK(BM_GUriParseSerialize);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const char* data_path = argc > 1 ? argv[1] : BRIGHTDOCK_URLTESTDATA;
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: %s [urltestdata.json] [--benchmark_... flags]\n", argv[0]);
    return 2;
  }

  try {
    const wpt::DataFile file = wpt::load(data_path);
    const auto* cases = std::get_if<std::vector<wpt::UrlCase>>(&file.cases);
    if (cases == nullptr) {
      std::fprintf(stderr, "url_bench: %s is not in the urltestdata format\n", data_path);
      return 2;
    }
    g_inputs = runnable(*cases);
    std::printf("url_bench: %zu of the %zu inputs of %s, run by both parsers\n", g_inputs.size(),
                cases->size(), data_path);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "url_bench: %s\n", error.what());
    return 2;
  }

  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto ours = reporter.ns_per_url("BM_UrlParseSerialize");
  const auto glib = reporter.ns_per_url("BM_GUriParseSerialize");
  if (ours && glib && *glib > 0) {
    std::printf(
        "url parse+serialize: ours %.1f ns/URL, g_uri_parse %.1f ns/URL, ratio X/Y = %.2f "
        "(target < 1.0)\n",
        *ours, *glib, *ours / *glib);
  }
  return 0;
}
