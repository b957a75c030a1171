// The result envelope that whmapi1 prints, and its strict decoding.
//
// One layout for all functions, differing only in the data part. Decoding
// accepts exactly one JSON value with white space around it; members match
// their field's name exactly or else regardless of ASCII letter case, later
// members overriding earlier ones; unknown members are ignored at every
// level; null leaves a field empty; any other kind than the field's own is a
// decoding error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cpanel/cli/cli.hpp"
#include "support/error.hpp"

namespace cli {

// The outcome of the WHM function ("metadata").
struct Outcome {
  // Not 0: the function succeeded. An integer from -128 to 127.
  int8_t Result = 0;
  std::string Reason;
};

// The data part of gethostname.
struct HostnameData {
  std::string Hostname;
};

// The data part of api_token_list: `tokens`, an object keyed by name.
struct TokenListData {
  std::vector<TokenInfo> Tokens;
};

// The data part of api_token_revoke: any JSON value, never read.
struct AnyData {};

template <typename D>
struct Envelope {
  Outcome Metadata;
  D Data{};
  std::string StatusMsg;

  // The failure message: the reason when there is one, else the status
  // message (possibly empty).
  const std::string& ErrorMessage() const { return Metadata.Reason.empty() ? StatusMsg : Metadata.Reason; }
};

// Fills `v`, which must be fresh, from the tool's whole standard output.
// A failure names the envelope in plain words and the fault as the JSON
// reader words it, which never quotes the input: the output may hold a
// token.
template <typename D>
support::Error unmarshal(std::string_view out, Envelope<D>& v);

extern template support::Error unmarshal(std::string_view, Envelope<HostnameData>&);
extern template support::Error unmarshal(std::string_view, Envelope<ApiToken>&);
extern template support::Error unmarshal(std::string_view, Envelope<AnyData>&);
extern template support::Error unmarshal(std::string_view, Envelope<TokenListData>&);

}  // namespace cli
