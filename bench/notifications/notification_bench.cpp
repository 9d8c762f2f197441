// Latency of a notification from the page to the desktop: from `new Notification(...)` in a page
// of the real program to the arrival of its Notify call at the recording notification server on
// the session bus, through the page script, the navigation hook, the notification service's
// worker and the bus daemon.
//
//   notification_bench [--count N]
//
// It runs the end-to-end harness's set-up (Xvfb, a private bus, the loopback server as the
// remote application) with the test build of the program. The page stamps each notification
// with performance.timeOrigin + performance.now() as it creates it; the server stamps its arrival
// with CLOCK_REALTIME: both epoch milliseconds on this machine. Each notification is created only
// after the one before has arrived and the page script's 250 ms spacing has passed, so none waits
// in the page's queue: what is measured is the way through, not the spacing. The first
// notification of the page is reported on its own and left out of the figures.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "harness.hpp"

namespace {

using namespace std::chrono_literals;

constexpr double kTargetMedianMs = 10.0;

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const double rank = p * static_cast<double>(values.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(rank));
  const std::size_t above = std::min(below + 1, values.size() - 1);
  return values[below] + (values[above] - values[below]) * (rank - static_cast<double>(below));
}

int measure(int count) {
  e2e::Session session;
  session.start_notification_server();
  session.start_client();
  const auto page = session.wait_for_doc([](const e2e::Doc& d) { return d.top(); });
  if (!page) {
    std::fprintf(stderr, "notification_bench: the page never loaded\n");
    return 1;
  }

  std::vector<double> latencies;
  double first = 0;
  for (int i = 0; i <= count; ++i) {
    // Past the spacing of the one before, so that this one leaves the page at once.
    const std::string title = e2e::Json("medida " + std::to_string(i)).dump();
    const auto created =
        session.run(*page,
                    "await probe.sleep(260); var t = performance.timeOrigin + performance.now(); "
                    "new Notification(" +
                        title + ", {body: 'latencia'}); return t;");
    const auto calls = session.wait_for_notifications(static_cast<std::size_t>(i) + 1, 10s);
    if (!created || calls.size() != static_cast<std::size_t>(i) + 1) {
      std::fprintf(stderr, "notification_bench: notification %d never arrived\n", i);
      return 1;
    }
    const double latency = calls.back().value("time_ms", 0.0) - created->get<double>();
    if (i == 0) {
      first = latency;
    } else {
      latencies.push_back(latency);
    }
  }

  const double median = percentile(latencies, 0.5);
  std::printf("notification latency, new Notification in the page -> Notify at the server\n");
  std::printf("  first notification of the page: %.2f ms (not counted)\n", first);
  std::printf(
      "  %d notifications, one at a time: median %.2f ms, 95th percentile %.2f ms, "
      "min %.2f ms, max %.2f ms\n",
      count, median, percentile(latencies, 0.95),
      *std::min_element(latencies.begin(), latencies.end()),
      *std::max_element(latencies.begin(), latencies.end()));
  std::printf("  target: median under %.0f ms beyond the page script's 250 ms spacing: %s\n",
              kTargetMedianMs, median < kTargetMedianMs ? "met" : "MISSED");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 60;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--count") count = std::max(1, std::atoi(argv[i + 1]));
  }
  try {
    return measure(count);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "notification_bench: %s\n", error.what());
    return 1;
  }
}
