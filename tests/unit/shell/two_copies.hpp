#pragma once

// Two copies of the program writing the same file at the same moment, as two runs of the program
// are: each a process of its own, both released together.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace test_support {

// Runs `copy(0)` and `copy(1)` in two child processes that start together, each ending with what
// its call returns as its exit status, and expects both to end with status 0.
inline void run_two_copies_at_once(const std::function<int(int copy)>& copy) {
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> copies;
  for (int number = 0; number < 2; ++number) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(start[1]);
      char go = 0;
      if (::read(start[0], &go, 1) != 0) ::_exit(2);  // the pipe closes for both at once
      ::_exit(copy(number));
    }
    copies.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);
  for (const pid_t pid : copies) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace test_support
