/*
 * Builds the platform client and the options that configure it. The constructor sets working
 * defaults, NewClient applies the options in the order given, and only then is the transport made.
 */
#include "tavrell/apiclient/api.hpp"

#include <utility>

#include "https/transport.hpp"

#ifndef TAVRELL_DEFAULT_API_HOST
#define TAVRELL_DEFAULT_API_HOST "api.tavrell.com"
#endif

namespace apiclient {

std::string DefaultBaseUrl() { return std::string("https://") + TAVRELL_DEFAULT_API_HOST + "/api/v1/"; }

namespace {

secret::WipedString bearer(const secret::String& apiKey) {
  secret::WipedString value("Bearer ");
  value.append(apiKey.Reveal());
  return value;
}

}  // namespace

// The logger points at the client's own member until an option replaces it, so it is valid while
// options run.
Client::Client(const secret::String& apiKey)
    : headers{
          {"Accept", {secret::WipedString("application/json")}},
          {"Content-Type", {secret::WipedString("application/json")}},
          {"Authorization", {bearer(apiKey)}},
      },
      logger(&nullLogger) {
  support::Result<url::Url> base = url::Url::parse(DefaultBaseUrl());
  if (base.ok()) baseURL = base.value();
  // Registered before any option runs, so that WithBaseUrl can redact the key from its error text.
  secrets.add(apiKey);
}

// Defined here, where https::Transport is a complete type, as the unique_ptr member needs to
// destroy it.
Client::~Client() = default;

std::unique_ptr<Client> NewClient(const secret::String& apiKey, std::vector<ClientOption> opts) {
  // The constructor is private and NewClient is a friend, which std::make_unique is not.
  std::unique_ptr<Client> client(new Client(apiKey));
  for (const ClientOption& opt : opts) {
    if (opt) opt(*client);
  }
  // Made once the options are known: its trace is one of them.
  client->httpClient = std::make_unique<https::Transport>(https::TransportLimits{}, client->transportTrace);
  return client;
}

support::Result<url::Url> ParseBaseUrl(const std::string& text) {
  if (text.empty()) return url::Url::parse(DefaultBaseUrl());
  // The error names the text as given.
  if (support::Result<url::Url> given = url::Url::parse(text); !given.ok()) return given;
  // Resolution keeps the base path only up to its last "/".
  return url::Url::parse(text.back() == '/' ? text : text + "/");
}

// A parse failure goes to the logger set so far, so WithLogger must come earlier in the list to
// receive it.
ClientOption WithBaseUrl(std::string baseUrl) {
  return [baseUrl = std::move(baseUrl)](Client& c) {
    if (baseUrl.empty()) return;
    support::Result<url::Url> parsed = ParseBaseUrl(baseUrl);
    if (!parsed.ok()) {
      c.logger->Errorf("failed to parse base API url: %s", c.secrets.apply(parsed.error().message()).c_str());
      return;
    }
    c.baseURL = parsed.value();
  };
}

ClientOption WithLogger(Logger& logger) {
  return [&logger](Client& c) { c.logger = &logger; };
}

ClientOption WithTransportTrace(logging::DebugLine trace) {
  return [trace = std::move(trace)](Client& c) { c.transportTrace = trace; };
}

}  // namespace apiclient
