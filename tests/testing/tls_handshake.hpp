// A TLS handshake with a test server on 127.0.0.1 by OpenSSL alone, to see
// how a client's trusted authorities judge the server's certificate.
#pragma once

#include <openssl/ssl.h>

#include <functional>
#include <string>

namespace testing_support {

// What OpenSSL's verification said (X509_V_OK or an X509_V_ERR_* code) of
// the certificate the server on 127.0.0.1:`port` shows, with the client's
// trusted authorities put into its context by `trust` and its name checked
// as 127.0.0.1. -1 when the handshake failed for another reason, which
// `why` then tells.
long HandshakeVerifyResult(int port, const std::function<void(SSL_CTX*)>& trust, std::string* why);

}  // namespace testing_support
