/*
 * Decodes the JSON that whmapi1 prints into an Envelope whose data part depends on the call.
 * unmarshal walks the root object once, handing "metadata" to readOutcome and "data" to the
 * readData overload for the envelope's type. A fault in a nested reader travels back up and gets
 * the envelope's name in front. Whether WHM reported success is not judged here: the caller looks
 * at Metadata.Result afterwards. A new data type needs a readData overload, an envelopeName
 * specialization and an instantiation at the end.
 */
#include "cpanel/cli/envelope.hpp"

#include <climits>
#include <optional>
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
// The general template has no body, so a data type without its own specialization does not build.
template <>
const char* envelopeName<HostnameData>() { return "host name envelope"; }
template <>
const char* envelopeName<ApiToken>() { return "token envelope"; }
template <>
const char* envelopeName<AnyData>() { return "revocation envelope"; }
template <>
const char* envelopeName<TokenListData>() { return "token list envelope"; }

// Fractions and exponents (1.5, 1.0, 1e0) are no integers, whatever their
// value.
support::Error readResult(const Node& node, int8_t& into) {
  // Null leaves `into` with the value it had.
  if (node.isNull()) return support::Error();
  const json::WipedValue& value = node.value();
  bool fits = false;
  // Unsigned values are tested first and as unsigned. Read as int64_t, 18446744073709551615 would
  // become -1 and pass for a valid result.
  if (value.is_number_unsigned()) {
    fits = value.get<uint64_t>() <= 127;
  } else if (value.is_number_integer()) {
    int64_t n = value.get<int64_t>();
    fits = n >= -128 && n <= 127;
  }
  if (!fits) return node.wrongKind("an integer from -128 to 127");
  // The range test above makes this narrowing lossless.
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

// A whole number of seconds; fractions and exponents are no times.
support::Error readSeconds(const Node& node, std::optional<int64_t>& into) {
  // Null is accepted and leaves `into` as it was, which for the callers here means no time.
  if (node.isNull()) return support::Error();
  const json::WipedValue& value = node.value();
  // The bound keeps the cast from wrapping to a negative time; a larger value ends in the error
  // below.
  if (value.is_number_unsigned() && value.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
    into = static_cast<int64_t>(value.get<uint64_t>());
  } else if (value.is_number_integer() && !value.is_number_unsigned()) {
    // Negative whole numbers are accepted as they stand.
    into = value.get<int64_t>();
  } else {
    return node.wrongKind("a whole number of seconds");
  }
  return support::Error();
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
         // Reached only after a successful read, so a token of the wrong kind fails the decoding
         // and leaves Token untouched.
         into.Token = secret::String(std::move(text));
         return support::Error();
       }},
      {"name", TextInto(into.Name)},
      // Only a means to tell this token from a later one: a value that is no
      // time must not fail a creation that happened.
      {"create_time",
       [&into](const Node& n) {
         // The error is dropped on purpose: "create_time": "soon" leaves no time, and the token is
         // still returned. In readToken the same value is an error.
         if (!readSeconds(n, into.CreateTime).ok()) into.CreateTime.reset();
         return support::Error();
       }},
  });
}

// Reads nothing, so a revocation's data may have any shape; only the metadata and status message
// count.
support::Error readData(const Node&, AnyData&) { return support::Error(); }

// Seen both ways: ["list-accts", ...] and {"list-accts": 1, "all": 0}.
support::Error readAcls(const Node& node, std::vector<std::string>& into) {
  // Both forms end as a plain list of names in the answer's order, without removing duplicates. Of
  // the second form above, only "list-accts" is kept.
  if (node.kind() == json::Kind::kArray) {
    return node.readArray([&into](const Node& entry) {
      std::string name;
      if (support::Error err = entry.readString(name); !err.ok()) return err;
      // A null entry is refused here, so it cannot slip in as a right with an empty name.
      if (entry.isNull()) return entry.wrongKind(json::Kind::kString);
      into.push_back(std::move(name));
      return support::Error();
    });
  }
  return node.readEachMember([&into](std::string_view name, const Node& granted) {
    const json::WipedValue& value = granted.value();
    // Only the integers 1 and 0 count: true, 1.0 and "1" fail the decoding, so an unclear right is
    // neither listed nor silently left out.
    bool one = value.is_number_integer() && value.get<int64_t>() == 1;
    bool zero = value.is_number_integer() && value.get<int64_t>() == 0;
    if (!one && !zero) return granted.wrongKind("0 or 1");
    if (one) into.emplace_back(name);
    return support::Error();
  });
}

// Reads one listed token. Any fault in it fails the whole list, so the caller gets either every
// token or an error.
support::Error readToken(const Node& node, TokenInfo& into) {
  // Refuses null as well as other kinds, so no blank token is listed for it.
  if (node.kind() != json::Kind::kObject) return node.wrongKind(json::Kind::kObject);
  std::optional<int64_t> created;
  std::optional<int64_t> expires;
  support::Error err = node.readObject({
      {"name", TextInto(into.Name)},
      {"create_time", [&created](const Node& n) { return readSeconds(n, created); }},
      {"expires_at", [&expires](const Node& n) { return readSeconds(n, expires); }},
      {"acls", [&into](const Node& n) { return readAcls(n, into.Acls); }},
  });
  if (!err.ok()) return err;
  into.CreateTime = created.value_or(0);
  // Zero stands for no expiry; kept as a time, it would show the token as expired since 1970.
  if (expires && *expires != 0) into.ExpiresAt = expires;
  return support::Error();
}

support::Error readData(const Node& node, TokenListData& into) {
  // The tokens come as an object keyed by name, not as an array. When "tokens" is absent, the list
  // stays empty and that is no error.
  return node.readObject({{"tokens", [&into](const Node& tokens) {
                             return tokens.readEachMember([&into](std::string_view name, const Node& entry) {
                               TokenInfo token;
                               if (support::Error err = readToken(entry, token); !err.ok()) return err;
                               // The key names the token when the entry does not.
                               if (token.Name.empty()) token.Name = std::string(name);
                               into.Tokens.push_back(std::move(token));
                               return support::Error();
                             });
                           }}});
}

}  // namespace

// On an error `v` may be partly filled and must not be used. The fault stays reachable as the
// cause behind the text put in front.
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
template support::Error unmarshal(std::string_view, Envelope<TokenListData>&);

}  // namespace cli
