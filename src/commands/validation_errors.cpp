/*
 * Picks the advice lines an operator sees when the platform refuses the server's address.
 * printValidationErrorsHelp finds the HTTPError, parseValidationErrors decodes and redacts its
 * body, and guidanceLines turns each address problem into text that writeLine sends out.
 * printAddressProblemHelp joins that path at guidanceLines with a problem it builds itself, so
 * nothing is decoded or redacted there. Wording is chosen from one table by problem code, with a
 * general line for codes the table lacks. The only state kept between calls is the two guide
 * addresses, each built on first use.
 */
#include "commands/validation_errors.hpp"

#include <cmath>
#include <cstdint>

#include "json/reader.hpp"
#include "support/space.hpp"

namespace commands {
namespace {

constexpr int kGuidanceStatus = 400;
constexpr std::string_view kGuidanceType = "validation-error";
// Both the filter over decoded problems and the problem built by printAddressProblemHelp use this
// value.
constexpr std::string_view kAddressPath = "address";
constexpr std::string_view kPublicIpsParam = "publicIps";

// `path` must start with a slash, since nothing is put between it and the host.
std::string guideUrl(std::string_view path) { return "https://" + std::string(kDocsHost) + std::string(path); }

const std::string& firewallGuideUrl() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers.
  static const std::string url =
      guideUrl("/knowledge-base/general-systems-administration/how-to-configure-your-firewall-for-cpanel-services/");
  return url;
}

// ---- decoding -------------------------------------------------------------

using json::Node;
using json::TextInto;

// Fills `e` from one entry of the list. A fault in any member is returned to readResponse and
// costs the whole body its guidance, not just this entry.
support::Error readEntry(const Node& v, ValidationError& e) {
  return v.readObject({
      {"path", TextInto(e.Path)},
      {"category", TextInto(e.Category)},
      {"type", TextInto(e.Type)},
      {"message", TextInto(e.Message)},
      {"params",
       [&e](const Node& p) {
         // Null counts as absent: Params stays unset and GetParam answers with its default.
         if (p.isNull()) return support::Error();
         if (p.kind() != json::Kind::kObject) return p.wrongKind(json::Kind::kObject);
         std::map<std::string, nlohmann::json> params;
         // Parameters keep any value; the nesting cap bounds the copy.
         for (const auto& [name, value] : p.value().items()) params[std::string(name)] = nlohmann::json(value);
         // Set even for an empty object, so Params then holds an empty map; GetParam treats that
         // like no Params at all.
         e.Params = std::move(params);
         return support::Error();
       }},
  });
}

support::Error readResponse(const Node& v, ValidationErrorResponse& r) {
  return v.readObject({
      {"type", TextInto(r.Type)},
      {"errors",
       [&r](const Node& list) {
         if (list.isNull()) return support::Error();
         std::vector<ValidationError> errors;
         // Entries gather in a local list first. With three entries of which the second is faulty,
         // r.Errors is left as it was instead of holding a partial list.
         support::Error err = list.readArray([&errors](const Node& item) {
           ValidationError e;
           if (support::Error err = readEntry(item, e); !err.ok()) return err;
           errors.push_back(std::move(e));
           return support::Error();
         });
         if (err.ok()) r.Errors = std::move(errors);
         return err;
       }},
  });
}

// A parameter as GetParam gives it: a text, or a whole number within the
// signed 64-bit range as its decimal digits; nothing for any other value.
std::optional<std::string> paramText(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  // is_number_integer is also true for unsigned values, so they are kept out here. Read as
  // int64_t, 9223372036854775808 would turn negative instead of being refused below.
  if (v.is_number_integer() && !v.is_number_unsigned()) return std::to_string(v.get<int64_t>());
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    // 9223372036854775807 still gives its digits; one more gives nothing.
    if (u <= static_cast<uint64_t>(INT64_MAX)) return std::to_string(u);
    return std::nullopt;
  }
  if (v.is_number_float()) {
    // A number written with a fraction or exponent can still be whole: 8080.0 gives "8080", while
    // 1.5 gives nothing. The range has to be tested before the cast, because converting a double
    // that int64_t cannot hold is undefined behaviour; 2^63 itself does not fit, hence the strict
    // upper bound.
    double d = v.get<double>();
    // [-2^63, 2^63): both bounds are exact doubles.
    if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
      return std::to_string(static_cast<int64_t>(d));
    }
  }
  return std::nullopt;
}

// The texts the guidance shows come out of decoding the body, where a secret
// the platform echoed in an encoding of its own stands as itself: each is
// redacted again as decoded. A parameter whose text shows a secret is
// replaced by its redacted text.
void redactDecoded(ValidationError& e, const apiclient::HTTPError& from) {
  e.Message = from.Redacted(e.Message);
  if (!e.Params) return;
  for (auto& [name, value] : *e.Params) {
    std::optional<std::string> text = paramText(value);
    // Lists, objects, booleans, nulls and fractions stay as they are. GetParam gives its default
    // for them, so they do not reach a guidance line.
    if (!text) continue;
    std::string shown = from.Redacted(*text);
    // Written back only when redaction changed something, so a number such as 2087 normally stays
    // a number. A redacted number becomes a string, which paramText then returns as it stands.
    if (shown != *text) value = shown;
  }
}

// ---- guidance lines -------------------------------------------------------

const char* const kCertificateRisk[] = {
    "It is not secure to use such a cPanel configuration and connect it to Tavrell.",
    "You can force the server to connect to Tavrell by specifying the `--allow-unsecure-connection` flag. "
    "But in this case, due to various security issues, access to the server may be compromised, the server "
    "may be vulnerable, and data on the server may be lost or stolen.",
};

// What guidanceLines adds after a row's first line. The two certificate kinds add the same risk
// lines and differ in the advice: kCertCaOrSelfSigned also accepts a self-signed certificate,
// which would be no help where the certificate is already self-signed.
enum class Follow { kNothing, kFirewall, kCertCaOnly, kCertCaOrSelfSigned };

// One table row. `code` is compared with ValidationError::Type exactly, including case.
struct Guidance {
  std::string_view code;
  const char* firstLine;
  Follow follow;
};

// Searched from the top, and the first match wins. A code without a row gets the "Unknown error"
// line, so supporting a new one takes a row here and, if it needs other extra lines, a new Follow
// value with its case in guidanceLines.
const Guidance kGuidance[] = {
    {"url",
     "We can not work with provided server address. Usually, this happened when providing \"http\" instead of "
     "\"https\" in the address or mistyping in URL, like missing top-level domain (.com, .org etc).",
     Follow::kNothing},
    {"isUrl",
     "We can not work with provided server address. Usually, this happened when providing \"http\" instead of "
     "\"https\" in the address or mistyping in URL, like missing top-level domain (.com, .org etc).",
     Follow::kNothing},
    {"httpsRequired", "Provided cPanel server address should be protected by valid SSL certificate.",
     Follow::kNothing},
    {"apiKey",
     "This cPanel server refuse to authorize the Tavrell with provided cPanel API key. Please add the server to "
     "Server Inventory again.",
     Follow::kNothing},
    {"forbidden",
     "This cPanel server refuse to authorize the Tavrell with provided cPanel API key. Please add the server to "
     "Server Inventory again.",
     Follow::kNothing},
    {"newServer", "This server is already connected.", Follow::kNothing},
    {"timeout", "Unfortunately, we can\u2019t reach your server because it is not available.", Follow::kFirewall},
    {"connection", "Unfortunately, we cannot reach your server because it is not available.", Follow::kFirewall},
    {"connectionRefused", "Unfortunately, we cannot reach your server because the network connection was refused.",
     Follow::kNothing},
    {"publicIP",
     "Unfortunately, we cannot reach your server because it is not available. Please make sure you have public IP "
     "assigned to this domain.",
     Follow::kNothing},
    {"isPublicIp",
     "Unfortunately, we cannot reach your server because it is not available. Server address' host is an IP "
     "address that is not a public one.",
     Follow::kNothing},
    {"domainName",
     "Unfortunately, we cannot reach your server because it is not available. Server address domain name cannot "
     "be resolved by Tavrell.",
     Follow::kNothing},
    {"certHasExpired", "This cPanel server certificate has expired.", Follow::kCertCaOrSelfSigned},
    {"errTlsCertAltnameInvalid", "The server's hostname or IP address does not match the certificate's altnames.",
     Follow::kCertCaOrSelfSigned},
    {"selfSignedCertInChain", "This cPanel server certificate's CA is not trusted by Tavrell.", Follow::kCertCaOnly},
    {"depthZeroSelfSignedCert", "This cPanel server has a self-signed certificate configured.", Follow::kCertCaOnly},
};

std::string firewallLine(const ValidationError& e) {
  // Trimmed before the test, so a parameter of only white space gives the general wording, just
  // like an absent one.
  std::string ips(support::TrimSpace(e.GetParam(std::string(kPublicIpsParam), "")));
  if (!ips.empty()) {
    return "Please check your firewall settings and allow the specified port accessible from " + ips + ". See " +
           firewallGuideUrl();
  }
  return "Please check your firewall settings and make the specified port accessible. See " + firewallGuideUrl();
}

// Returns at least one line for any problem. It reads the type, the message and the parameters but
// not Path; choosing which problems deserve guidance is left to the caller.
std::vector<std::string> guidanceLines(const ValidationError& e) {
  for (const Guidance& g : kGuidance) {
    if (g.code != e.Type) continue;
    std::vector<std::string> lines{g.firstLine};
    // There is no default case, so a compiler can warn when a new Follow value is not handled.
    switch (g.follow) {
      case Follow::kNothing:
        break;
      case Follow::kFirewall:
        lines.push_back(firewallLine(e));
        break;
      case Follow::kCertCaOnly:
        lines.insert(lines.end(), std::begin(kCertificateRisk), std::end(kCertificateRisk));
        lines.push_back(
            "We recommend setting up a CA-signed certificate, such as Let's Encrypt, to protect your cPanel from "
            "potential security issues. See " +
            sslCertificateGuideUrl());
        break;
      case Follow::kCertCaOrSelfSigned:
        lines.insert(lines.end(), std::begin(kCertificateRisk), std::end(kCertificateRisk));
        lines.push_back(
            "We recommend setting up a CA-signed certificate, such as Let's Encrypt, or at least a self-signed "
            "certificate, to protect your cPanel from potential security issues. See " +
            sslCertificateGuideUrl());
        break;
    }
    return lines;
  }
  // Reached when no row matched. The message is trimmed so that the closing full stop follows its
  // last word: " bad host " ends the line as "Unknown error: bad host."
  std::string message(support::TrimSpace(e.Message));
  // Also the result for an unlisted code passed to printAddressProblemHelp, whose problem carries
  // no message.
  if (message.empty()) message = "<unknown>";
  return {"We cannot add this server. Please contact support. Unknown error: " + message + "."};
}

// Each line in one write: a failure loses that line alone, and the next is
// tried afresh.
void writeLine(support::Writer w, const std::string& text) { w.Write(text + "\n"); }

}  // namespace

const std::string& sslCertificateGuideUrl() {
  static const std::string url = guideUrl("/whm/service-configuration/manage-service-ssl-certificates/");
  return url;
}

// The name must match exactly, including case. A caller cannot tell an absent parameter from an
// unusable one, nor from one whose text equals the default.
std::string ValidationError::GetParam(const std::string& name, const std::string& defaultValue) const {
  if (!Params) return defaultValue;
  auto it = Params->find(name);
  if (it == Params->end()) return defaultValue;
  return paramText(it->second).value_or(defaultValue);
}

std::vector<ValidationError> parseValidationErrors(const apiclient::HTTPError& httpErr) {
  // Tested first, so the body of any other status is not even parsed.
  if (httpErr.StatusCode != kGuidanceStatus) return {};
  // Strict: one JSON value with only white space around it (no byte order
  // mark), every member of its own kind; any fault means no guidance.
  ValidationErrorResponse response;
  support::Error fault =
      json::ReadWhole(httpErr.Message, [&response](const Node& body) { return readResponse(body, response); });
  // The type is checked only after the whole body is read, because "type" may come after "errors"
  // in it. Whatever a faulty body had already filled in is dropped with `response`.
  if (!fault.ok() || response.Type != kGuidanceType) return {};
  // Covers problems of every path, so callers get redacted texts whichever entries they use.
  for (ValidationError& e : response.Errors) redactDecoded(e, httpErr);
  // The move is explicit because a member of a local object, unlike the local itself, would be
  // copied on return.
  return std::move(response.Errors);
}

void printConfigureFirewallHelp(support::Writer w, const ValidationError& e) { writeLine(w, firewallLine(e)); }

// With no parameters, "timeout" gives its first line and the general firewall line.
// "depthZeroSelfSignedCert" gives four lines: its own, the two risk lines and the certificate
// advice.
void printAddressProblemHelp(support::Writer w, std::string_view code) {
  ValidationError problem;
  problem.Path = kAddressPath;
  problem.Type = code;
  for (const std::string& line : guidanceLines(problem)) writeLine(w, line);
}

void printValidationErrorsHelp(support::Writer w, const support::Error& err) {
  const apiclient::HTTPError* httpErr = err.find<apiclient::HTTPError>();
  if (httpErr == nullptr) return;
  std::vector<ValidationError> errors = parseValidationErrors(*httpErr);
  if (errors.empty()) return;
  for (const ValidationError& e : errors) {
    // Problems with other fields are passed over silently, so a refusal that has only those prints
    // nothing.
    if (e.Path != kAddressPath) continue;
    for (const std::string& line : guidanceLines(e)) writeLine(w, line);
  }
}

}  // namespace commands
