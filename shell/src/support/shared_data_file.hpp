#pragma once

// A data file that several copies of the program, running at once on the same data folder, each
// read and replace (the permission answers, the text typed into pages). A writer takes the lock
// beside the file, reads the file as it is then, merges its own changes into it and replaces it,
// so that what another copy wrote meanwhile stays; a reader tells by the file's identity whether
// another copy has replaced it since it last looked.

#include <cstddef>
#include <optional>
#include <string>

namespace shell::detail {

// Which file a path named when it was read or written: another copy's write replaces it with a
// new one (a rename), which differs in its inode or, should the inode number be reused, in its
// times.
struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = 0;
  long long modified_s = 0;
  long long modified_ns = 0;
  long long changed_s = 0;
  long long changed_ns = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file at `path` now; none when there is none.
[[nodiscard]] std::optional<FileIdentity> identity_of(const std::string& path);

// The file at `path` as one read found it: its text (none when it could not be read, is not a
// regular file or is larger than the bound) and the identity of the file that was read (none when
// there was no file).
struct SharedFileRead {
  std::optional<std::string> text;
  std::optional<FileIdentity> identity;
};
// Reads through one descriptor, so that the identity is that of the file whose text was read,
// even when another copy replaces it meanwhile.
[[nodiscard]] SharedFileRead read_shared_data_file(const std::string& path, std::size_t largest);

// The lock the writers take, a file beside the data file: not the data file itself, which each
// write replaces with a new file, so that a lock on it would guard a file no longer in the folder.
[[nodiscard]] std::string writer_lock_path(const std::string& path);

// The exclusive lock of writer_lock_path(path), held while the object lives.
class WriterLock {
 public:
  // Takes the lock, making the data file's folder (for the user only) when it is missing. Another
  // copy holds the lock only for the moment of its own write; a copy that keeps it longer
  // (stopped, or hung on a slow disk) must not freeze this one, so after `wait_ms` this gives up
  // and returns nothing.
  [[nodiscard]] static std::optional<WriterLock> take(const std::string& path, int wait_ms);

  WriterLock(WriterLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  WriterLock& operator=(WriterLock&&) = delete;
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;
  ~WriterLock();

 private:
  explicit WriterLock(int fd) noexcept : fd_(fd) {}
  int fd_;
};

}  // namespace shell::detail
