// src/https/ owns HTTPS over libcurl for any caller: the transport and
// its transfers, redirects, proxies and destinations, sockets, libcurl's
// start, and the bounded reading of answers (response_body.hpp). It uses
// trust/ (the authorities every handshake verifies against), url/, json/
// (where a JSON value ends), logging/ (the debug sink it is given), secret/
// and support/; it knows nothing of the platform's API, which is
// apiclient/'s.
//
// The HTTPS transport: one libcurl handle for a whole
// run, our own redirect loop, proxies from the environment, verified TLS,
// and bounds on time and on what is read.
//
// One Transport serves a whole run, so its kept-alive connection (and TLS
// session) carries the key delivery when the callback is on the platform's
// host. A call is never attempted twice: the body cannot be rewound, so a
// reused connection that dies before answering fails the call instead of
// sending the request again.
#pragma once

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "https/handshake.hpp"
#include "https/response_body.hpp"
#include "https/transfer.hpp"
#include "logging/debug_line.hpp"
#include "secret/wiped_string.hpp"
#include "support/context.hpp"
#include "support/error.hpp"
#include "trust/trust.hpp"
#include "url/url.hpp"

namespace https {

// What a text about a call looks like once the caller's secrets are hidden.
using Shown = std::function<std::string(std::string_view)>;

struct HttpRequest {
  std::string method;  // "POST" or "GET"
  url::Url url;    // the real URL, secrets and all
  // Sent on the first request and every redirect ("Authorization" only
  // while the redirect stays on the same host or goes to a subdomain).
  std::vector<Header> headers;
  std::optional<secret::WipedString> body;  // sent with its length stated
  // What a 2xx answer's body is read for: kNone ends the call as soon as
  // the answer's head is complete, kFirstJsonValue reads as far as its
  // first JSON value goes, up to kMaxKeptBody.
  BodyUse successBody = BodyUse::kFirstJsonValue;
  // Applied to the debug line of each request (method, URL in its display
  // form, HTTP version and status, route, time); none: shown as it is.
  Shown shown = {};
};

// Which way a handshake goes: as a call would (the proxy variables), or
// straight to the server.
enum class HandshakeRoute { kAsConfigured, kDirect };

struct HttpResponse {
  int status = 0;
  // As received, after undoing gzip: for 2xx what successBody asked for,
  // for any other status its first kMaxKeptBody bytes at most.
  secret::WipedString body;
  bool bodyCut = false;  // the body went on past kMaxKeptBody; the rest was not read
};

class Transport {
 public:
  // Every call of RoundTrip ends after `limits.call` at the latest; the
  // caller's context, when its deadline is earlier or it is cancelled, ends
  // it sooner. The first Transport initialises libcurl; when that fails,
  // every call fails with the reason. `debug` gets the trusted authorities
  // at their first use and one line per request (HttpRequest::shown);
  // none: no debug lines.
  explicit Transport(TransportLimits limits = {}, logging::DebugLine debug = {});
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Sends `request` and follows redirects (redirect.hpp); the tenth
  // redirect response fails the call. Plain http goes only to loopback
  // hosts. Failures carry the bare cause (no method or URL in front):
  // libcurl's message, the context's error, or a cause of our own.
  support::Result<HttpResponse> RoundTrip(const support::Context& ctx, const HttpRequest& request);

  // Connects to the server of the https `url` as RoundTrip would (within
  // the same bounds, trusting the same authorities, through the proxy the
  // environment names unless `route` says kDirect) and completes a
  // verified TLS handshake, then closes the connection without sending a
  // request (handshake.hpp). A failure after the destination was accepted
  // is a HandshakeError.
  support::Result<TlsSession> Handshake(const support::Context& ctx, const url::Url& url,
                                        HandshakeRoute route = HandshakeRoute::kAsConfigured);

 private:
  // When a call that starts now must end: after limits_.call, or at the
  // context's deadline when that comes first.
  Clock::time_point callDeadline(const support::Context& ctx) const;
  support::Result<HopResponse> exchange(const support::Context& ctx, Clock::time_point deadline, const Hop& hop,
                                        const Shown& shown);

  struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
  };
  struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
  };

  TransportLimits limits_;
  logging::DebugLine debug_;
  support::Error initError_;  // why libcurl could not be initialised, if it could not
  // Declared first, so it dies last: the connections in the multi handle
  // keep TLS contexts that use it.
  trust::TrustedAuthorities trust_;
  // Holds the live connections between calls.
  std::unique_ptr<CURLM, MultiCleanup> multi_;
  std::unique_ptr<CURL, EasyCleanup> easy_;
};

}  // namespace https
