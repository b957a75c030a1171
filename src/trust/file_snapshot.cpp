#include "trust/file_snapshot.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/fd.hpp"
#include "support/os_error.hpp"

namespace trust {
namespace {

// Reads of the whole file before giving up on one that keeps changing.
constexpr int kAttempts = 3;
constexpr off_t kLargestReserve = 16 << 20;

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Reads from the start of `fd` to its end into `content`; an errno on failure.
int readAll(int fd, std::string* content, off_t sizeHint) {
  content->clear();
  // The size the file had, as far as it is plausible for a bundle: the
  // string grows past it for a file that grew.
  content->reserve(static_cast<std::size_t>(std::clamp<off_t>(sizeHint, 0, kLargestReserve)));
  char buffer[65536];
  for (off_t at = 0;;) {
    ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    content->append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

}  // namespace

support::Result<std::string> ReadSnapshot(const std::string& path) {
  support::Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return support::PathError("open", path, errno);
  struct stat before {};
  if (fstat(fd.get(), &before) != 0) return support::PathError("stat", path, errno);
  if (S_ISDIR(before.st_mode)) return support::PathError("read", path, EISDIR);
  if (!S_ISREG(before.st_mode)) return support::Error::New("read " + path + ": not a regular file");
  std::string content;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (int err = readAll(fd.get(), &content, before.st_size); err != 0) return support::PathError("read", path, err);
    struct stat after {};
    if (fstat(fd.get(), &after) != 0) return support::PathError("stat", path, errno);
    if (sameFile(before, after)) return content;
    before = after;
  }
  return support::Error::New("read " + path + ": it kept changing while it was read");
}

}  // namespace trust
