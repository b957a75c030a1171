#include "commands/connect.hpp"

#include <cstdio>
#include <vector>

#include "commands/validation_errors.hpp"
#include "cpanel/cli/cli.hpp"
#include "support/url.hpp"
#include "tavrell/apiclient/api.hpp"
#include "tavrell/apiclient/servers.hpp"

namespace commands {
namespace {

// The token's name on the server and the key's name on the platform.
constexpr const char* kTokenName = "Tavrell";
constexpr const char* kWhmPort = "2087";
constexpr const char* kWhmUser = "root";
constexpr const char* kProduct = "cpanel";

std::string serverAddress(const std::string& hostname) {
  support::Url address;
  address.scheme = "https";
  address.hasAuthority = true;
  address.host = hostname + ":" + kWhmPort;
  return address.text();
}

// Delivery failed: take the token back, and say so when that fails too.
support::Error revokeAfterFailedDelivery(const support::Context& ctx, const support::Error& deliveryErr) {
  std::string text = deliveryErr.message();
  support::Error revokeErr = cli::RevokeApiToken(ctx, kTokenName);
  if (!revokeErr.ok()) text += "\n" + revokeErr.message();
  return support::Error::New(std::move(text));
}

}  // namespace

support::Error ConnectServer(const support::Context& ctx, std::ostream& errWriter, const secret::String& apiKey,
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

  const std::vector<std::string> noScope;
  support::Result<cli::ApiToken> token =
      cli::CreateApiToken(ctx, kTokenName, claims.value().Scope ? *claims.value().Scope : noScope);
  if (!token.ok()) return token.error();

  secret::String secretApiKey(std::string(kWhmUser) + ":" + token.value().Token.Reveal());
  support::Error deliveryErr = apiClient->SendApiKey(ctx, claims.value(), secretApiKey, kTokenName);
  if (!deliveryErr.ok()) return revokeAfterFailedDelivery(ctx, deliveryErr);

  std::string line = "Server '" + hostname.value() + "' successfully added to the tavrell.\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return support::Error();
}

}  // namespace commands
