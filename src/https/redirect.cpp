#include "https/redirect.hpp"

#include "https/destination.hpp"
#include "support/format.hpp"

namespace https {

namespace {

// The URL named in Referer: the previous one without user information, and
// with its "code" values redacted: a redirect may lead to another host, and
// the delivery URL carries the challenge there.
std::string refererFor(url::Url previous) {
  previous.userinfo.clear();
  previous.hasUserinfo = false;
  previous.fragment.clear();
  previous.rawFragment.clear();
  return previous.display();
}

}  // namespace

bool isFollowed(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

support::Result<Hop> nextHop(const Hop& previous, int status, const std::string& location) {
  support::Result<url::Url> ref = url::Url::parse(location);
  if (!ref.ok()) {
    return support::Error::Wrap("failed to parse Location header " + support::Quote(location) + ": ", ref.error());
  }
  Hop next;
  next.url = previous.url.resolve(ref.value());
  next.headers = previous.headers;
  next.successBody = previous.successBody;
  if (status == 307 || status == 308) {
    next.method = previous.method;
    next.body = previous.body;
  } else {
    next.method = "GET";
  }
  // Once the bearer token has been withheld from a host it stays
  // withheld, even when a later hop stays on that host.
  next.withAuthorization =
      previous.withAuthorization && isSameHostOrSubdomain(next.url.hostname(), previous.url.hostname());
  if (!(previous.url.scheme == "https" && next.url.scheme == "http")) next.referer = refererFor(previous.url);
  return next;
}

}  // namespace https
