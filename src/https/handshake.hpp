// What a TLS handshake alone tells about a server: a connection made as a
// call would make it (the same proxy choice, trust and bounds) that ends
// once the server's certificate is verified, before any request.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/error.hpp"

namespace https {

// One certificate of a verified chain.
struct ChainCertificate {
  std::string name;  // its subject's common name, or the whole subject when it has none
  std::chrono::system_clock::time_point notAfter;
};

// A completed handshake, its certificate verified against the trusted
// authorities and for the URL's host.
struct TlsSession {
  std::string peerAddress;  // the address connected to: the server's, or the proxy's through one
  long peerPort = 0;
  std::string protocol;  // as OpenSSL names it: "TLSv1.2", "TLSv1.3"
  bool http2 = false;    // the server chose HTTP/2 when it was offered (ALPN)
  std::chrono::system_clock::time_point notAfter;  // when the server's certificate ends
  // The verified chain, from the server's certificate to the trusted
  // authority: the chain ends when the first of them does.
  std::vector<ChainCertificate> chain;
};

// Where a handshake stopped.
enum class HandshakeStage {
  kResolve,  // a name (the server's, or the proxy's) did not resolve
  kConnect,  // no connection: to the server, to the proxy, or through the proxy's tunnel
  kTls,      // the handshake itself failed, or did not end in time
  kVerify,   // the server's certificate was refused; the verify code says why
};

// Why a handshake failed. Its text is the bare cause, as the transport
// words its failures.
class HandshakeError : public support::ErrorPayload {
 public:
  HandshakeError(HandshakeStage stage, long verifyCode, support::Error cause);

  HandshakeStage stage() const { return stage_; }
  // OpenSSL's verification result (an X509_V_ERR_* code) for kVerify; a
  // certificate for another name is X509_V_ERR_HOSTNAME_MISMATCH or
  // X509_V_ERR_IP_ADDRESS_MISMATCH. X509_V_OK for the other stages.
  long verifyCode() const { return verifyCode_; }

  std::string text() const override;
  const std::vector<support::Error>& causes() const override { return causes_; }

 private:
  HandshakeStage stage_;
  long verifyCode_;
  std::vector<support::Error> causes_;
};

}  // namespace https
