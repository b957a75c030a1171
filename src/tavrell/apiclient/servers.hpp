// The two platform calls of the connection handshake: the records they send
// and receive. The calls themselves are members of Client (api.hpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "secret/string.hpp"
#include "support/error.hpp"
#include "tavrell/apiclient/json.hpp"
#include "url/url.hpp"

namespace apiclient {

// The body of the challenge request.
struct ApiKeyAcquisitionClaimsRequest {
  std::string Address;                   // "address": the server's WHM address
  bool AllowUnsecureConnection = false;  // "allowUnsecureConnection"
  std::string Product;                   // "product": the kind of server, "cpanel"
};
// {"address":...,"allowUnsecureConnection":...,"product":...}, in that order.
Json toJson(const ApiKeyAcquisitionClaimsRequest& r);

// What the platform grants: where to deliver the key, the challenge that
// proves the delivery, and the WHM rights the key must carry. The empty
// claims have an empty URL, an empty challenge and no scope.
struct ApiKeyAcquisitionClaims {
  url::Url CallbackURL;                       // "callback_url"
  secret::String Challenge;                       // "challenge"
  std::optional<std::vector<std::string>> Scope;  // "scope"; absent is not empty

  // Reads the claims from a JSON object (or null, which reads as no
  // members). A callback text that does not parse fails with
  // "parse callback url <text>: <cause>"; on failure the claims are unchanged.
  support::Error UnmarshalJSON(const json::Node& data);
};

// The platform's answer envelope: {"data": T}.
template <typename T>
struct ApiResponse {
  T Data;

  JsonReader reader() {
    return [this](const json::Node& value) {
      return value.readObject({{"data", [this](const json::Node& data) { return Data.UnmarshalJSON(data); }}});
    };
  }
};

}  // namespace apiclient
