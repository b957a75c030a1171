// The checks that reach out: the platform's API host as a run reaches it,
// and WHM's certificate as the platform will judge it. Each ends after a
// verified TLS handshake; no request is sent.
#include <openssl/x509_vfy.h>

#include <string>
#include <string_view>
#include <vector>

#include "commands/check_steps.hpp"
#include "commands/validation_errors.hpp"
#include "https/a_labels.hpp"
#include "https/handshake.hpp"
#include "https/resolve.hpp"
#include "https/route.hpp"
#include "https/transport.hpp"
#include "support/format.hpp"
#include "tavrell/apiclient/api.hpp"
#include "url/url.hpp"

namespace commands {
namespace {

// A certificate that ends sooner than this is about to stop the platform's
// connections to WHM.
constexpr auto kRenewWithin = std::chrono::hours(24 * 14);

// The ways the platform refuses a WHM certificate, by OpenSSL's verify
// code: what the check says, and the problem whose guidance the
// platform's refusal would print ("" when it has none of its own).
struct Refusal {
  long verifyCode;
  std::string_view way;
  std::string_view problem;
};

const Refusal kRefusals[] = {
    {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, "self-signed", "depthZeroSelfSignedCert"},
    {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, "an untrusted authority", "selfSignedCertInChain"},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "an untrusted authority", "selfSignedCertInChain"},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, "an untrusted authority", "selfSignedCertInChain"},
    {X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, "an untrusted authority", "selfSignedCertInChain"},
    {X509_V_ERR_CERT_UNTRUSTED, "an untrusted authority", "selfSignedCertInChain"},
    {X509_V_ERR_CERT_HAS_EXPIRED, "expired", "certHasExpired"},
    {X509_V_ERR_CERT_NOT_YET_VALID, "not yet valid", ""},
    {X509_V_ERR_HOSTNAME_MISMATCH, "for another name", "errTlsCertAltnameInvalid"},
    {X509_V_ERR_IP_ADDRESS_MISMATCH, "for another name", "errTlsCertAltnameInvalid"},
};

const Refusal* refusalFor(long verifyCode) {
  for (const Refusal& refusal : kRefusals) {
    if (refusal.verifyCode == verifyCode) return &refusal;
  }
  return nullptr;
}

std::string refusalWay(const https::HandshakeError& failure, const support::Error& err) {
  if (const Refusal* refusal = refusalFor(failure.verifyCode())) return std::string(refusal->way);
  if (failure.verifyCode() != X509_V_OK) return X509_verify_cert_error_string(failure.verifyCode());
  return err.message();
}

std::string stageFailure(const https::HandshakeError& failure, const support::Error& err) {
  switch (failure.stage()) {
    case https::HandshakeStage::kResolve:
      return "cannot resolve: " + err.message();
    case https::HandshakeStage::kConnect:
      return "cannot connect: " + err.message();
    case https::HandshakeStage::kTls:
      return "TLS handshake failed: " + err.message();
    case https::HandshakeStage::kVerify:
      break;
  }
  return "certificate refused: " + err.message();
}

// "certificate valid for 80 more days"
std::string validFor(const https::TlsSession& session) {
  long days = daysUntil(session.notAfter);
  return "certificate valid for " + std::to_string(days) + (days == 1 ? " more day" : " more days");
}

// "expires in 3 days"
std::string expiresIn(std::chrono::system_clock::time_point end) {
  long days = daysUntil(end);
  return "expires in " + std::to_string(days) + (days == 1 ? " day" : " days");
}

// The platform refuses the certificate once any certificate of its chain
// has ended, the authorities above it included: the verdict on WHM's
// certificate for a verified chain, with the one that ends first named
// when it is not the server's own.
Check chainVerdict(const std::string& detail, const https::TlsSession& session) {
  const char* name = "whm-certificate";
  // The server's own certificate, then the authorities above it.
  const https::ChainCertificate* endsFirst = nullptr;
  auto end = session.notAfter;
  for (size_t i = 1; i < session.chain.size(); ++i) {
    if (session.chain[i].notAfter < end) {
      endsFirst = &session.chain[i];
      end = endsFirst->notAfter;
    }
  }
  if (end - std::chrono::system_clock::now() >= kRenewWithin) {
    return {name, CheckResult::Ok, detail + ", " + validFor(session)};
  }
  if (endsFirst == nullptr) return {name, CheckResult::Warn, detail + ", certificate " + expiresIn(end)};
  return {name, CheckResult::Warn,
          detail + ", " + validFor(session) + ", but \"" + endsFirst->name + "\" of its chain " + expiresIn(end)};
}

std::string sessionText(const https::TlsSession& session) {
  return session.protocol + (session.http2 ? ", HTTP/2 offered" : ", HTTP/2 not offered");
}

// Within the run's context, each probe has the transport's own bounds;
// a name lookup has connecting's.
std::chrono::steady_clock::duration lookupLimit() { return https::TransportLimits{}.connect; }

}  // namespace

long daysUntil(std::chrono::system_clock::time_point end) {
  // In whole seconds, as certificates count time.
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return static_cast<long>(std::chrono::floor<std::chrono::days>(end - now).count());
}

Check checkPlatform(const support::Context& ctx, const std::string& baseUrl, const logging::DebugLine& debug) {
  support::Result<url::Url> url = apiclient::ParseBaseUrl(baseUrl);
  if (!url.ok()) return {"platform", CheckResult::Fail, "cannot read the platform's address: " + url.error().message()};
  const std::string& host = url.value().host;
  support::Result<std::string> proxy = https::ProxyFor(url.value());
  if (!proxy.ok()) return {"platform", CheckResult::Fail, host + ": " + proxy.error().message()};

  // Through a proxy, the proxy resolves the name; here it only informs.
  support::Result<std::vector<std::string>> addresses = https::ResolveHost(ctx, url.value().hostname(), lookupLimit());
  if (!addresses.ok() && proxy.value().empty()) {
    if (support::Error ended = ctx.err(); !ended.ok()) {
      return {"platform", CheckResult::Fail, host + ": " + ended.message()};
    }
    return {"platform", CheckResult::Fail, "cannot resolve " + addresses.error().message()};
  }
  std::string reached =
      host + (addresses.ok() ? " (" + support::Joined(addresses.value()) + ")" : " (not resolved here)");
  std::string route = proxy.value().empty() ? "direct" : "through the proxy " + proxy.value();

  https::Transport transport({}, debug);
  support::Result<https::TlsSession> session = transport.Handshake(ctx, url.value());
  if (!session.ok()) {
    const support::Error& err = session.error();
    const auto* failure = err.as<https::HandshakeError>();
    return {"platform", CheckResult::Fail,
            reached + ", " + route + ": " + (failure != nullptr ? stageFailure(*failure, err) : err.message())};
  }
  if (proxy.value().empty()) route = "direct to " + session.value().peerAddress;
  return {"platform", CheckResult::Ok,
          reached + ", " + route + ", " + sessionText(session.value()) + ", " + validFor(session.value())};
}

WhmCertificateVerdict checkWhmCertificate(const support::Context& ctx, const std::optional<std::string>& hostname,
                                          int port, const logging::DebugLine& debug) {
  const char* name = "whm-certificate";
  if (!hostname) return {{name, CheckResult::Fail, "no host name to check: whmapi1 gave none"}, {}};
  std::string where = *hostname + ":" + std::to_string(port);
  // A TLS client looks an internationalised name up, and compares it with
  // the certificate's names, by its A-labels.
  support::Result<std::string> aLabels = https::ALabels(*hostname);
  if (!aLabels.ok()) return {{name, CheckResult::Fail, where + ": " + aLabels.error().message()}, {}};
  support::Result<url::Url> url = url::Url::parse("https://" + aLabels.value() + ":" + std::to_string(port) + "/");
  if (!url.ok()) return {{name, CheckResult::Fail, where + ": " + url.error().message()}, {}};

  // Straight from this server: a proxy meant for the way out would judge
  // its own view of the host, not WHM's certificate.
  https::Transport transport({}, debug);
  support::Result<https::TlsSession> session = transport.Handshake(ctx, url.value(), https::HandshakeRoute::kDirect);
  if (session.ok()) return {chainVerdict(where + ", " + session.value().protocol, session.value()), {}};

  const support::Error& err = session.error();
  const auto* failure = err.as<https::HandshakeError>();
  // A run out of time has not shown that WHM is out of reach.
  if (failure == nullptr || !ctx.err().ok()) return {{name, CheckResult::Fail, where + ": " + err.message()}, {}};
  switch (failure->stage()) {
    case https::HandshakeStage::kResolve:
    case https::HandshakeStage::kConnect:
      return {{name, CheckResult::Warn,
               where + " cannot be reached from this server (" + err.message() +
                   "); the platform connects from outside"},
              {}};
    case https::HandshakeStage::kTls:
      return {{name, CheckResult::Fail, where + ": " + stageFailure(*failure, err)}, {}};
    case https::HandshakeStage::kVerify:
      break;
  }
  return {{name, CheckResult::Fail, where + ", certificate would be refused: " + refusalWay(*failure, err)},
          failure->verifyCode()};
}

void printRefusalHelp(support::Writer w, long verifyCode) {
  const Refusal* refusal = refusalFor(verifyCode);
  if (refusal != nullptr && !refusal->problem.empty()) {
    printAddressProblemHelp(w, refusal->problem);
  } else if (verifyCode == X509_V_ERR_CERT_NOT_YET_VALID) {
    w.Write("Check this server's clock, or install a certificate that is valid now. See " + sslCertificateGuideUrl() +
            "\n");
  }
  w.Write(
      "connect-server --allow-unsecure-connection lets the platform connect to this server all the same; "
      "this is not recommended.\n");
}

}  // namespace commands
