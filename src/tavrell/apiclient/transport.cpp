#include "tavrell/apiclient/transport.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "support/fold.hpp"
#include "support/format.hpp"
#include "tavrell/apiclient/curl_init.hpp"

namespace apiclient {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;
// Connecting (TCP and the TLS handshake, which libcurl bounds together) may
// take this long at most, within the call's own limit.
constexpr auto kConnectLimit = std::chrono::seconds(30);

CURL* handle(void* curl) { return static_cast<CURL*>(curl); }

// The first non-empty value among the names, in order.
std::string getenvAny(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// Writes the body of the answer into a string; libcurl has undone gzip.
size_t writeBody(char* data, size_t size, size_t count, void* userdata) {
  static_cast<std::string*>(userdata)->append(data, size * count);
  return size * count;
}

// Keeps the first Location header of the last response: libcurl hands over
// the header lines of every response it reads (a proxy's CONNECT answer
// included), each starting with its status line.
struct LocationCapture {
  bool seen = false;
  std::string value;
};

size_t readHeader(char* data, size_t size, size_t count, void* userdata) {
  auto* capture = static_cast<LocationCapture*>(userdata);
  std::string_view line(data, size * count);
  constexpr std::string_view kName = "location:";
  if (line.rfind("HTTP/", 0) == 0) {
    *capture = LocationCapture{};
  } else if (!capture->seen && line.size() >= kName.size() && support::EqualFoldAscii(line.substr(0, kName.size()), kName)) {
    std::string_view value = line.substr(kName.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && std::strchr(" \t\r\n", value.back()) != nullptr) value.remove_suffix(1);
    capture->seen = true;
    capture->value = std::string(value);
  }
  return size * count;
}

// Supplies the request body once. It cannot be rewound (see seekNever), so
// libcurl cannot send the request a second time on its own.
struct BodyReader {
  const std::string* body;
  size_t offset = 0;
};

size_t readBody(char* buffer, size_t size, size_t count, void* userdata) {
  auto* reader = static_cast<BodyReader*>(userdata);
  size_t n = std::min(size * count, reader->body->size() - reader->offset);
  std::memcpy(buffer, reader->body->data() + reader->offset, n);
  reader->offset += n;
  return n;
}

int seekNever(void*, curl_off_t, int) { return CURL_SEEKFUNC_FAIL; }

// Ends the transfer as soon as the caller's context has ended.
int checkContext(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const support::Context*>(userdata)->err().ok() ? 0 : 1;
}

// Clears every option of the handle when a transfer is over, so that no
// pointer to the transfer's buffers, headers or context outlives them
// (libcurl may still report into the error buffer while it closes
// connections). Live connections stay.
struct ResetOnExit {
  CURL* h;
  ~ResetOnExit() { curl_easy_reset(h); }
};

struct HeaderList {
  curl_slist* list = nullptr;
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

bool isFollowed(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// The URL named in Referer: the previous one without user information, and
// with its "code" values redacted: a redirect may lead to another host, and
// the delivery URL carries the challenge there.
std::string refererFor(support::Url previous) {
  previous.userinfo.clear();
  previous.hasUserinfo = false;
  previous.fragment.clear();
  previous.rawFragment.clear();
  return previous.display();
}

}  // namespace

bool isSameHostOrSubdomain(std::string_view host, std::string_view base) {
  if (support::EqualFoldAscii(host, base)) return true;
  if (base.empty() || host.size() <= base.size() + 1) return false;
  return host[host.size() - base.size() - 1] == '.' && support::EqualFoldAscii(host.substr(host.size() - base.size()), base);
}

bool isLoopbackHost(std::string_view hostname) {
  if (support::EqualFoldAscii(hostname, "localhost")) return true;
  std::string text(hostname);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

ProxySettings proxyFromEnvironment(std::string_view scheme) {
  ProxySettings settings;
  if (scheme == "https") settings.proxy = getenvAny({"HTTPS_PROXY", "https_proxy"});
  if (scheme == "http") settings.proxy = getenvAny({"HTTP_PROXY", "http_proxy"});
  settings.noProxy = getenvAny({"NO_PROXY", "no_proxy"});
  return settings;
}

struct Transport::Hop {
  std::string method;
  support::Url url;
  const std::string* body = nullptr;  // nullptr: no body
  const std::vector<std::pair<std::string, std::string>>* headers = nullptr;
  bool withAuthorization = true;
  std::string referer;  // empty: none
};

Transport::Transport(Clock::duration timeLimit) : timeLimit_(timeLimit) {
  initError_ = InitLibCurl();
  if (initError_.ok()) curl_ = curl_easy_init();
}

Transport::~Transport() {
  if (curl_ != nullptr) curl_easy_cleanup(handle(curl_));
}

support::Result<HttpResponse> Transport::RoundTrip(const support::Context& ctx, const HttpRequest& request) {
  Clock::time_point deadline = Clock::now() + timeLimit_;
  if (auto ctxDeadline = ctx.deadline(); ctxDeadline && *ctxDeadline < deadline) deadline = *ctxDeadline;

  Hop hop;
  hop.method = request.method;
  hop.url = request.url;
  hop.body = request.body ? &*request.body : nullptr;
  hop.headers = &request.headers;

  for (int redirects = 0;;) {
    std::optional<std::string> location;
    support::Result<HttpResponse> response = perform(ctx, deadline, hop, &location);
    if (!response.ok()) return response;
    int status = response.value().status;
    if (!isFollowed(status) || !location) return response;

    support::Result<support::Url> ref = support::Url::parse(*location);
    if (!ref.ok()) {
      return support::Error::Wrap("failed to parse Location header " + support::Quote(*location) + ": ", ref.error());
    }
    if (++redirects >= kMaxRedirects) return support::Error::New("stopped after 10 redirects");

    Hop next;
    next.url = hop.url.resolve(ref.value());
    next.headers = hop.headers;
    if (status == 307 || status == 308) {
      next.method = hop.method;
      next.body = hop.body;
    } else {
      next.method = "GET";
    }
    // Once the bearer token has been withheld from a host it stays
    // withheld, even when a later hop stays on that host.
    next.withAuthorization = hop.withAuthorization && isSameHostOrSubdomain(next.url.hostname(), hop.url.hostname());
    if (!(hop.url.scheme == "https" && next.url.scheme == "http")) next.referer = refererFor(hop.url);
    hop = std::move(next);
  }
}

support::Result<HttpResponse> Transport::perform(const support::Context& ctx, Clock::time_point deadline,
                                                 const Hop& hop, std::optional<std::string>* location) {
  if (support::Error err = ctx.err(); !err.ok()) return err;
  if (!initError_.ok()) return initError_;
  if (curl_ == nullptr) return support::Error::New("cannot create an HTTP handle");
  const support::Url& url = hop.url;
  if (url.scheme != "https" && url.scheme != "http") {
    return support::Error::New("unsupported protocol scheme " + support::Quote(url.scheme));
  }
  if (url.hostname().empty()) return support::Error::New("no host in request URL");
  // The bearer token and the delivered key must not cross the network in
  // clear text; plain http is for local test and development servers only.
  if (url.scheme == "http" && !isLoopbackHost(url.hostname())) {
    return support::Error::New("refusing plain http to a host that is not loopback; use https");
  }
  // When the caller's deadline is the nearer one, running out of time is
  // the context's end, whichever clock noticed first.
  std::optional<Clock::time_point> ctxDeadline = ctx.deadline();
  bool contextBounds = ctxDeadline && *ctxDeadline <= deadline;
  auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (remaining.count() <= 0) {
    if (contextBounds) return support::ContextDeadlineExceeded();
    return support::Error::New("time limit reached before the request was sent");
  }

  CURL* h = handle(curl_);
  char errorText[CURL_ERROR_SIZE] = "";
  std::string urlText = url.text();
  std::string body;
  BodyReader reader{hop.body, 0};
  // Plain http only reaches loopback hosts, and a proxy would reach its own
  // loopback rather than ours (and carry the bearer token in clear text).
  ProxySettings proxy = url.scheme == "https" ? proxyFromEnvironment(url.scheme) : ProxySettings{};
  HeaderList headers;
  ResetOnExit resetOnExit{h};

  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_URL, urlText.c_str());
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
#else
  curl_easy_setopt(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min<std::chrono::milliseconds>(remaining, kConnectLimit).count()));
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, checkContext);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  LocationCapture locationHeader;
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, readHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &locationHeader);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(h, CURLOPT_USERAGENT, (std::string("curl/") + curl_version_info(CURLVERSION_NOW)->version).c_str());
  // Always set, so that libcurl does not read proxy variables by its own rules.
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.proxy.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, proxy.noProxy.c_str());

  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // Our own trusted authorities (trust.hpp), none of libcurl's built-in
  // places: loading a whole bundle would cost more than the rest of a run.
  if (url.scheme == "https") {
    if (support::Error err = trust_.Load(); !err.ok()) return err;
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    if (curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, TrustedAuthorities::AddToSslCtx) != CURLE_OK) {
      return support::Error::New("this libcurl cannot take the trusted authorities from us: it is not built with OpenSSL");
    }
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &trust_);
  }

  if (hop.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
  } else if (hop.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }
  if (hop.body != nullptr) {
    if (hop.method != "POST") curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(h, CURLOPT_READDATA, &reader);
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, seekNever);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
  } else if (hop.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
  }
  for (const auto& [name, value] : *hop.headers) {
    if (name == "Authorization" && !hop.withAuthorization) continue;
    headers.add(name + ": " + value);
  }
  if (!hop.referer.empty()) headers.add("Referer: " + hop.referer);
  headers.add("Expect:");  // no 100-continue round trip
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);

  CURLcode rc = curl_easy_perform(h);
  long connects = 0;
  if (curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK) connectionsOpened_ += connects;
  if (rc != CURLE_OK) {
    if (support::Error err = ctx.err(); !err.ok()) return err;
    if (rc == CURLE_OPERATION_TIMEDOUT && contextBounds) return support::ContextDeadlineExceeded();
    if (rc == CURLE_SEND_FAIL_REWIND) {
      return support::Error::New("connection closed before the answer came; the request is not sent a second time");
    }
    return support::Error::New(errorText[0] != '\0' ? std::string(errorText) : curl_easy_strerror(rc));
  }

  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (!locationHeader.value.empty()) *location = locationHeader.value;
  HttpResponse response;
  response.status = static_cast<int>(status);
  response.body = std::move(body);
  return response;
}

}  // namespace apiclient
