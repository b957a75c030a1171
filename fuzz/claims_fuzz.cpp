// The platform's answer to the challenge request, decoded the way the client
// decodes it (first JSON value, "data" read into the claims, the callback
// address parsed), then the key delivery's rewrite of the callback query.
//
// Besides "no crash", checks that no run of the challenge long enough to
// tell appears in a decoding error, and that the challenge does not appear
// in the display form of the rewritten callback address.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.hpp"
#include "tavrell/apiclient/request.hpp"
#include "tavrell/apiclient/servers.hpp"
#include "url/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(fuzz::bytes(data, size));
  std::string challenge = fuzz::rawMemberString(body, "challenge");

  apiclient::Response response{200, secret::WipedString(body), "POST",
                               "https://platform.test/api/v1/si/servers/challenge"};
  apiclient::ApiResponse<apiclient::ApiKeyAcquisitionClaims> answer;
  support::Error err = apiclient::decode(response, answer.reader());
  if (!err.ok()) {
    fuzz::check(!fuzz::quotesPartOf(err.message(), body, challenge), "challenge quoted in a decoding error");
    return 0;
  }

  const apiclient::ApiKeyAcquisitionClaims& claims = answer.Data;
  url::Url callback = claims.CallbackURL;
  url::Query query = url::parseQuery(callback.rawQuery.view());
  query["code"].push_back(claims.Challenge.Reveal());
  callback.rawQuery = secret::WipedString(url::encodeQuery(query));
  callback.forceQuery = false;
  (void)callback.text();
  std::string shown = callback.display();
  // The decoded challenge, as the query carries it, must be hidden.
  std::string sent = url::queryEscape(claims.Challenge.Reveal());
  // Nine bytes at least: a shorter text may be part of the redaction itself
  // ("REDACTED"), and no nine bytes of the encoded challenge can be.
  if (fuzz::traceable(body, challenge) && sent.size() >= 9 && callback.rawQuery.view().find(sent) != std::string_view::npos) {
    std::string rest = shown;
    // Only the query can hold it: nothing else came from the challenge.
    size_t q = rest.find('?');
    rest = q == std::string::npos ? std::string() : rest.substr(q);
    size_t hash = rest.find('#');
    if (hash != std::string::npos) rest.resize(hash);
    url::Query others = url::parseQuery(claims.CallbackURL.rawQuery.view());
    if (url::encodeQuery(others).find(sent) == std::string::npos) {
      fuzz::check(rest.find(sent) == std::string::npos, "challenge shown in the callback's display form");
    }
  }
  return 0;
}
