#include "commands/connect.hpp"

#include <chrono>
#include <vector>

#include "commands/server_lock.hpp"
#include "commands/tokens.hpp"
#include "commands/validation_errors.hpp"
#include "cpanel/cli/cli.hpp"
#include "support/interrupt_window.hpp"
#include "tavrell/apiclient/api.hpp"
#include "tavrell/apiclient/servers.hpp"
#include "url/url.hpp"

namespace commands {
namespace {

constexpr const char* kWhmPort = "2087";
constexpr const char* kWhmUser = "root";
constexpr const char* kProduct = "cpanel";

std::string serverAddress(const std::string& hostname) {
  url::Url address;
  address.scheme = "https";
  address.hasAuthority = true;
  address.host = hostname + ":" + kWhmPort;
  return address.text();
}

// After an interrupt the token is taken back within this time, by a
// revocation the interrupt starts or by one already under way; a whmapi1
// that takes longer is killed, and the process ends all the same.
constexpr auto kRevokeAfterInterruptLimit = std::chrono::seconds(5);

std::string joinErrors(const support::Error& first, const support::Error& second) {
  std::string text = first.message();
  if (!second.ok()) text += "\n" + second.message();
  return text;
}

// Ends the process by the signal that arrived, once the token is taken back.
// A failed revocation gets one error line, since no fatal line follows.
[[noreturn]] void endByInterrupt(support::InterruptWindow& window, const support::Error& revokeErr,
                                 apiclient::Logger& logger) {
  if (!revokeErr.ok()) logger.Errorf("%s", revokeErr.message().c_str());
  window.endBySignal();
}

[[noreturn]] void revokeAndEndByInterrupt(support::InterruptWindow& window, apiclient::Logger& logger) {
  support::Error revokeErr =
      cli::RevokeApiToken(support::Context::WithTimeout(kRevokeAfterInterruptLimit), kTokenName, window.context());
  endByInterrupt(window, revokeErr, logger);
}

// The delivery of "root:<token>". An exception on the way counts as its
// failure, so that the token is taken back all the same.
support::Error deliver(const support::Context& ctx, apiclient::Client& apiClient,
                       const apiclient::ApiKeyAcquisitionClaims& claims, const cli::ApiToken& token) {
  try {
    secret::WipedString key(kWhmUser);
    key.push_back(':');
    key.append(token.Token.Reveal());
    secret::String secretApiKey(std::move(key));
    return apiClient.SendApiKey(ctx, claims, secretApiKey, kTokenName);
  } catch (...) {
    return support::Error::FromCurrentException();
  }
}

bool deadlinePassed(const support::Context& ctx) { return ctx.err().is(support::ContextDeadlineExceeded()); }

// The status and problems of a refusal, for the JSON result. A challenge
// refused only because the server is known already (every problem is
// newServer on the address) is a connection that exists.
void noteRefusal(const support::Error& err, Report& report) {
  const apiclient::HTTPError* httpErr = err.find<apiclient::HTTPError>();
  if (httpErr == nullptr) return;
  report.httpStatus = httpErr->StatusCode;
  report.problems.clear();
  bool onlyNewServer = true;
  for (const ValidationError& e : parseValidationErrors(*httpErr)) {
    report.problems.push_back(Problem{e.Path, e.Type, e.Message});
    onlyNewServer = onlyNewServer && e.Path == "address" && e.Type == "newServer";
  }
  report.alreadyConnected = report.step == "challenge" && !report.problems.empty() && onlyNewServer;
}

// A creation that failed because the name is taken says so, with what to
// do; asked only after a failure, so that a run that works makes two
// whmapi1 runs.
void explainTakenName(const support::Context& ctx, support::Writer errWriter) {
  support::Result<std::optional<cli::TokenInfo>> left = FindPlatformToken(ctx);
  if (left.ok() && left.value()) printLeftoverTokenHelp(errWriter, *left.value());
}

// The run's deadline cut the creation short: whmapi1 was killed, and nobody
// knows whether it made the token. It is revoked under the bound of an
// interrupt; a revocation that finds none is no news.
support::Error revokeAfterDeadline(const support::Error& createErr, Report& report) {
  support::Error revokeErr =
      cli::RevokeApiToken(support::Context::WithTimeout(kRevokeAfterInterruptLimit), kTokenName);
  if (revokeErr.ok()) report.token = TokenOutcome::kRevoked;
  return createErr;
}

// Creates the token and delivers it; after a failed delivery, revokes it.
//
// From the token's creation until its delivery has succeeded, an interrupt
// (any signal the window holds) does not leave a live token behind: the
// step under way finishes, or for the delivery stops, the token is revoked,
// and the process then ends by that signal. The creation itself is not cut
// short: only its outcome says whether there is a token to revoke; but once
// whmapi1 has ended, nothing it left running is waited for. A revocation
// already under way gets the same bound as one the interrupt starts.
support::Error createAndDeliver(const support::Context& ctx, apiclient::Client& apiClient,
                                const apiclient::ApiKeyAcquisitionClaims& claims, apiclient::Logger& logger,
                                support::Writer errWriter, Report& report) {
  support::InterruptWindow window(ctx, kRevokeAfterInterruptLimit);
  const std::vector<std::string> noScope;
  report.step = "token";
  support::Result<cli::ApiToken> token =
      cli::CreateApiToken(ctx, kTokenName, claims.Scope ? *claims.Scope : noScope, window.context());
  // No token: an interrupt meanwhile takes effect as the window closes.
  if (!token.ok()) {
    if (deadlinePassed(ctx)) return revokeAfterDeadline(token.error(), report);
    explainTakenName(ctx, errWriter);
    return token.error();
  }
  report.token = TokenOutcome::kDelivered;
  if (window.signal() != 0) revokeAndEndByInterrupt(window, logger);

  report.step = "delivery";
  support::Error deliveryErr = deliver(window.context(), apiClient, claims, token.value());
  if (deliveryErr.ok()) return deliveryErr;
  noteRefusal(deliveryErr, report);
  if (window.signal() != 0) revokeAndEndByInterrupt(window, logger);

  // After the run's deadline the window's contexts have ended with it: the
  // token is taken back under the same bound as after an interrupt.
  support::Error revokeErr =
      deadlinePassed(ctx) ? cli::RevokeApiToken(support::Context::WithTimeout(kRevokeAfterInterruptLimit), kTokenName)
                          : cli::RevokeApiToken(window.finishing(), kTokenName, window.context());
  report.token = revokeErr.ok() ? TokenOutcome::kRevoked : TokenOutcome::kLeft;
  if (window.signal() != 0) endByInterrupt(window, revokeErr, logger);
  // Text only: the new error wraps neither of the two.
  return support::Error::New(joinErrors(deliveryErr, revokeErr));
}

}  // namespace

support::Error ConnectServer(const support::Context& ctx, support::Writer errWriter, const secret::String& apiKey,
                             bool allowUnsecure, const std::string& baseUrl, const std::string& serverGuid,
                             apiclient::Logger& logger) {
  Report report("connect-server");
  return ConnectServer(ctx, errWriter, apiKey, allowUnsecure, baseUrl, serverGuid, logger, report);
}

support::Error ConnectServer(const support::Context& ctx, support::Writer errWriter, const secret::String& apiKey,
                             bool allowUnsecure, const std::string& baseUrl, const std::string& serverGuid,
                             apiclient::Logger& logger, Report& report) {
  report.step = "lock";
  support::Result<ServerLock> lock = ServerLock::Take(ctx);
  if (!lock.ok()) return lock.error();
  std::unique_ptr<apiclient::Client> apiClient =
      apiclient::NewClient(apiKey, {apiclient::WithBaseUrl(baseUrl), apiclient::WithLogger(logger)});

  report.step = "hostname";
  support::Result<std::string> hostname = cli::GetHostname(ctx);
  if (!hostname.ok()) return hostname.error();
  report.host = hostname.value();

  apiclient::ApiKeyAcquisitionClaimsRequest request;
  request.Address = serverAddress(hostname.value());
  request.AllowUnsecureConnection = allowUnsecure;
  request.Product = kProduct;
  report.step = "challenge";
  support::Result<apiclient::ApiKeyAcquisitionClaims> claims =
      apiClient->RequestApiKeyAcquisitionClaims(ctx, request, serverGuid);
  if (!claims.ok()) {
    noteRefusal(claims.error(), report);
    printValidationErrorsHelp(errWriter, claims.error());
    return claims.error();
  }

  support::Error err = createAndDeliver(ctx, *apiClient, claims.value(), logger, errWriter, report);
  // A token that is still there changed the server (and, delivered, the
  // platform); one taken back left both as they were.
  report.changed = report.token == TokenOutcome::kDelivered || report.token == TokenOutcome::kLeft;
  if (!err.ok()) return err;

  report.out.Write("Server '" + hostname.value() + "' successfully added to the tavrell.\n");
  return support::Error();
}

}  // namespace commands
