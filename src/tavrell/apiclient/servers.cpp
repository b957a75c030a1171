#include "tavrell/apiclient/servers.hpp"

#include "support/format.hpp"
#include "tavrell/apiclient/api.hpp"
#include "tavrell/apiclient/redaction.hpp"
#include "url/percent_encoding.hpp"

namespace apiclient {
namespace {

// An array of strings; null empties it (no list at all).
support::Error readStringList(const json::Node& value, std::optional<std::vector<std::string>>& out) {
  if (value.isNull()) {
    out.reset();
    return {};
  }
  std::vector<std::string> list;
  support::Error err = value.readArray([&list](const json::Node& item) {
    std::string text;
    if (support::Error err = item.readString(text); !err.ok()) return err;
    list.push_back(std::move(text));
    return support::Error();
  });
  if (!err.ok()) return err;
  out = std::move(list);
  return {};
}

// The callback's query `received` with the challenge as one more "code"
// value, after any already there, written as encodeQuery writes a query.
// The challenge goes straight into wiped memory; the values received are
// the platform's.
secret::WipedString deliveryQuery(std::string_view received, const secret::String& challenge) {
  url::Query before = url::parseQuery(received);
  auto split = before.upper_bound("code");
  url::Query after(split, before.end());
  before.erase(split, before.end());
  secret::WipedString out(url::encodeQuery(before));
  if (!out.empty()) out.push_back('&');
  out.append("code=");
  url::percent::AppendEscaped(challenge.Reveal(), url::percent::Component::kQueryComponent, out);
  if (!after.empty()) {
    out.push_back('&');
    out.append(url::encodeQuery(after));
  }
  return out;
}

}  // namespace

Json toJson(const ApiKeyAcquisitionClaimsRequest& r) {
  Json out = Json::object();
  out["address"] = r.Address;
  out["allowUnsecureConnection"] = r.AllowUnsecureConnection;
  out["product"] = r.Product;
  return out;
}

support::Error ApiKeyAcquisitionClaims::UnmarshalJSON(const json::Node& data) {
  std::string callback;
  secret::WipedString challenge;
  std::optional<std::vector<std::string>> scope = Scope;
  support::Error err = data.readObject({
      {"callback_url", json::TextInto(callback)},
      {"challenge", [&challenge](const json::Node& v) { return v.readString(challenge); }},
      {"scope", [&scope](const json::Node& v) { return readStringList(v, scope); }},
  });
  if (!err.ok()) return err;
  support::Result<url::Url> url = url::Url::parse(callback);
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
  if (support::Error err = post(ctx, secret::WipedString(endpoint(path)), &body, &reader, secrets); !err.ok()) {
    return err;
  }
  return std::move(answer.Data);
}

support::Error Client::SendApiKey(const support::Context& ctx, const ApiKeyAcquisitionClaims& r,
                                  const secret::String& apiKey, const std::string& apiKeyName) {
  url::Url callback = r.CallbackURL;
  callback.rawQuery = deliveryQuery(callback.rawQuery.view(), r.Challenge);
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
  std::string_view key = apiKey.Reveal();
  if (size_t colon = key.find(':'); colon != std::string_view::npos) {
    shown.add(secret::String(secret::WipedString(key.substr(colon + 1))));  // the password part: the WHM token
  }
  return post(ctx, callback.wipedText(), &body, nullptr, shown);
}

}  // namespace apiclient
