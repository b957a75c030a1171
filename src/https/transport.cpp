/*
 * Carries one call from request to final answer over a single pair of libcurl handles, which live
 * as long as the transport. The call's deadline is fixed once, then a loop runs one exchange per
 * hop until an answer is not a redirect to follow, or an error ends it. Each exchange passes its
 * checks before a transfer borrows the easy handle, and a transfer that was run leaves one debug
 * line, whether it succeeded or failed.
 */
#include "https/transport.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "https/curl_init.hpp"
#include "https/destination.hpp"
#include "https/redirect.hpp"
#include "https/route.hpp"
#include "https/sockets.hpp"

namespace https {
namespace {

// The route a call takes, for the debug trace: never the proxy's user or
// password, which ProxyAddress keeps apart from its address.
std::string routeOf(const ProxySettings& proxy, const url::Url& url) {
  std::string used = ProxyUsed(proxy, url);
  return used.empty() ? "direct" : "via proxy " + used;
}

std::string versionOf(CURL* easy) {
  long version = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
  switch (version) {
    case CURL_HTTP_VERSION_1_0: return "HTTP/1.0";
    case CURL_HTTP_VERSION_1_1: return "HTTP/1.1";
    case CURL_HTTP_VERSION_2_0: return "HTTP/2";
    default: return "no HTTP answer";
  }
}

std::string trustText(const trust::TrustSources& sources) {
  std::string text;
  if (!sources.bundle.empty()) text = "bundle " + sources.bundle;
  // With both sources set the text reads "bundle A and directory B"; with neither it stays empty.
  if (!sources.directory.empty()) text += (text.empty() ? "" : " and ") + std::string("directory ") + sources.directory;
  return text;
}

}  // namespace

Transport::Transport(TransportLimits limits, logging::DebugLine debug) : limits_(limits), debug_(std::move(debug)) {
  initError_ = InitLibCurl();
  // A constructor has no result to return, so the error is kept and both handles stay null;
  // exchange reports it before it looks at the handles.
  if (!initError_.ok()) return;
  multi_.reset(newMultiHandle());
  easy_.reset(curl_easy_init());
}

Transport::~Transport() = default;

Clock::time_point Transport::callDeadline(const support::Context& ctx) const {
  Clock::time_point deadline = Clock::now() + limits_.call;
  // With a 60 s limit and a context that ends in 20 s, the deadline is 20 s from now.
  if (auto ctxDeadline = ctx.deadline(); ctxDeadline && *ctxDeadline < deadline) deadline = *ctxDeadline;
  return deadline;
}

support::Result<HttpResponse> Transport::RoundTrip(const support::Context& ctx, const HttpRequest& request) {
  // Taken once, before the loop, so redirects share it: if the first hop uses 50 s of 60, the next
  // has 10 s left.
  Clock::time_point deadline = callDeadline(ctx);

  Hop hop;
  hop.method = request.method;
  hop.url = request.url;
  // Borrowed from the request, which must stay alive for the whole call. A body that is present
  // but empty still gives a non-null pointer.
  hop.body = request.body ? &*request.body : nullptr;
  hop.headers = request.headers;
  hop.successBody = request.successBody;

  for (int redirects = 0;;) {
    support::Result<HopResponse> response = exchange(ctx, deadline, hop, request.shown);
    if (!response.ok()) return response.error();
    HopResponse& answer = response.value();
    // A redirect status without a usable Location is handed to the caller as the answer.
    if (!isFollowed(answer.status) || !answer.location) {
      return HttpResponse{answer.status, std::move(answer.body), answer.bodyCut};
    }
    support::Result<Hop> next = nextHop(hop, answer.status, *answer.location);
    if (!next.ok()) return next.error();
    // Counted after nextHop, so a redirect it refuses fails with its own error even at the limit.
    if (++redirects >= kMaxRedirects) return support::Error::New("stopped after " + std::to_string(kMaxRedirects) + " redirects");
    hop = std::move(next.value());
  }
}

// One request and its response, step by step (transfer.hpp).
support::Result<HopResponse> Transport::exchange(const support::Context& ctx, Clock::time_point deadline,
                                                 const Hop& hop, const Shown& shown) {
  if (support::Error err = ctx.err(); !err.ok()) return err;
  if (!initError_.ok()) return initError_;
  if (!multi_ || !easy_) return support::Error::New("cannot create an HTTP handle");
  // Repeated for every hop, because a redirect may name a destination the first check never saw.
  if (support::Error err = checkDestination(hop.url); !err.ok()) return err;
  support::Result<ProxySettings> proxy = proxyFor(hop.url);
  if (!proxy.ok()) return proxy.error();

  Transfer transfer(easy_.get(), hop);
  if (support::Error err = transfer.limitTime(ctx, deadline, limits_); !err.ok()) return err;
  transfer.route(proxy.value());
  if (hop.url.scheme == "https") {
    // Must be read before verifyPeer, which may fill in the sources.
    bool firstUse = trust_.sources().bundle.empty() && trust_.sources().directory.empty();
    if (support::Error err = transfer.verifyPeer(trust_); !err.ok()) return err;
    if (firstUse && debug_) debug_("trusted authorities: " + trustText(trust_.sources()));
  }
  transfer.describeRequest();
  // Only the run is timed, not the setup before it.
  auto started = Clock::now();
  support::Result<HopResponse> answer = transfer.run(multi_.get(), ctx);
  long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  // The URL in its display form ("code" values, which carry the challenge,
  // redacted); the caller's `shown` hides its own secrets. The failure
  // itself is the caller's to report.
  std::string outcome = answer.ok() ? versionOf(easy_.get()) + " " + std::to_string(answer.value().status) : "failed";
  std::string line = hop.method + " " + hop.url.display() + ": " + outcome + ", " + routeOf(proxy.value(), hop.url) +
                     ", " + std::to_string(ms) + " ms";
  // An empty `shown` must not be called: an empty std::function throws.
  if (debug_) debug_(shown ? shown(line) : line);
  return answer;
}

}  // namespace https
