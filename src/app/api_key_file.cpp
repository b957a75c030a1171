#include "app/api_key_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "app/flag_names.hpp"
#include "app/secret_file_perms.hpp"
#include "support/fd.hpp"
#include "support/log.hpp"
#include "support/os_error.hpp"
#include "support/space.hpp"
#include "support/terminal.hpp"

namespace app {
namespace {

constexpr std::string_view kStdInValue = "-";
constexpr const char* kApiKeyEnv = "TVR_API_KEY";
constexpr const char* kSecretName = "API key";
constexpr std::string_view kPrompt = "Please enter a Tavrell API token: ";
constexpr std::string_view kEmptyAnswer = "\nAPI token could not be empty. Please try again.\n";

// A byte buffer that wipes itself, and every smaller buffer it outgrows.
class WipedBuffer {
 public:
  WipedBuffer() { bytes_.reserve(4096); }
  WipedBuffer(const WipedBuffer&) = delete;
  WipedBuffer& operator=(const WipedBuffer&) = delete;
  ~WipedBuffer() { explicit_bzero(bytes_.data(), bytes_.capacity()); }

  void append(const char* data, size_t n) {
    if (bytes_.capacity() - bytes_.size() < n) {
      // Grow through a fresh buffer and wipe the old one before it goes.
      std::string bigger;
      bigger.reserve(2 * bytes_.capacity() + n);
      bigger = bytes_;
      explicit_bzero(bytes_.data(), bytes_.capacity());
      bytes_.swap(bigger);
    }
    bytes_.append(data, n);
  }
  const std::string& text() const { return bytes_; }

 private:
  std::string bytes_;
};

// Reads `fd` to its end into `out`. Returns 0 or the errno of the failed read.
int readAll(int fd, WipedBuffer& out) {
  for (;;) {
    char chunk[4096];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor left non-blocking by whoever started us: wait instead.
      if (!support::terminal::SetBlocking(fd).ok()) return EAGAIN;
      continue;
    }
    if (n < 0) {
      int err = errno;
      explicit_bzero(chunk, sizeof chunk);
      return err;
    }
    if (n == 0) return 0;
    out.append(chunk, static_cast<size_t>(n));
    explicit_bzero(chunk, static_cast<size_t>(n));
  }
}

// The trimmed text as a secret. The temporary copy is wiped.
secret::String trimmedSecret(std::string_view text) {
  std::string copy(support::TrimSpace(text));
  secret::String key(std::move(copy));
  explicit_bzero(copy.data(), copy.capacity());
  return key;
}

}  // namespace

const support::Error& errApiKeyNotSet() {
  static const support::Error err = support::Error::New(std::string(kApiKeyFileName) + " should be specified");
  return err;
}

support::Result<secret::String> getApiKey(const std::string& apiKeyFileValue) {
  if (apiKeyFileValue == kStdInValue) return readSecretFromStream(0);
  if (!apiKeyFileValue.empty()) return readSecretFromFile(apiKeyFileValue);
  const char* env = std::getenv(kApiKeyEnv);
  if (env != nullptr && *env != '\0') return readSecretFromEnv();
  return readSecretFromStdIn(0, 1);
}

support::Result<secret::String> readSecretFromFile(const std::string& file) {
  // The status is taken from the descriptor that is then read, so the file
  // cannot be swapped between the test and the read. O_NONBLOCK keeps the
  // open itself from waiting on a FIFO before its mode has been tested.
  support::Fd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    int openErr = errno;
    // Report what the status test would have found first.
    if (support::Error err = checkFilePermissions(kSecretName, file); !err.ok()) return err;
    return support::Error::Wrap("Reading secret file failed: ", support::PathError("open", file, openErr));
  }
  if (support::Error err = checkFilePermissions(kSecretName, file, fd.get()); !err.ok()) return err;
  support::Fd reopened;
  int readFd = fd.get();
  struct stat status;
  if (fstat(fd.get(), &status) == 0 && S_ISFIFO(status.st_mode)) {
    // A FIFO read without O_NONBLOCK waits for its writer. Reopening through
    // /proc gives the very same FIFO, opened the ordinary way.
    std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    reopened = support::Fd(open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (reopened.get() < 0) {
      return support::Error::Wrap("Reading secret file failed: ", support::PathError("open", file, errno));
    }
    readFd = reopened.get();
  } else {
    // Other kinds read as they would have without the flag.
    (void)support::terminal::SetBlocking(fd.get());
  }
  WipedBuffer content;
  if (int readErr = readAll(readFd, content); readErr != 0) {
    return support::Error::Wrap("Reading secret file failed: ", support::PathError("read", file, readErr));
  }
  return trimmedSecret(content.text());
}

support::Result<secret::String> readSecretFromStream(int fd) {
  WipedBuffer content;
  if (int readErr = readAll(fd, content); readErr != 0) {
    std::string name = fd == 0 ? "/dev/stdin" : "/dev/fd/" + std::to_string(fd);
    return support::Error::Wrap("Reading secret from input stream failed: ",
                                support::PathError("read", name, readErr));
  }
  return trimmedSecret(content.text());
}

support::Result<secret::String> readSecretFromEnv() {
  const char* env = std::getenv(kApiKeyEnv);
  if (env == nullptr || *env == '\0') return errApiKeyNotSet();
  support::log::Standard().Warnf(
      "Secure way is reading the key from file with option %s. Passing the key through environment variable is "
      "considered insecure.",
      std::string(kApiKeyFileName).c_str());
  return trimmedSecret(env);
}

support::Result<secret::String> readSecretFromStdIn(int in, int out) {
  // A failure here shows up as "not a terminal" just below.
  (void)support::terminal::SetBlocking(in);
  if (!support::terminal::IsTerminal(in)) return errApiKeyNotSet();
  std::string line;
  for (;;) {
    support::WriteAll(out, kPrompt);
    support::Error err = support::terminal::ReadLineNoEcho(in, line);
    if (!err.ok()) {
      explicit_bzero(line.data(), line.capacity());
      return support::Error::Wrap("failed to read API token from stdin: ", err);
    }
    secret::String key = trimmedSecret(line);
    explicit_bzero(line.data(), line.capacity());
    if (!key.empty()) {
      support::WriteAll(out, "\n");
      return key;
    }
    support::WriteAll(out, kEmptyAnswer);
  }
}

}  // namespace app
