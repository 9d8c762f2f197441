// Copies side by side, and the end of a run: closing the window ends the process with status 0.

#include <string>

#include "harness.hpp"

namespace e2e {
namespace {

using Lifecycle = E2eTest;

TEST_F(Lifecycle, TwoCopiesRunSideBySideAndClosingAWindowEndsItsProcessWithStatusZero) {
  auto& one = session().start_client();
  auto& two = session().start_client();

  auto windows = session().wait_for_windows(2);
  ASSERT_EQ(windows.size(), 2u) << "expected a window of each copy";
  EXPECT_TRUE(session().wait_until([&] {
    return session().count_requests("/?bd_client=desktop", "localhost:" + std::to_string(kPort)) ==
           2;
  }));

  // Close the first window as the user does, then the other: each ends its own process only.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("window " + std::to_string(round + 1));
    const auto owner = session().window_pid(windows[0]);
    ASSERT_TRUE(owner);
    ASSERT_TRUE(*owner == one.pid() || *owner == two.pid()) << "window of pid " << *owner;
    auto& closing = *owner == one.pid() ? one : two;
    auto& staying = *owner == one.pid() ? two : one;

    session().x().request_close(windows[0]);
    const auto status = closing.wait_exit();
    ASSERT_TRUE(status) << "the process did not end";
    EXPECT_FALSE(status->signaled) << describe(*status);
    EXPECT_EQ(status->code, 0);

    if (round == 0) {
      EXPECT_TRUE(staying.running()) << "closing one copy's window ended the other";
      windows = session().wait_for_windows(1);
      ASSERT_EQ(windows.size(), 1u);
      EXPECT_EQ(session().window_pid(windows[0]), staying.pid());
    }
  }
  EXPECT_TRUE(session().find_windows().empty());
}

}  // namespace
}  // namespace e2e
