#include "https/transport.hpp"

#include <string>

#include "https/curl_init.hpp"
#include "https/destination.hpp"
#include "https/redirect.hpp"
#include "https/sockets.hpp"

namespace https {

Transport::Transport(TransportLimits limits) : limits_(limits) {
  initError_ = InitLibCurl();
  if (!initError_.ok()) return;
  multi_.reset(newMultiHandle());
  easy_.reset(curl_easy_init());
}

Transport::~Transport() = default;

Clock::time_point Transport::callDeadline(const support::Context& ctx) const {
  Clock::time_point deadline = Clock::now() + limits_.call;
  if (auto ctxDeadline = ctx.deadline(); ctxDeadline && *ctxDeadline < deadline) deadline = *ctxDeadline;
  return deadline;
}

support::Result<HttpResponse> Transport::RoundTrip(const support::Context& ctx, const HttpRequest& request) {
  Clock::time_point deadline = callDeadline(ctx);

  Hop hop;
  hop.method = request.method;
  hop.url = request.url;
  hop.body = request.body ? &*request.body : nullptr;
  hop.headers = &request.headers;
  hop.successBody = request.successBody;

  for (int redirects = 0;;) {
    support::Result<HopResponse> response = exchange(ctx, deadline, hop);
    if (!response.ok()) return response.error();
    HopResponse& answer = response.value();
    if (!isFollowed(answer.status) || !answer.location) {
      return HttpResponse{answer.status, std::move(answer.body), answer.bodyCut};
    }
    support::Result<Hop> next = nextHop(hop, answer.status, *answer.location);
    if (!next.ok()) return next.error();
    if (++redirects >= kMaxRedirects) return support::Error::New("stopped after " + std::to_string(kMaxRedirects) + " redirects");
    hop = std::move(next.value());
  }
}

// One request and its response, step by step (transfer.hpp).
support::Result<HopResponse> Transport::exchange(const support::Context& ctx, Clock::time_point deadline,
                                                 const Hop& hop) {
  if (support::Error err = ctx.err(); !err.ok()) return err;
  if (!initError_.ok()) return initError_;
  if (!multi_ || !easy_) return support::Error::New("cannot create an HTTP handle");
  if (support::Error err = checkDestination(hop.url); !err.ok()) return err;
  support::Result<ProxySettings> proxy = proxyFor(hop.url);
  if (!proxy.ok()) return proxy.error();

  Transfer transfer(easy_.get(), hop);
  if (support::Error err = transfer.limitTime(ctx, deadline, limits_); !err.ok()) return err;
  transfer.route(proxy.value());
  if (hop.url.scheme == "https") {
    if (support::Error err = transfer.verifyPeer(trust_); !err.ok()) return err;
  }
  transfer.describeRequest();
  return transfer.run(multi_.get(), ctx);
}

}  // namespace https
