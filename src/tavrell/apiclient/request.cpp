#include "tavrell/apiclient/request.hpp"

#include "secret/string.hpp"
#include "support/format.hpp"
#include "tavrell/apiclient/api.hpp"
#include "tavrell/apiclient/errors.hpp"
#include "tavrell/apiclient/transport.hpp"

namespace apiclient {

namespace {

// "content-type" -> "Content-Type".
std::string canonicalHeaderName(const std::string& name) {
  std::string out = name;
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

}  // namespace

std::optional<std::string> encodeRequestBody(const Json* body) {
  if (body == nullptr) return std::nullopt;
  return writeJson(*body);
}

std::string renderBodyForLog(const Json* body) {
  if (body == nullptr) return "no body";
  Json shown = *body;
  if (shown.is_object() && shown.contains("api_key")) shown["api_key"] = std::string(secret::kRedacted);
  return writeJson(shown);
}

support::Error decode(const Response& res, const JsonReader& v) {
  std::string context = "decode " + res.Method + " " + res.DisplayURL + " response: ";
  if (res.BodyCut) {
    return support::Error::New(context + "its JSON value is longer than " + std::to_string(kMaxKeptBody >> 20) +
                               " MiB");
  }
  support::Error err = support::json::ReadFirst(res.Body, v);
  if (err.ok()) return err;
  return support::Error::Wrap(context, err);
}

support::Error httpErrorFromResponse(const Response& res, const std::string& method, const std::string& path) {
  return MakeHTTPError(res.Body, res.StatusCode, method, path, res.BodyCut);
}

std::string methodTitle(const std::string& method) {
  std::string out;
  for (char c : method) out += out.empty() ? c : (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  return out;
}

std::string Client::endpoint(const std::string& path) const {
  support::Url ref;
  ref.path = path;
  support::Url url = baseURL.resolve(ref);
  url.rawQuery.clear();
  url.forceQuery = false;
  url.fragment.clear();
  url.rawFragment.clear();
  return url.text();
}

support::Error Client::post(const support::Context& ctx, const std::string& path, const Json* body,
                            const JsonReader* res, const Redactor& shown) {
  BodyUse successBody = res != nullptr ? BodyUse::kFirstJsonValue : BodyUse::kNone;
  support::Result<Response> response = request(ctx, "POST", path, body, successBody, shown);
  if (!response.ok()) return shown.apply(response.error());
  if (res == nullptr) return {};
  return shown.apply(decode(response.value(), *res));
}

support::Result<Response> Client::request(const support::Context& ctx, const std::string& method,
                                          const std::string& path, const Json* body, BodyUse successBody,
                                          const Redactor& shown) {
  support::Result<support::Url> url = support::Url::parse(path);
  std::string display = url.ok() ? url.value().display() : "(unparsable URL)";
  std::string line = "Sending " + method + " request to " + display + " with " + renderBodyForLog(body);
  logger->Debugf("%s", shown.apply(line).c_str());

  HttpRequest req;
  req.body = encodeRequestBody(body);
  if (!url.ok()) return url.error();
  req.method = method;
  req.url = url.value();
  req.successBody = successBody;
  for (const auto& [name, values] : headers) {
    for (const std::string& value : values) req.headers.emplace_back(canonicalHeaderName(name), value);
  }

  support::Result<HttpResponse> sent = httpClient->RoundTrip(ctx, req);
  if (!sent.ok()) return support::Error::Wrap(methodTitle(method) + " " + support::Quote(display) + ": ", sent.error());
  Response response{sent.value().status, std::move(sent.value().body), method, display, sent.value().bodyCut};
  if (response.StatusCode >= 200 && response.StatusCode <= 299) return response;
  return httpErrorFromResponse(response, method, display);
}

}  // namespace apiclient
