/*
 * Makes one connection for its handshake alone, on an easy handle of its own but the transport's
 * multi handle. Whatever can be refused without the network is refused first; then the time limit,
 * route and trust are set before connect starts.
 */
#include "https/handshake.hpp"

#include <memory>
#include <utility>

#include "https/transport.hpp"

namespace https {

HandshakeError::HandshakeError(HandshakeStage stage, long verifyCode, support::Error cause)
    : stage_(stage), verifyCode_(verifyCode), causes_{std::move(cause)} {}

// The constructor stores exactly one cause, so front() has an element.
std::string HandshakeError::text() const { return causes_.front().message(); }

support::Result<TlsSession> Transport::Handshake(const support::Context& ctx, const url::Url& url,
                                                  HandshakeRoute route) {
  if (support::Error err = ctx.err(); !err.ok()) return err;
  if (!initError_.ok()) return initError_;
  if (!multi_) return support::Error::New("cannot create an HTTP handle");
  if (url.scheme != "https") return support::Error::New("a TLS handshake needs an https address");
  if (support::Error err = checkDestination(url); !err.ok()) return err;
  // Stays empty, which means no proxy, for a route other than kAsConfigured; the proxy variables
  // are then not even read, so a malformed one cannot fail the handshake.
  ProxySettings proxy;
  if (route == HandshakeRoute::kAsConfigured) {
    support::Result<ProxySettings> configured = proxyFor(url);
    if (!configured.ok()) return configured.error();
    proxy = std::move(configured.value());
  }

  // A handle of its own, cleaned up (and its connection closed with it)
  // when the handshake is over; the transport's kept-alive connection
  // stays as it is.
  std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
  if (!easy) return support::Error::New("cannot create an HTTP handle");
  Hop hop;
  hop.method = "GET";
  hop.url = url;
  // Declared after easy, whose raw pointer it takes, so it is destroyed before the handle is
  // cleaned up.
  Transfer transfer(easy.get(), std::move(hop));
  if (support::Error err = transfer.limitTime(ctx, callDeadline(ctx), limits_); !err.ok()) return err;
  transfer.route(proxy);
  if (support::Error err = transfer.verifyPeer(trust_); !err.ok()) return err;
  return transfer.connect(multi_.get(), ctx);
}

}  // namespace https
