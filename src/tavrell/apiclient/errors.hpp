// HTTPError: the platform answered with a status outside 200..299.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace apiclient {

class Redactor;

class HTTPError : public support::ErrorPayload {
 public:
  HTTPError(std::string message, int statusCode, std::string method, std::string path, bool messageCut = false,
            std::shared_ptr<const Redactor> secrets = nullptr)
      : Message(std::move(message)),
        StatusCode(statusCode),
        Method(std::move(method)),
        Path(std::move(path)),
        MessageCut(messageCut),
        Secrets(std::move(secrets)) {}

  // "Tavrell API request failed: [<Method> <Path>] => <StatusCode>", then
  // ": <Message>" when the body is not empty, then a note when the body
  // went on past what was read.
  std::string text() const override;

  std::string Message;  // the body as received, up to kMaxKeptBody bytes, secrets redacted
  int StatusCode;
  std::string Method;
  std::string Path;  // display form of the request URL: "code" values and secrets redacted
  bool MessageCut;   // the body was longer than Message; the rest was not read
  // The secrets of the call, for what is decoded from the fields: none
  // when nothing needs hiding.
  std::shared_ptr<const Redactor> Secrets;

  // `decoded`, a text decoded from these fields (the guidance reads the body
  // as JSON), with the secrets of the call redacted once more: an encoding
  // of one that the fields still held comes out of the decoding as the
  // secret itself.
  std::string Redacted(std::string_view decoded) const;
};

inline support::Error MakeHTTPError(std::string message, int statusCode, std::string method, std::string path,
                                   bool messageCut = false, std::shared_ptr<const Redactor> secrets = nullptr) {
  return support::Error::Make<HTTPError>(std::move(message), statusCode, std::move(method), std::move(path),
                                         messageCut, std::move(secrets));
}

}  // namespace apiclient
