// src/tavrell/apiclient/ owns the platform client only: the client and its
// requests (api, request), HTTPError (errors), the Logger interface, the
// challenge and the delivery (servers), and the redaction of platform texts.
// It uses https/ as any other caller would (with logging/'s DebugLine, the
// transport's sink), and url/, json/, secret/, support/.
//
// The Tavrell platform API client: JSON over HTTPS with bearer
// authentication.
//
// Made only by NewClient and handled by reference; once the options have
// run it only reads its settings. Each call sends one POST under a time
// limit of 60 seconds covering everything (connection, TLS, redirects, the
// body), which the caller's context may shorten or cancel; a status outside
// 200..299 comes back as HTTPError, unwrapped. No text the client shows
// holds a secret: "code" values of a URL and every secret of the call
// (redaction.hpp) read "*** REDACTED ***".
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "logging/debug_line.hpp"
#include "secret/string.hpp"
#include "secret/wiped_string.hpp"
#include "support/context.hpp"
#include "support/error.hpp"
#include "tavrell/apiclient/json.hpp"
#include "tavrell/apiclient/logger.hpp"
#include "tavrell/apiclient/redaction.hpp"
#include "tavrell/apiclient/request.hpp"
#include "tavrell/apiclient/servers.hpp"
#include "url/url.hpp"

namespace https {
class Transport;
}  // namespace https

namespace apiclient {

class Client;
using ClientOption = std::function<void(Client&)>;

// "https://" + the platform's API host + "/api/v1/".
std::string DefaultBaseUrl();

// The base address `text` names, as the client uses it: "" is
// DefaultBaseUrl(), a missing final "/" is added. A text that does not parse
// is refused with the parse error; the front end refuses it before anything
// runs, so that a mistyped address never falls back to the default one.
support::Result<url::Url> ParseBaseUrl(const std::string& text);

// Never fails. The key is revealed once, into the Authorization header.
std::unique_ptr<Client> NewClient(const secret::String& apiKey, std::vector<ClientOption> opts = {});

// Replaces the base address; "" keeps it, a missing final "/" is added. A
// text that does not parse is reported as "failed to parse base API url: ..."
// through the logger in place when the option runs; the base stays.
ClientOption WithBaseUrl(std::string baseUrl);
// The logger is not owned; the caller keeps it alive as long as the client.
ClientOption WithLogger(Logger& logger);
// Where the transport's own debug lines go (the trusted authorities, one
// line per request with the client's secrets redacted), apart from the
// logger's: without it the transport writes none.
ClientOption WithTransportTrace(logging::DebugLine trace);

class Client {
 public:
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Asks the platform for a challenge for the server at r.Address. On
  // failure (HTTPError for a refusal, a transport failure, or a decoding
  // failure) the claims are empty. The answer is read only as far as its
  // first JSON value goes.
  support::Result<ApiKeyAcquisitionClaims> RequestApiKeyAcquisitionClaims(const support::Context& ctx,
                                                                          const ApiKeyAcquisitionClaimsRequest& r,
                                                                          const std::string& serverGuid);
  // Delivers apiKey under apiKeyName to r.CallbackURL with r.Challenge added
  // as one more "code" query value. Any 2xx answer is a success as soon as
  // its head is complete; its body is not read.
  support::Error SendApiKey(const support::Context& ctx, const ApiKeyAcquisitionClaims& r,
                            const secret::String& apiKey, const std::string& apiKeyName);

 private:
  friend std::unique_ptr<Client> NewClient(const secret::String&, std::vector<ClientOption>);
  friend ClientOption WithBaseUrl(std::string);
  friend ClientOption WithLogger(Logger&);
  friend ClientOption WithTransportTrace(logging::DebugLine);
  explicit Client(const secret::String& apiKey);

  // The steps the calls above are built on (request.cpp).

  // `path` resolved against the base address; no query, no fragment.
  std::string endpoint(const std::string& path) const;
  // POSTs `body` (nullptr: none) as JSON to the absolute URL `path` (in
  // wiped memory: the delivery's query carries the challenge) and, when
  // `res` is given, decodes the answer into it; without `res` any 2xx answer
  // succeeds whatever it holds. Every failure comes back with the secrets
  // of `shown` redacted.
  support::Error post(const support::Context& ctx, const secret::WipedString& path, const Json* body,
                      const JsonReader* res, const Redactor& shown);
  // Sends one request; a 2xx answer comes back with its body read as far as
  // `successBody` asks, any other status as HTTPError, a failure to send as
  // `Post "<display URL>": <cause>`.
  support::Result<Response> request(const support::Context& ctx, const std::string& method,
                                    const secret::WipedString& path, const Json* body, https::BodyUse successBody,
                                    const Redactor& shown);

  std::unique_ptr<https::Transport> httpClient;
  logging::DebugLine transportTrace;  // the transport's debug lines (WithTransportTrace)
  url::Url baseURL;
  // The Authorization value holds the API key: the values live in wiped
  // memory.
  std::map<std::string, std::vector<secret::WipedString>> headers;
  NullLogger nullLogger;
  Logger* logger;
  Redactor secrets;  // the API key, in every form it may come back in
};

}  // namespace apiclient
