#include "tavrell/apiclient/request.hpp"

#include "https/transport.hpp"
#include "secret/string.hpp"
#include "support/format.hpp"
#include "tavrell/apiclient/api.hpp"
#include "tavrell/apiclient/errors.hpp"

namespace apiclient {

namespace {

// "content-type" -> "Content-Type". The names are constants written that way
// already; they are still put in this form because it is the one earlier
// releases sent over HTTP/1.1, and the platform's request logs and our
// stand-in's records compare header names as sent. (HTTP itself ignores the
// case, and over HTTP/2 libcurl sends them in lower case anyway.)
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

std::optional<secret::WipedString> encodeRequestBody(const Json* body) {
  if (body == nullptr) return std::nullopt;
  return writeJson(*body);
}

std::string renderBodyForLog(const Json* body) {
  if (body == nullptr) return "no body";
  if (!body->is_object()) return std::string(writeJson(*body).view());
  // Built member by member, so that the key itself is never copied.
  Json shown = Json::object();
  for (auto member = body->begin(); member != body->end(); ++member) {
    shown[member.key()] = member.key() == "api_key" ? Json(std::string(secret::kRedacted)) : member.value();
  }
  return std::string(writeJson(shown).view());
}

support::Error decode(const Response& res, const JsonReader& v) {
  std::string context = "decode " + res.Method + " " + res.DisplayURL + " response: ";
  if (res.BodyCut) {
    return support::Error::New(context + "its JSON value is longer than " + std::to_string(https::kMaxKeptBody >> 20) +
                               " MiB");
  }
  support::Error err = json::ReadFirst(res.Body.view(), v);
  if (err.ok()) return err;
  return support::Error::Wrap(context, err);
}

support::Error httpErrorFromResponse(const Response& res, const std::string& method, const std::string& path) {
  // A refusal's body is shown to the user: it leaves wiped memory here.
  return MakeHTTPError(std::string(res.Body.view()), res.StatusCode, method, path, res.BodyCut);
}

std::string methodTitle(const std::string& method) {
  std::string out;
  for (char c : method) out += out.empty() ? c : (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  return out;
}

std::string Client::endpoint(const std::string& path) const {
  url::Url ref;
  ref.path = path;
  url::Url url = baseURL.resolve(ref);
  url.rawQuery.clear();
  url.forceQuery = false;
  url.fragment.clear();
  url.rawFragment.clear();
  return url.text();
}

support::Error Client::post(const support::Context& ctx, const secret::WipedString& path, const Json* body,
                            const JsonReader* res, const Redactor& shown) {
  https::BodyUse successBody = res != nullptr ? https::BodyUse::kFirstJsonValue : https::BodyUse::kNone;
  support::Result<Response> response = request(ctx, "POST", path, body, successBody, shown);
  if (!response.ok()) return shown.apply(response.error());
  if (res == nullptr) return {};
  return shown.apply(decode(response.value(), *res));
}

support::Result<Response> Client::request(const support::Context& ctx, const std::string& method,
                                          const secret::WipedString& path, const Json* body, https::BodyUse successBody,
                                          const Redactor& shown) {
  support::Result<url::Url> url = url::Url::parse(path.view());
  std::string display = url.ok() ? url.value().display() : "(unparsable URL)";
  std::string line = "Sending " + method + " request to " + display + " with " + renderBodyForLog(body);
  logger->Debugf("%s", shown.apply(line).c_str());

  https::HttpRequest req;
  req.body = encodeRequestBody(body);
  if (!url.ok()) return url.error();
  req.method = method;
  req.url = url.value();
  req.successBody = successBody;
  req.shown = [&shown](std::string_view text) { return shown.apply(text); };
  for (const auto& [name, values] : headers) {
    for (const secret::WipedString& value : values) req.headers.emplace_back(canonicalHeaderName(name), value);
  }

  support::Result<https::HttpResponse> sent = httpClient->RoundTrip(ctx, req);
  // `Post "<URL>": <cause>` is the fatal line earlier releases wrote for a
  // transport failure, and operators' scripts and support notes match it:
  // the method stays in this form.
  if (!sent.ok()) return support::Error::Wrap(methodTitle(method) + " " + support::Quote(display) + ": ", sent.error());
  Response response{sent.value().status, std::move(sent.value().body), method, display, sent.value().bodyCut};
  if (response.StatusCode >= 200 && response.StatusCode <= 299) return response;
  return httpErrorFromResponse(response, method, display);
}

}  // namespace apiclient
