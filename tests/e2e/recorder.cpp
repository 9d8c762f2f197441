// The end-to-end tests' default browser: appends each argument it is started with, one a line,
// to the file that BRIGHTDOCK_RECORDER_LOG names, and does nothing else.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* log = std::getenv("BRIGHTDOCK_RECORDER_LOG");
  if (log == nullptr) return 2;
  const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    // One write per line: launches that overlap never interleave within a line.
    const std::string line = std::string(argv[i]) + "\n";
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) status = 1;
  }
  ::close(fd);
  return status;
}
