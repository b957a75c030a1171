#include "commands/connect.hpp"

#include <chrono>
#include <vector>

#include "commands/validation_errors.hpp"
#include "cpanel/cli/cli.hpp"
#include "support/interrupt_window.hpp"
#include "tavrell/apiclient/api.hpp"
#include "tavrell/apiclient/servers.hpp"
#include "url/url.hpp"

namespace commands {
namespace {

// The token's name on the server and the key's name on the platform.
constexpr const char* kTokenName = "Tavrell";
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
                                const apiclient::ApiKeyAcquisitionClaims& claims, apiclient::Logger& logger) {
  support::InterruptWindow window(ctx, kRevokeAfterInterruptLimit);
  const std::vector<std::string> noScope;
  support::Result<cli::ApiToken> token =
      cli::CreateApiToken(ctx, kTokenName, claims.Scope ? *claims.Scope : noScope, window.context());
  // No token: an interrupt meanwhile takes effect as the window closes.
  if (!token.ok()) return token.error();
  if (window.signal() != 0) revokeAndEndByInterrupt(window, logger);

  support::Error deliveryErr = deliver(window.context(), apiClient, claims, token.value());
  if (deliveryErr.ok()) return deliveryErr;
  if (window.signal() != 0) revokeAndEndByInterrupt(window, logger);

  support::Error revokeErr = cli::RevokeApiToken(window.finishing(), kTokenName, window.context());
  if (window.signal() != 0) endByInterrupt(window, revokeErr, logger);
  // Text only: the new error wraps neither of the two.
  return support::Error::New(joinErrors(deliveryErr, revokeErr));
}

}  // namespace

support::Error ConnectServer(const support::Context& ctx, support::Writer errWriter, const secret::String& apiKey,
                             bool allowUnsecure, const std::string& baseUrl, const std::string& serverGuid,
                             apiclient::Logger& logger) {
  std::unique_ptr<apiclient::Client> apiClient =
      apiclient::NewClient(apiKey, {apiclient::WithBaseUrl(baseUrl), apiclient::WithLogger(logger)});

  support::Result<std::string> hostname = cli::GetHostname(ctx);
  if (!hostname.ok()) return hostname.error();

  apiclient::ApiKeyAcquisitionClaimsRequest request;
  request.Address = serverAddress(hostname.value());
  request.AllowUnsecureConnection = allowUnsecure;
  request.Product = kProduct;
  support::Result<apiclient::ApiKeyAcquisitionClaims> claims =
      apiClient->RequestApiKeyAcquisitionClaims(ctx, request, serverGuid);
  if (!claims.ok()) {
    printValidationErrorsHelp(errWriter, claims.error());
    return claims.error();
  }

  if (support::Error err = createAndDeliver(ctx, *apiClient, claims.value(), logger); !err.ok()) return err;

  support::kStandardOutput.Write("Server '" + hostname.value() + "' successfully added to the tavrell.\n");
  return support::Error();
}

}  // namespace commands
