/*
 * Connects a socket to the loopback address, lets the caller's callback fill a fresh client
 * context with trust anchors, runs one OpenSSL handshake and returns the verification verdict.
 * What OpenSSL leaves in its per-thread error queue becomes the text that goes with -1, so the
 * queue is emptied before the work starts and again once there is a verdict. No setting of the
 * context may come after the callback's, since the SSL object is made from it right afterwards.
 */
#include "testing/tls_handshake.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "support/fd.hpp"
#include "trust/openssl_owned.hpp"

namespace testing_support {

namespace {

std::string openSslErrors() {
  std::string text;
  while (unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text += (text.empty() ? "" : "; ") + std::string(buffer);
  }
  return text;
}

}  // namespace

long HandshakeVerifyResult(int port, const std::function<void(SSL_CTX*)>& trust, std::string* why) {
  ERR_clear_error();
  support::Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fd.valid() || connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    *why = std::string("connect: ") + std::strerror(errno);
    return -1;
  }
  trust::SslCtxOwned ctx(SSL_CTX_new(TLS_client_method()));
  if (ctx == nullptr) {
    *why = "SSL_CTX_new: " + openSslErrors();
    return -1;
  }
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  trust(ctx.get());
  trust::SslOwned ssl(SSL_new(ctx.get()));
  if (ssl == nullptr || X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), "127.0.0.1") != 1 ||
      SSL_set_fd(ssl.get(), fd.get()) != 1) {
    *why = "setting up the client: " + openSslErrors();
    return -1;
  }
  int connected = SSL_connect(ssl.get());
  long result = SSL_get_verify_result(ssl.get());
  // With SSL_VERIFY_PEER a rejected certificate makes SSL_connect fail too, and its code is the
  // answer wanted. Only a failure that leaves X509_V_OK, as when no certificate was judged at all,
  // becomes -1.
  if (connected != 1 && result == X509_V_OK) {
    *why = "handshake: " + openSslErrors();
    return -1;
  }
  ERR_clear_error();
  return result;
}

}  // namespace testing_support
