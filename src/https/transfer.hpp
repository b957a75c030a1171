// One request and its response over libcurl: the options of one exchange,
// its run under the limits, and what its outcome means.
//
// The steps, in the order the transport takes them: limitTime, route,
// verifyPeer (https only), describeRequest, run; or, for a connection and
// its handshake alone, limitTime, route, verifyPeer, connect. Every
// callback that libcurl calls here reports failure to libcurl instead of
// throwing: no C++ exception crosses libcurl's C code.
#pragma once

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "https/destination.hpp"
#include "https/handshake.hpp"
#include "https/response_body.hpp"
#include "secret/wiped_string.hpp"
#include "support/context.hpp"
#include "support/error.hpp"
#include "trust/trust.hpp"
#include "url/url.hpp"

namespace https {

// A header of a request. Its value may be a secret (Authorization), so it
// lives in wiped memory.
struct Header {
  Header(std::string name, std::string_view value) : name(std::move(name)), value(value) {}
  Header(std::string name, secret::WipedString value) : name(std::move(name)), value(std::move(value)) {}

  std::string name;
  secret::WipedString value;
};

using Clock = std::chrono::steady_clock;

// The bounds of one call. Connecting covers the name lookup, TCP, a
// proxy's tunnel (with a TLS proxy's own handshake) and TLS, as libcurl
// bounds them together; the server's TLS handshake has its own, shorter
// bound within that.
struct TransportLimits {
  Clock::duration call = std::chrono::seconds(60);
  Clock::duration connect = std::chrono::seconds(30);
  Clock::duration handshake = std::chrono::seconds(10);
};

// One request of a call: the first one, or one a redirect led to.
struct Hop {
  std::string method;
  url::Url url;
  const secret::WipedString* body = nullptr;  // nullptr: no body
  std::vector<Header> headers;
  bool withAuthorization = true;
  std::string referer;                              // empty: none
  BodyUse successBody = BodyUse::kFirstJsonValue;   // what a 2xx answer's body is read for
};

struct HopResponse {
  int status = 0;
  std::optional<std::string> location;  // the response's first Location header, when not empty
  secret::WipedString body;            // what was kept (response_body.hpp)
  bool bodyCut = false;                 // the body went on past the cap, unread
};

class Transfer {
 public:
  // Takes `easy` for one exchange of `hop`; every option is cleared again
  // when the transfer dies, so that nothing of it outlives it.
  Transfer(CURL* easy, Hop hop);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // The call's deadline, which the context's may bring nearer, and the
  // bounds of connecting and of the handshake. Fails when no time is left.
  support::Error limitTime(const support::Context& ctx, Clock::time_point deadline, const TransportLimits& limits);
  // The proxy (always set, so that libcurl reads no variable by its own
  // rules), sockets that stay out of child processes, HTTP/2 when the
  // server offers it, gzip.
  void route(const ProxySettings& proxy);
  // TLS 1.2 or later, the certificate and host name verified against
  // `trust`, which must outlive the connections this transfer opens.
  support::Error verifyPeer(trust::TrustedAuthorities& trust);
  // Method, body (sent once, with its length stated) and headers.
  void describeRequest();
  // Runs the exchange in `multi` until the response is read as far as it
  // is wanted, and tells what came of it. Failures are bare causes:
  // libcurl's message, the context's error, or one of our own.
  support::Result<HopResponse> run(CURLM* multi, const support::Context& ctx);
  // Instead of describeRequest and run, for https: connects (through the
  // proxy's tunnel when there is one) and completes the server's TLS
  // handshake, with the host name checked by OpenSSL within it, and sends
  // no request. The connection serves nothing else: it ends with `easy` at
  // the latest. Failures are HandshakeErrors around the bare cause.
  support::Result<TlsSession> connect(CURLM* multi, const support::Context& ctx);

 private:
  static size_t onHeader(char* data, size_t size, size_t count, void* self) noexcept;
  static size_t onBody(char* data, size_t size, size_t count, void* self) noexcept;
  static size_t onReadBody(char* buffer, size_t size, size_t count, void* self) noexcept;
  static CURLcode onSslContext(CURL* easy, void* sslCtx, void* self) noexcept;
  static void onTlsInfo(const SSL* ssl, int where, int ret) noexcept;
  // Keeps the exception a callback caught: it cannot cross into libcurl.
  void noteFault() noexcept { fault_ = std::current_exception(); }

  bool takeHeaderLine(std::string_view line);
  bool headComplete();
  bool bodyArrivedWhole() const;
  bool startHandshakeClock();
  void watchHandshake(SSL_CTX* sslCtx);
  void noteSession(const SSL* ssl);
  support::Error connectFailure(CURLcode result, support::Error cause) const;
  support::Error drive(CURLM* multi, const support::Context& ctx, CURLcode* result);
  std::optional<Clock::duration> handshakeTimeLeft() const;
  bool connectingTimedOut() const;
  support::Result<HopResponse> outcome(CURLcode result, const support::Context& ctx);
  support::Error failure(CURLcode result, const support::Context& ctx);

  CURL* easy_;
  const Hop hop_;
  char errorText_[CURL_ERROR_SIZE] = "";
  curl_slist* headers_ = nullptr;
  size_t bodyOffset_ = 0;  // what of the request body has been handed to libcurl

  bool contextBounds_ = false;  // the context's deadline is the call's
  // Where libcurl's timer of connecting ends, when it ends before the
  // call's deadline; a timeout nearer to it than to the deadline is
  // connecting's.
  std::optional<Clock::time_point> connectEnds_;
  Clock::time_point deadline_{};
  Clock::duration handshakeLimit_{};
  bool viaTlsProxy_ = false;  // a TLS handshake with the proxy comes before the server's
  std::optional<Clock::time_point> handshakeStart_;  // of the server's handshake
  trust::TrustedAuthorities* trust_ = nullptr;
  bool connectOnly_ = false;  // connect(): the server's handshake is watched
  std::optional<TlsSession> session_;  // what the server's handshake showed, once complete

  bool inHead_ = false;    // between a status line and the blank line after it
  bool headDone_ = false;  // the head of a final (not informational) response is complete
  std::optional<std::string> location_;
  ResponseBody body_;
  bool stopped_ = false;  // we ended the exchange: what was wanted had come
  std::exception_ptr fault_;  // what a callback met, reported once the transfer is over
};

}  // namespace https
