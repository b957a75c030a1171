// The steps of one platform request: the body as JSON, the answer decoded,
// a refusal turned into HTTPError.
#pragma once

#include <optional>
#include <string>

#include "https/response_body.hpp"
#include "secret/wiped_string.hpp"
#include "support/error.hpp"
#include "tavrell/apiclient/json.hpp"

namespace apiclient {

// A 2xx answer (or, inside request(), any answer) with what identifies it in
// messages.
struct Response {
  int StatusCode = 0;
  secret::WipedString Body;  // what was read of the body (response_body.hpp), gzip undone
  std::string Method;      // of the request that was sent first
  std::string DisplayURL;  // that request's URL with "code" values redacted
  bool BodyCut = false;    // the body went on past kMaxKeptBody; the rest was not read
};

// The JSON text of `body`, or none for no body.
std::optional<secret::WipedString> encodeRequestBody(const Json* body);

// `body` as the debug line shows it: the value of an "api_key" member
// redacted (never copied), "no body" for no body.
std::string renderBodyForLog(const Json* body);

// Reads the first JSON value of the answer into `v` (what follows it is not
// looked at); failures read "decode POST <display URL> response: <cause>".
support::Error decode(const Response& res, const JsonReader& v);

// The HTTPError for a refused request: body, status, method, display URL,
// and whether the body was cut.
support::Error httpErrorFromResponse(const Response& res, const std::string& method, const std::string& path);

// "POST" -> "Post": the method as transport failures name it.
std::string methodTitle(const std::string& method);

}  // namespace apiclient
