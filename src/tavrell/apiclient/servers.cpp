#include "tavrell/apiclient/servers.hpp"

#include "support/format.hpp"
#include "tavrell/apiclient/api.hpp"
#include "tavrell/apiclient/redaction.hpp"

namespace apiclient {
namespace {

// An array of strings; null empties it (no list at all).
support::Error readStringList(const support::json::Node& value, std::optional<std::vector<std::string>>& out) {
  if (value.isNull()) {
    out.reset();
    return {};
  }
  std::vector<std::string> list;
  support::Error err = value.readArray([&list](const support::json::Node& item) {
    std::string text;
    if (support::Error err = item.readString(text); !err.ok()) return err;
    list.push_back(std::move(text));
    return support::Error();
  });
  if (!err.ok()) return err;
  out = std::move(list);
  return {};
}

}  // namespace

Json toJson(const ApiKeyAcquisitionClaimsRequest& r) {
  Json out = Json::object();
  out["address"] = r.Address;
  out["allowUnsecureConnection"] = r.AllowUnsecureConnection;
  out["product"] = r.Product;
  return out;
}

support::Error ApiKeyAcquisitionClaims::UnmarshalJSON(const support::json::Node& data) {
  std::string callback;
  std::string challenge;
  std::optional<std::vector<std::string>> scope = Scope;
  support::Error err = data.readObject({
      {"callback_url", support::json::TextInto(callback)},
      {"challenge", support::json::TextInto(challenge)},
      {"scope", [&scope](const support::json::Node& v) { return readStringList(v, scope); }},
  });
  if (!err.ok()) return err;
  support::Result<support::Url> url = support::Url::parse(callback);
  if (!url.ok()) {
    // The callback text is the platform's, and may hold the challenge.
    Redactor shown;
    shown.add(secret::String(challenge));
    return support::Error::Wrap("parse callback url " + shown.apply(callback) + ": ", shown.apply(url.error()));
  }
  CallbackURL = url.value();
  Challenge = secret::String(std::move(challenge));
  Scope = std::move(scope);
  return {};
}

support::Result<ApiKeyAcquisitionClaims> Client::RequestApiKeyAcquisitionClaims(
    const support::Context& ctx, const ApiKeyAcquisitionClaimsRequest& r, const std::string& serverGuid) {
  std::string path = "si/servers/challenge";
  // Not escaped here: resolution escapes the GUID and treats a "/" in it as
  // a separator.
  if (!serverGuid.empty()) path += "/" + serverGuid;
  Json body = toJson(r);
  ApiResponse<ApiKeyAcquisitionClaims> answer;
  JsonReader reader = answer.reader();
  if (support::Error err = post(ctx, endpoint(path), &body, &reader, secrets); !err.ok()) return err;
  return std::move(answer.Data);
}

support::Error Client::SendApiKey(const support::Context& ctx, const ApiKeyAcquisitionClaims& r,
                                  const secret::String& apiKey, const std::string& apiKeyName) {
  support::Url callback = r.CallbackURL;
  support::Query query = support::parseQuery(callback.rawQuery);
  query["code"].push_back(r.Challenge.Reveal());
  callback.rawQuery = support::encodeQuery(query);
  callback.forceQuery = false;

  Json scope = r.Scope ? Json(*r.Scope) : Json(nullptr);
  Json body = tableJson({
      {"api_key", apiKey.Reveal()},
      {"api_key_id", apiKeyName},
      {"scope", scope},
  });
  // A platform that echoes the request would show these back.
  Redactor shown = secrets;
  shown.add(r.Challenge);
  shown.add(apiKey);
  if (size_t colon = apiKey.Reveal().find(':'); colon != std::string::npos) {
    shown.add(secret::String(apiKey.Reveal().substr(colon + 1)));  // the password part: the WHM token
  }
  return post(ctx, callback.text(), &body, nullptr, shown);
}

}  // namespace apiclient
