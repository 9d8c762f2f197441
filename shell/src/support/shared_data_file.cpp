/*
 * Gives cooperating processes a way to read a file together with its identity, and a lock to hold
 * while they replace it. Reading takes no lock: it works on one open descriptor and reports the
 * identity even when the text is refused. Writers meet on a separate lock file, which stays in the
 * folder after use, so that each of them locks the same inode.
 */
#include "support/shared_data_file.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "support/c_boundary.hpp"

namespace shell::detail {

namespace {

FileIdentity identity_from(const struct stat& status) {
  return {static_cast<unsigned long long>(status.st_dev),
          static_cast<unsigned long long>(status.st_ino),
          static_cast<long long>(status.st_size),
          static_cast<long long>(status.st_mtim.tv_sec),
          static_cast<long long>(status.st_mtim.tv_nsec),
          static_cast<long long>(status.st_ctim.tv_sec),
          static_cast<long long>(status.st_ctim.tv_nsec)};
}

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  [[nodiscard]] int get() const noexcept { return fd_; }
  // Hands the descriptor to the caller; the -1 left behind keeps the destructor from closing it.
  int release() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

std::optional<FileIdentity> identity_of(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return identity_from(status);
}

SharedFileRead read_shared_data_file(const std::string& path, std::size_t largest) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the regular file check
  // comes only after it.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return {};
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return {};
  // Set before the checks, so each later failure returns the identity without text.
  SharedFileRead read{std::nullopt, identity_from(status)};
  if (!S_ISREG(status.st_mode) || static_cast<std::size_t>(status.st_size) > largest) return read;
  // Room for what fstat() saw and a byte more; grown as needed, never past the bound and a byte.
  std::string text(std::min(static_cast<std::size_t>(status.st_size), largest) + 1, '\0');
  std::size_t length = 0;
  while (length <= largest) {
    // Keeps at least one free byte: a read of zero bytes would return 0 and pass for the end of
    // the file. A 100-byte file gets 101 bytes, so its end is seen without growing.
    if (length == text.size()) text.resize(std::min(text.size() * 2, largest + 1));
    const ssize_t got = ::read(file.get(), text.data() + length, text.size() - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return read;
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  // Grown past the bound since fstat(): not a file this program wrote.
  if (length > largest) return read;
  text.resize(length);
  read.text = std::move(text);
  return read;
}

std::string writer_lock_path(const std::string& path) { return path + ".lock"; }

// The lock belongs to this open of the file, so a second take() in the same process also waits
// while the first lock lives.
std::optional<WriterLock> WriterLock::take(const std::string& path, int wait_ms) {
  const auto folder = adopt(g_path_get_dirname(path.c_str()));
  if (g_mkdir_with_parents(folder.get(), 0700) != 0) return std::nullopt;
  Descriptor lock(
      ::open(writer_lock_path(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return std::nullopt;
  constexpr int kStepMs = 10;
  // Tries at least once, even with a wait of 0. With 25 ms it tries at 0, 10, 20 and 30 ms of
  // counted sleep, then gives up.
  for (int waited = 0;; waited += kStepMs) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) break;
    if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= wait_ms) return std::nullopt;
    g_usleep(kStepMs * G_TIME_SPAN_MILLISECOND);
  }
  return WriterLock(lock.release());
}

// Closing the descriptor also drops the flock() taken on it.
WriterLock::~WriterLock() {
  // A moved-from lock holds -1 and must not release what the new owner holds.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace shell::detail
