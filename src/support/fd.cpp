/*
 * Repeats short writes, dropping the written prefix each time, until the data is gone or write
 * fails.
 */
#include "support/fd.hpp"

#include <cerrno>

namespace support {

void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero ends the loop too, as retrying could spin.
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace support
