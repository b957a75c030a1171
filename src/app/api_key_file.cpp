#include "app/api_key_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "app/flag_names.hpp"
#include "app/secret_file_perms.hpp"
#include "commands/api_key.hpp"
#include "logging/log.hpp"
#include "secret/wiped_string.hpp"
#include "support/fd.hpp"
#include "support/format.hpp"
#include "support/os_error.hpp"
#include "support/read_up_to.hpp"
#include "support/writer.hpp"
#include "terminal/terminal.hpp"

namespace app {
namespace {

constexpr std::string_view kStdInValue = "-";
constexpr const char* kApiKeyEnv = "TVR_API_KEY";
constexpr const char* kSecretName = "API key";
constexpr std::string_view kPrompt = "Please enter a Tavrell API token: ";
constexpr std::string_view kEmptyAnswer = "\nAPI token could not be empty. Please try again.\n";

// No key is anywhere near this long. Reading stops here, so that a source
// without end (a device such as /dev/zero, a huge file) cannot take all
// memory.
constexpr size_t kMaxKeyBytes = 64 * 1024;

// Reads `fd` to its end into `out`, no longer than `ctx` lives (an input
// that never ends, a FIFO whose writer never comes) and no further than one
// byte past kMaxKeyBytes.
support::Error readAll(int fd, secret::WipedString& out, const support::Context& ctx) {
  bool tooLong = false;
  support::Error err = support::ReadUpTo(fd, kMaxKeyBytes + 1, ctx, [&out, &tooLong](std::string_view piece) {
    tooLong = tooLong || out.size() + piece.size() > kMaxKeyBytes;
    if (!tooLong) out.append(piece);
  });
  if (!err.ok()) return err;
  if (tooLong) return support::Error::New(support::Sprintf("more than %zu bytes, too long for a key", kMaxKeyBytes));
  return support::Error();
}

}  // namespace

const support::Error& errApiKeyNotSet() {
  static const support::Error err = support::Error::New(std::string(kApiKeyFileName) + " should be specified");
  return err;
}

support::Result<ApiKey> getApiKey(const std::string& apiKeyFileValue, const support::Context& ctx) {
  auto from = [](support::Result<secret::String> key, KeySource source,
                 std::string where) -> support::Result<ApiKey> {
    if (!key.ok()) return key.error();
    return ApiKey{std::move(key).value(), source, std::move(where)};
  };
  if (apiKeyFileValue == kStdInValue) {
    return from(readSecretFromStream(0, ctx), KeySource::kStandardInput, "standard input");
  }
  if (!apiKeyFileValue.empty()) {
    return from(readSecretFromFile(apiKeyFileValue, ctx), KeySource::kFile, "file " + apiKeyFileValue);
  }
  const char* env = std::getenv(kApiKeyEnv);
  if (env != nullptr && *env != '\0') return from(readSecretFromEnv(), KeySource::kEnvironment, kApiKeyEnv);
  return from(readSecretFromStdIn(), KeySource::kPrompt, "the prompt");
}

support::Result<secret::String> readSecretFromFile(const std::string& file, const support::Context& ctx) {
  // The status is taken from the descriptor that is then read, so the file
  // cannot be swapped between the test and the read. O_NONBLOCK keeps the
  // open itself from waiting on a FIFO before its mode has been tested; the
  // read waits for input where it has to, no longer than `ctx` lives. The
  // mode test holds for a FIFO too: one that others may open could hand
  // them the key its writer sends. A pipe the shell gives (`<(...)`,
  // /dev/fd/N) is the process's own and has mode 0600.
  support::Fd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    int openErr = errno;
    // Report what the status test would have found first.
    if (support::Error err = checkFilePermissions(kSecretName, file); !err.ok()) return err;
    return support::Error::Wrap("Reading secret file failed: ", support::PathError("open", file, openErr));
  }
  if (support::Error err = checkFilePermissions(kSecretName, file, fd.get()); !err.ok()) return err;
  secret::WipedString content;
  if (support::Error err = readAll(fd.get(), content, ctx); !err.ok()) {
    return support::Error::Wrap("Reading secret file failed: ", support::Error::Wrap("read " + file + ": ", err));
  }
  return commands::ApiKeyFromText(content.view(), std::string(kSecretName) + " file '" + file + "'");
}

support::Result<secret::String> readSecretFromStream(int fd, const support::Context& ctx) {
  secret::WipedString content;
  if (support::Error err = readAll(fd, content, ctx); !err.ok()) {
    std::string name = fd == 0 ? "/dev/stdin" : "/dev/fd/" + std::to_string(fd);
    return support::Error::Wrap("Reading secret from input stream failed: ",
                                support::Error::Wrap("read " + name + ": ", err));
  }
  return commands::ApiKeyFromText(content.view(), std::string(kSecretName) + " on standard input");
}

support::Result<secret::String> readSecretFromEnv() {
  const char* env = std::getenv(kApiKeyEnv);
  if (env == nullptr || *env == '\0') return errApiKeyNotSet();
  logging::Standard().Warnf(
      "Secure way is reading the key from file with option %s. Passing the key through environment variable is "
      "considered insecure.",
      std::string(kApiKeyFileName).c_str());
  return commands::ApiKeyFromText(env, std::string(kSecretName) + " in " + kApiKeyEnv);
}

support::Result<secret::String> readSecretFromStdIn(int in, support::Writer out) {
  // A failure here shows up as "not a terminal" just below.
  (void)terminal::SetBlocking(in);
  if (!terminal::IsTerminal(in)) return errApiKeyNotSet();
  secret::WipedString line;
  for (;;) {
    out.Write(kPrompt);
    support::Error err = terminal::ReadLineNoEcho(in, line, kMaxKeyBytes);
    if (!err.ok()) return support::Error::Wrap("failed to read API token from stdin: ", err);
    support::Result<secret::String> key = commands::ApiKeyFromText(line.view(), std::string(kSecretName) + " entered at the prompt");
    if (!key.ok()) return key;
    if (!key.value().empty()) {
      out.Write("\n");
      return key;
    }
    out.Write(kEmptyAnswer);
  }
}

}  // namespace app
