// The platform client's HTTP transport: one libcurl easy handle, our own
// redirect loop, proxies from the environment, verified TLS.
//
// One Transport serves a whole run, so its kept-alive connection (and TLS
// session) carries the key delivery when the callback is on the platform's
// host. A call is never attempted twice: the body cannot be rewound, so a
// reused connection that dies before answering fails the call instead of
// sending the request again.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/context.hpp"
#include "support/error.hpp"
#include "support/url.hpp"
#include "tavrell/apiclient/trust.hpp"

namespace apiclient {

struct HttpRequest {
  std::string method;  // "POST" or "GET"
  support::Url url;    // the real URL, secrets and all
  // Sent on the first request and every redirect ("Authorization" only
  // while the redirect stays on the same host or goes to a subdomain).
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // sent with its length stated
};

struct HttpResponse {
  int status = 0;
  std::string body;  // as received, after undoing gzip
};

class Transport {
 public:
  // Every call of RoundTrip ends after `timeLimit` at the latest; the
  // caller's context deadline, when earlier, ends it sooner. The first
  // Transport initialises libcurl; when that fails, every call fails with
  // the reason.
  explicit Transport(std::chrono::steady_clock::duration timeLimit);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  void setTimeLimit(std::chrono::steady_clock::duration timeLimit) { timeLimit_ = timeLimit; }

  // Sends `request` and follows redirects: 301, 302 and 303 become a GET
  // without body, 307 and 308 repeat the request; other 3xx statuses and a
  // redirect without Location are final. The tenth redirect response fails
  // the call. Plain http goes only to loopback hosts. Failures carry the
  // bare cause (no method or URL in front): curl's message, the context's
  // error, or a cause of our own.
  support::Result<HttpResponse> RoundTrip(const support::Context& ctx, const HttpRequest& request);

  // Connections opened so far (reused ones are not counted).
  long connectionsOpened() const { return connectionsOpened_; }

 private:
  struct Hop;
  support::Result<HttpResponse> perform(const support::Context& ctx, std::chrono::steady_clock::time_point deadline,
                                        const Hop& hop, std::optional<std::string>* location);

  support::Error initError_;  // why libcurl could not be initialised, if it could not
  void* curl_ = nullptr;      // CURL*, owned
  std::chrono::steady_clock::duration timeLimit_;
  long connectionsOpened_ = 0;
  // Outlives the handle and with it every TLS context that uses it.
  TrustedAuthorities trust_;
};

// True when `host` is `base` or a subdomain of it ("a.example.com" of
// "example.com", never "badexample.com"). Host names only, no ports;
// letter case does not matter.
bool isSameHostOrSubdomain(std::string_view host, std::string_view base);

// True for "localhost", 127.0.0.0/8 and ::1: the only hosts plain http may
// reach.
bool isLoopbackHost(std::string_view hostname);

// The proxy settings for a URL of `scheme`, read as the environment gives
// them: HTTPS_PROXY/https_proxy for https, HTTP_PROXY/http_proxy for http,
// NO_PROXY/no_proxy for exceptions; the upper-case name wins, an empty
// value counts as unset. Empty texts mean "no proxy" and "no exceptions".
// The transport takes proxies for https only: plain http goes to loopback
// hosts alone, which no proxy can reach for us.
struct ProxySettings {
  std::string proxy;
  std::string noProxy;
};
ProxySettings proxyFromEnvironment(std::string_view scheme);

}  // namespace apiclient
