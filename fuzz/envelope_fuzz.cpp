// The whmapi1 result envelope, decoded from arbitrary tool output into each
// of the three envelopes (host name, token, untyped).
//
// Besides "no crash", checks that a token value written in the output never
// appears in a decoding error: a malformed envelope must not carry the
// token into the fatal line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cpanel/cli/envelope.hpp"
#include "fuzz_input.hpp"

namespace {

template <typename D>
void decodeAs(const std::string& out, const std::string& token, const std::string& rawToken) {
  cli::output<D> envelope;
  support::Error err = cli::unmarshal(out, envelope);
  (void)envelope.ErrorMessage();
  if (err.ok()) return;
  if (!token.empty()) fuzz::check(err.message().find(token) == std::string::npos, "token quoted in a decoding error");
  fuzz::check(!fuzz::quotesPartOf(err.message(), out, rawToken), "part of the token quoted in a decoding error");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string out(fuzz::bytes(data, size));
  std::string rawToken = fuzz::rawMemberString(out, "token");
  std::string token = fuzz::traceable(out, rawToken) ? rawToken : std::string();

  decodeAs<cli::hostname>(out, token, rawToken);
  decodeAs<cli::ApiToken>(out, token, rawToken);
  decodeAs<cli::untyped>(out, token, rawToken);
  return 0;
}
