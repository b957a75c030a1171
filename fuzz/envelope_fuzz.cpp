// The whmapi1 result envelope, decoded from arbitrary tool output into each
// of the three envelopes (host name, token, revocation).
//
// Besides "no crash", checks that no run of a token value written in the
// output, long enough to tell, appears in a decoding error: a malformed
// envelope must not carry the token into the fatal line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cpanel/cli/envelope.hpp"
#include "fuzz_input.hpp"

namespace {

template <typename D>
void decodeAs(const std::string& out, const std::string& token) {
  cli::Envelope<D> envelope;
  support::Error err = cli::unmarshal(out, envelope);
  (void)envelope.ErrorMessage();
  if (err.ok()) return;
  fuzz::check(!fuzz::quotesPartOf(err.message(), out, token), "token quoted in a decoding error");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string out(fuzz::bytes(data, size));
  std::string token = fuzz::rawMemberString(out, "token");

  decodeAs<cli::HostnameData>(out, token);
  decodeAs<cli::ApiToken>(out, token);
  decodeAs<cli::AnyData>(out, token);
  return 0;
}
