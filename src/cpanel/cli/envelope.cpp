#include "cpanel/cli/envelope.hpp"

#include <utility>

#include "json/reader.hpp"
#include "secret/wiped_string.hpp"

namespace cli {
namespace {

using json::Node;
using json::TextInto;

// Each envelope's name in decoding errors.
template <typename D>
const char* envelopeName();
template <>
const char* envelopeName<HostnameData>() { return "host name envelope"; }
template <>
const char* envelopeName<ApiToken>() { return "token envelope"; }
template <>
const char* envelopeName<AnyData>() { return "revocation envelope"; }

// Fractions and exponents (1.5, 1.0, 1e0) are no integers, whatever their
// value.
support::Error readResult(const Node& node, int8_t& into) {
  if (node.isNull()) return support::Error();
  const json::WipedValue& value = node.value();
  bool fits = false;
  if (value.is_number_unsigned()) {
    fits = value.get<uint64_t>() <= 127;
  } else if (value.is_number_integer()) {
    int64_t n = value.get<int64_t>();
    fits = n >= -128 && n <= 127;
  }
  if (!fits) return node.wrongKind("an integer from -128 to 127");
  into = static_cast<int8_t>(value.get<int64_t>());
  return support::Error();
}

support::Error readOutcome(const Node& node, Outcome& into) {
  return node.readObject({
      {"result", [&into](const Node& result) { return readResult(result, into.Result); }},
      {"reason", TextInto(into.Reason)},
  });
}

support::Error readData(const Node& node, HostnameData& into) {
  return node.readObject({{"hostname", TextInto(into.Hostname)}});
}

// Secret text has no JSON form; the token is read as a string, straight into
// wiped memory.
support::Error readData(const Node& node, ApiToken& into) {
  return node.readObject({
      {"token",
       [&into](const Node& token) {
         if (token.isNull()) return support::Error();
         secret::WipedString text;
         if (support::Error err = token.readString(text); !err.ok()) return err;
         into.Token = secret::String(std::move(text));
         return support::Error();
       }},
      {"name", TextInto(into.Name)},
  });
}

support::Error readData(const Node&, AnyData&) { return support::Error(); }

}  // namespace

template <typename D>
support::Error unmarshal(std::string_view out, Envelope<D>& v) {
  support::Error fault = json::ReadWhole(out, [&v](const Node& root) {
    return root.readObject({
        {"metadata", [&v](const Node& metadata) { return readOutcome(metadata, v.Metadata); }},
        {"data", [&v](const Node& data) { return readData(data, v.Data); }},
        {"statusmsg", TextInto(v.StatusMsg)},
    });
  });
  if (fault.ok()) return fault;
  return support::Error::Wrap("failed to decode JSON output to \"" + std::string(envelopeName<D>()) + "\": ", fault);
}

template support::Error unmarshal(std::string_view, Envelope<HostnameData>&);
template support::Error unmarshal(std::string_view, Envelope<ApiToken>&);
template support::Error unmarshal(std::string_view, Envelope<AnyData>&);

}  // namespace cli
