// HTTPError: the platform answered with a status outside 200..299.
#pragma once

#include <string>

#include "support/error.hpp"

namespace apiclient {

class HTTPError : public support::ErrorPayload {
 public:
  HTTPError(std::string message, int statusCode, std::string method, std::string path)
      : Message(std::move(message)), StatusCode(statusCode), Method(std::move(method)), Path(std::move(path)) {}

  // "Tavrell API request failed: [<Method> <Path>] => <StatusCode>", then
  // ": <Message>" when the body is not empty.
  std::string text() const override;

  std::string Message;  // the whole response body as received
  int StatusCode;
  std::string Method;
  std::string Path;  // display form of the request URL: "code" values redacted
};

inline support::Error MakeHTTPError(std::string message, int statusCode, std::string method, std::string path) {
  return support::Error::Make<HTTPError>(std::move(message), statusCode, std::move(method), std::move(path));
}

}  // namespace apiclient
