#include "commands/connect.hpp"

#include <vector>

#include "commands/debug_lines.hpp"
#include "commands/server_lock.hpp"
#include "commands/token_lease.hpp"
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

std::string joinErrors(const support::Error& first, const support::Error& second) {
  std::string text = first.message();
  if (!second.ok()) text += "\n" + second.message();
  return text;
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

// The status and problems of a refusal, for the JSON result. A challenge
// refused only because the server is known already (every problem is
// newServer on the address) is a connection that exists.
void noteRefusal(const support::Error& err, ConnectReport& report) {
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
void explainTakenName(const support::Context& ctx, const logging::DebugLine& debug, support::Writer errWriter) {
  support::Result<std::optional<cli::TokenInfo>> left = FindPlatformToken(ctx, debug);
  if (left.ok() && left.value()) printLeftoverTokenHelp(errWriter, *left.value());
}

// Creates the token and delivers it; a token that is not delivered is taken
// back (TokenLease). An interrupt on the way comes back as the error
// support::Interrupted, for the entry to end the run by that signal once
// the result is written.
support::Error createAndDeliver(const support::Context& ctx, apiclient::Client& apiClient,
                                const apiclient::ApiKeyAcquisitionClaims& claims, const logging::DebugLine& debug,
                                support::Writer errWriter, ConnectReport& report) {
  TokenLease lease(ctx, errWriter, debug);
  const std::vector<std::string> noScope;
  report.step = "token";
  support::Result<cli::ApiToken> token = lease.create(claims.Scope ? *claims.Scope : noScope);
  support::Error err = token.error();
  if (err.ok() && lease.signal() == 0) {
    report.step = "delivery";
    err = deliver(lease.context(), apiClient, claims, token.value());
    if (err.ok()) lease.delivered();
    noteRefusal(err, report);
  } else if (!err.ok() && ctx.err().ok() && lease.signal() == 0) {
    // Failed by itself, not cut short: the name may be taken.
    explainTakenName(ctx, debug, errWriter);
  }
  support::Error left = lease.settle();
  report.token = lease.state();
  if (int sig = lease.close(); sig != 0) return support::InterruptedBy(sig, left);
  if (err.ok() || (!token.ok() && left.ok())) return err;
  // Text only: the new error wraps neither of the two.
  return support::Error::New(joinErrors(err, left));
}

}  // namespace

support::Error ConnectServer(const support::Context& ctx, support::Writer errWriter, const secret::String& apiKey,
                             bool allowUnsecure, const std::string& baseUrl, const std::string& serverGuid,
                             apiclient::Logger& logger, ConnectReport& report) {
  report.step = "lock";
  support::Result<ServerLock> lock = ServerLock::Take(ctx);
  if (!lock.ok()) return lock.error();
  // The facilities' lines (whmapi1's runs, the transport's requests) go
  // where the client's own do, but through a sink of their own: the client
  // keeps to its own lines.
  logging::DebugLine debug = DebugLines(logger);
  std::unique_ptr<apiclient::Client> apiClient = apiclient::NewClient(
      apiKey, {apiclient::WithBaseUrl(baseUrl), apiclient::WithLogger(logger), apiclient::WithTransportTrace(debug)});

  report.step = "hostname";
  support::Result<std::string> hostname = cli::GetHostname(ctx, debug);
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

  support::Error err = createAndDeliver(ctx, *apiClient, claims.value(), debug, errWriter, report);
  // A token that is still there changed the server (and, delivered, the
  // platform); one taken back left both as they were.
  report.changed = report.token != TokenState::kNone && report.token != TokenState::kRevoked;
  if (!err.ok()) return err;

  report.out.Write("Server '" + hostname.value() + "' successfully added to the tavrell.\n");
  return support::Error();
}

}  // namespace commands
