// The Tavrell platform API client: JSON over HTTPS with bearer
// authentication.
//
// Made only by NewClient and handled by reference; once the options have
// run it only reads its settings. Each call sends one POST under a time
// limit of 60 seconds covering everything (connection, TLS, redirects, the
// body); a status outside 200..299 comes back as HTTPError, unwrapped.
// Every text that shows a request URL shows "code" values redacted.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "secret/string.hpp"
#include "support/context.hpp"
#include "support/error.hpp"
#include "support/url.hpp"
#include "tavrell/apiclient/json.hpp"
#include "tavrell/apiclient/logger.hpp"
#include "tavrell/apiclient/request.hpp"
#include "tavrell/apiclient/servers.hpp"

namespace apiclient {

class Client;
class Transport;
using ClientOption = std::function<void(Client&)>;

// "https://" + the platform's API host + "/api/v1/".
std::string DefaultBaseUrl();

// Never fails. The key is revealed once, into the Authorization header.
std::unique_ptr<Client> NewClient(const secret::String& apiKey, std::vector<ClientOption> opts = {});

// Replaces the base address; "" keeps it, a missing final "/" is added. A
// text that does not parse is reported as "failed to parse base API url: ..."
// through the logger in place when the option runs; the base stays.
ClientOption WithBaseUrl(std::string baseUrl);
// The logger is not owned; the caller keeps it alive as long as the client.
ClientOption WithLogger(Logger& logger);
// Replaces the 60-second limit per call. For tests.
ClientOption WithTimeLimit(std::chrono::steady_clock::duration limit);

class Client {
 public:
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Asks the platform for a challenge for the server at r.Address. On
  // failure (HTTPError for a refusal, a transport failure, or a decoding
  // failure) the claims are empty.
  support::Result<ApiKeyAcquisitionClaims> RequestApiKeyAcquisitionClaims(const support::Context& ctx,
                                                                          const ApiKeyAcquisitionClaimsRequest& r,
                                                                          const std::string& serverGuid);
  // Delivers apiKey under apiKeyName to r.CallbackURL with r.Challenge added
  // as one more "code" query value. The answer's body is not read.
  support::Error SendApiKey(const support::Context& ctx, const ApiKeyAcquisitionClaims& r,
                            const secret::String& apiKey, const std::string& apiKeyName);

  // The steps the calls above are built on (request.cpp); callers outside
  // this package use the calls above.

  // `path` resolved against the base address; no query, no fragment.
  std::string endpoint(const std::string& path) const;
  // POSTs `body` (nullptr: none) as JSON to the absolute URL `path` and, when
  // `res` is given, decodes the answer into it; without `res` any 2xx answer
  // succeeds whatever it holds.
  support::Error post(const support::Context& ctx, const std::string& path, const Json* body, const JsonReader* res);
  // Sends one request; a 2xx answer comes back, any other status as
  // HTTPError, a failure to send as `Post "<display URL>": <cause>`.
  support::Result<Response> request(const support::Context& ctx, const std::string& method, const std::string& path,
                                    const Json* body);

  // Connections the client has opened so far (for tests of connection reuse).
  long connectionsOpened() const;

 private:
  friend std::unique_ptr<Client> NewClient(const secret::String&, std::vector<ClientOption>);
  friend ClientOption WithBaseUrl(std::string);
  friend ClientOption WithLogger(Logger&);
  friend ClientOption WithTimeLimit(std::chrono::steady_clock::duration);
  explicit Client(const secret::String& apiKey);

  std::unique_ptr<Transport> httpClient;
  support::Url baseURL;
  std::map<std::string, std::vector<std::string>> headers;
  NullLogger nullLogger;
  Logger* logger;
};

}  // namespace apiclient
