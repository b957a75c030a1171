// Where the user's Tavrell API key comes from, and reading it.
//
// Sources, first match wins and nothing falls back: the api-key-file value
// "-" (the whole standard input), any other non-empty value (a key file that
// only its owner may access), the TVR_API_KEY environment variable, and last
// a prompt on the terminal that does not echo. Every source trims Unicode
// white space around the key. Error texts are ready for the user; none of
// them ever holds the key.
#pragma once

#include <string>

#include "secret/string.hpp"
#include "support/context.hpp"
#include "support/error.hpp"
#include "support/writer.hpp"

namespace app {

// The one error value for "no source of the key": its text is
// "api-key-file should be specified". Compare with Error::is().
const support::Error& errApiKeyNotSet();

// Where a key was read from.
enum class KeySource { kStandardInput, kFile, kEnvironment, kPrompt };

struct ApiKey {
  secret::String value;
  KeySource source;
  // The source for a message: "standard input", "file <path>",
  // "TVR_API_KEY" or "the prompt".
  std::string from;
};

// Chooses the source from the api-key-file value (command line, else
// TVR_API_KEY_FILE, else empty) and reads the key from it. Reading standard
// input or a key file (a FIFO may never end) ends with `ctx` (the run's
// --timeout).
support::Result<ApiKey> getApiKey(const std::string& apiKeyFileValue,
                                  const support::Context& ctx = support::Context::Background());

// The trimmed content of a key file that grants nothing to group or others.
// The file is opened without waiting (a FIFO without a writer) and read
// under `ctx` and the same size bound as standard input.
support::Result<secret::String> readSecretFromFile(const std::string& file,
                                                   const support::Context& ctx = support::Context::Background());

// The trimmed content of the descriptor, read to its end.
support::Result<secret::String> readSecretFromStream(int fd,
                                                     const support::Context& ctx = support::Context::Background());

// The trimmed value of TVR_API_KEY, with a warning on the standard logger;
// errApiKeyNotSet() when the variable is unset or empty.
support::Result<secret::String> readSecretFromEnv();

// Prompts on `out` and reads one line without echo from the terminal `in`,
// asking again while the answer is blank. errApiKeyNotSet() when `in` is not
// a terminal, with nothing written or read.
support::Result<secret::String> readSecretFromStdIn(int in = 0, support::Writer out = support::kStandardOutput);

}  // namespace app
