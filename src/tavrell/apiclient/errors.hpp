// HTTPError: the platform answered with a status outside 200..299.
#pragma once

#include <string>

#include "support/error.hpp"

namespace apiclient {

class HTTPError : public support::ErrorPayload {
 public:
  HTTPError(std::string message, int statusCode, std::string method, std::string path, bool messageCut = false)
      : Message(std::move(message)),
        StatusCode(statusCode),
        Method(std::move(method)),
        Path(std::move(path)),
        MessageCut(messageCut) {}

  // "Tavrell API request failed: [<Method> <Path>] => <StatusCode>", then
  // ": <Message>" when the body is not empty, then a note when the body
  // went on past what was read.
  std::string text() const override;

  std::string Message;  // the body as received, up to kMaxKeptBody bytes, secrets redacted
  int StatusCode;
  std::string Method;
  std::string Path;  // display form of the request URL: "code" values and secrets redacted
  bool MessageCut;   // the body was longer than Message; the rest was not read
};

inline support::Error MakeHTTPError(std::string message, int statusCode, std::string method, std::string path,
                                   bool messageCut = false) {
  return support::Error::Make<HTTPError>(std::move(message), statusCode, std::move(method), std::move(path),
                                         messageCut);
}

}  // namespace apiclient
