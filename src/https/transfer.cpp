#include "https/transfer.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "https/redirect.hpp"
#include "https/sockets.hpp"
#include "support/fold.hpp"
#include "support/format.hpp"

namespace https {

namespace {

using std::chrono::milliseconds;

// The longest a wait for libcurl's sockets lasts before the transfer looks
// at the handshake again; libcurl shortens it to its own next timeout.
constexpr milliseconds kLongestWait(1000);

// What a callback returns to libcurl to end the transfer.
#ifdef CURL_WRITEFUNC_ERROR
constexpr size_t kStopWriting = CURL_WRITEFUNC_ERROR;
#else
constexpr size_t kStopWriting = 0;
#endif

long millisecondsOf(Clock::duration d) { return static_cast<long>(std::chrono::ceil<milliseconds>(d).count()); }

// "10 seconds", or "250 milliseconds" for a bound that is not whole seconds.
std::string spoken(Clock::duration d) {
  if (d % std::chrono::seconds(1) == Clock::duration::zero()) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()) + " seconds";
  }
  return std::to_string(millisecondsOf(d)) + " milliseconds";
}

bool startsWithFold(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && support::EqualFoldAscii(text.substr(0, prefix.size()), prefix);
}

std::string_view trimmed(std::string_view value) {
  while (!value.empty() && std::strchr(" \t\r\n", value.front()) != nullptr) value.remove_prefix(1);
  while (!value.empty() && std::strchr(" \t\r\n", value.back()) != nullptr) value.remove_suffix(1);
  return value;
}

// Takes a transfer's easy handle out of its multi handle on every path.
struct Attached {
  CURLM* multi;
  CURL* easy;
  ~Attached() { curl_multi_remove_handle(multi, easy); }
};

support::Error multiError(CURLMcode code) {
  return support::Error::New(std::string("HTTP transfer failed: ") + curl_multi_strerror(code));
}

}  // namespace

Transfer::Transfer(CURL* easy, const Hop& hop) : easy_(easy), hop_(hop) {
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
  // The delivery's query carries the challenge; libcurl keeps a copy of
  // its own.
  curl_easy_setopt(easy_, CURLOPT_URL, hop_.url.wipedText().str().c_str());
  curl_easy_setopt(easy_, CURLOPT_PATH_AS_IS, 1L);
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
#else
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
  // Redirects are ours to follow (redirect.hpp), by our rules.
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
}

Transfer::~Transfer() {
  // No pointer to this transfer's buffers, headers or callbacks may
  // outlive it (libcurl may still report into the error buffer while it
  // closes connections). Live connections stay.
  curl_easy_reset(easy_);
  curl_slist_free_all(headers_);
}

support::Error Transfer::limitTime(const support::Context& ctx, Clock::time_point deadline,
                                   const TransportLimits& limits) {
  // When the caller's deadline is the nearer one, running out of time is
  // the context's end, whichever clock notices first.
  std::optional<Clock::time_point> ctxDeadline = ctx.deadline();
  contextBounds_ = ctxDeadline && *ctxDeadline <= deadline;
  Clock::duration remaining = deadline - Clock::now();
  if (remaining <= Clock::duration::zero()) {
    if (contextBounds_) return support::ContextDeadlineExceeded();
    return support::Error::New("time limit reached before the request was sent");
  }
  curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, millisecondsOf(remaining));
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, millisecondsOf(std::min(remaining, limits.connect)));
  deadline_ = deadline;
  if (limits.connect < remaining) connectEnds_ = Clock::now() + limits.connect;
  handshakeLimit_ = limits.handshake;
  return {};
}

void Transfer::route(const ProxySettings& proxy) {
  curl_easy_setopt(easy_, CURLOPT_PROXY, proxy.proxy.address.c_str());
  curl_easy_setopt(easy_, CURLOPT_NOPROXY, proxy.noProxy.c_str());
  // The proxy's user information goes to libcurl apart from the address,
  // which libcurl quotes in its errors; it never quotes these.
  if (!proxy.proxy.user.empty() || !proxy.proxy.password.empty()) {
    curl_easy_setopt(easy_, CURLOPT_PROXYUSERNAME, proxy.proxy.user.Reveal().c_str());
    curl_easy_setopt(easy_, CURLOPT_PROXYPASSWORD, proxy.proxy.password.Reveal().c_str());
  }
  viaTlsProxy_ = proxy.proxy.tls;
  // A proxy's answer to CONNECT is not the server's head.
  curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, openSocketCloseOnExec);
  curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(easy_, CURLOPT_USERAGENT,
                   (std::string("curl/") + curl_version_info(CURLVERSION_NOW)->version).c_str());
}

support::Error Transfer::verifyPeer(trust::TrustedAuthorities& trust) {
  if (support::Error err = trust.Load(); !err.ok()) return err;
  curl_easy_setopt(easy_, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  // Our own trusted authorities (trust.hpp), none of libcurl's built-in
  // places: loading a whole bundle would cost more than the rest of a run.
  curl_easy_setopt(easy_, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy_, CURLOPT_CAPATH, nullptr);
  if (curl_easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, onSslContext) != CURLE_OK) {
    return support::Error::New("this libcurl cannot take the trusted authorities from us: it is not built with OpenSSL");
  }
  curl_easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, this);
  trust_ = &trust;
  return {};
}

void Transfer::describeRequest() {
  if (hop_.method == "POST") {
    curl_easy_setopt(easy_, CURLOPT_POST, 1L);
  } else if (hop_.method == "GET") {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, hop_.method.c_str());
  }
  if (hop_.body != nullptr) {
    if (hop_.method != "POST") curl_easy_setopt(easy_, CURLOPT_UPLOAD, 1L);
    // Supplied once and never rewound (no seek function can), so libcurl
    // cannot send the request a second time on its own.
    curl_easy_setopt(easy_, CURLOPT_READFUNCTION, onReadBody);
    curl_easy_setopt(easy_, CURLOPT_READDATA, this);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop_.body->size()));
    curl_easy_setopt(easy_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(hop_.body->size()));
    // Our bodies are a few hundred bytes; libcurl allocates this buffer per
    // transfer, 64 KiB by default, and 16 KiB is its smallest.
    curl_easy_setopt(easy_, CURLOPT_UPLOAD_BUFFERSIZE, 16L * 1024);
  } else if (hop_.method == "POST") {
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, "");
  }

  for (const auto& [name, value] : *hop_.headers) {
    if (name == "Authorization" && !hop_.withAuthorization) continue;
    // The bearer token's line is built in wiped memory; libcurl keeps a
    // copy of its own.
    secret::WipedString line(name);
    line.append(": ");
    line.append(value.view());
    headers_ = curl_slist_append(headers_, line.str().c_str());
  }
  if (!hop_.referer.empty()) headers_ = curl_slist_append(headers_, ("Referer: " + hop_.referer).c_str());
  headers_ = curl_slist_append(headers_, "Expect:");  // no 100-continue round trip
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
}

support::Result<HopResponse> Transfer::run(CURLM* multi, const support::Context& ctx) {
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);

  if (CURLMcode code = curl_multi_add_handle(multi, easy_); code != CURLM_OK) return multiError(code);
  Attached attached{multi, easy_};
  CURLcode result = CURLE_OK;
  if (support::Error err = drive(multi, ctx, &result); !err.ok()) return err;
  return outcome(result, ctx);
}

support::Result<TlsSession> Transfer::connect(CURLM* multi, const support::Context& ctx) {
  curl_easy_setopt(easy_, CURLOPT_CONNECT_ONLY, 1L);
  connectOnly_ = true;
  if (CURLMcode code = curl_multi_add_handle(multi, easy_); code != CURLM_OK) return multiError(code);
  Attached attached{multi, easy_};
  CURLcode result = CURLE_OK;
  if (support::Error err = drive(multi, ctx, &result); !err.ok()) return connectFailure(result, err);
  if (fault_ || result != CURLE_OK) return connectFailure(result, failure(result, ctx));
  // libcurl lets go of a connect-only connection once it is up, and with
  // it the TLS session: what it showed was noted as the handshake ended.
  if (!session_) return support::Error::New("the TLS handshake ended without a session");
  char* ip = nullptr;
  if (curl_easy_getinfo(easy_, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip != nullptr) session_->peerAddress = ip;
  curl_easy_getinfo(easy_, CURLINFO_PRIMARY_PORT, &session_->peerPort);
  return *session_;
}

// Where the connection stopped. The server's handshake starting (we see it
// start) means that the connection and any tunnel were up.
support::Error Transfer::connectFailure(CURLcode result, support::Error cause) const {
  HandshakeStage stage = handshakeStart_ ? HandshakeStage::kTls : HandshakeStage::kConnect;
  long verifyCode = X509_V_OK;
  if (result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_RESOLVE_PROXY) {
    stage = HandshakeStage::kResolve;
  } else if (result == CURLE_PEER_FAILED_VERIFICATION) {
    stage = HandshakeStage::kVerify;
    curl_easy_getinfo(easy_, CURLINFO_SSL_VERIFYRESULT, &verifyCode);
  }
  return support::Error::Make<HandshakeError>(stage, verifyCode, std::move(cause));
}

// Runs libcurl until the exchange is over, and ends it early when the
// context ends or the handshake takes too long. The context's descriptor
// wakes the wait at once when it is cancelled.
support::Error Transfer::drive(CURLM* multi, const support::Context& ctx, CURLcode* result) {
  int wake = ctx.wakeFd();
  curl_waitfd extra{wake, CURL_WAIT_POLLIN, 0};
  for (;;) {
    int running = 0;
    if (CURLMcode code = curl_multi_perform(multi, &running); code != CURLM_OK) return multiError(code);
    if (running == 0) break;
    if (support::Error err = ctx.err(); !err.ok()) return err;
    milliseconds wait = kLongestWait;
    if (std::optional<Clock::duration> left = handshakeTimeLeft()) {
      if (*left <= Clock::duration::zero()) {
        return support::Error::New("TLS handshake did not complete within " + spoken(handshakeLimit_));
      }
      wait = std::min(wait, std::chrono::ceil<milliseconds>(*left));
    }
    CURLMcode code = curl_multi_poll(multi, wake >= 0 ? &extra : nullptr, wake >= 0 ? 1 : 0,
                                     static_cast<int>(wait.count()), nullptr);
    if (code != CURLM_OK) return multiError(code);
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) *result = message->data.result;
  }
  return {};
}

// While the server's TLS handshake that this transfer started is under way:
// how long it may still take. libcurl calls onSslContext as each handshake
// starts (a TLS proxy's too), and reports the application connect time
// once the connection is complete, the server's handshake included.
std::optional<Clock::duration> Transfer::handshakeTimeLeft() const {
  if (!handshakeStart_) return std::nullopt;
  curl_off_t connected = 0;
  if (curl_easy_getinfo(easy_, CURLINFO_APPCONNECT_TIME_T, &connected) == CURLE_OK && connected > 0) {
    return std::nullopt;
  }
  return *handshakeStart_ + handshakeLimit_ - Clock::now();
}

// The bound belongs to the server's handshake alone. Through a TLS proxy
// the first handshake is the proxy's own, and the proxy's answer to CONNECT
// follows it: both come before the tunnel is up, and connecting's bound
// covers them. True when the handshake starting is the server's.
bool Transfer::handshakeStarts() {
  long tunnel = 0;  // the status of the proxy's answer to CONNECT, 0 before it
  curl_easy_getinfo(easy_, CURLINFO_HTTP_CONNECTCODE, &tunnel);
  if (viaTlsProxy_ && tunnel == 0) return false;
  handshakeStart_ = Clock::now();
  return true;
}

namespace {

std::chrono::system_clock::time_point endOf(const X509* cert) {
  tm end{};
  if (ASN1_TIME_to_tm(X509_get0_notAfter(cert), &end) != 1) return {};
  return std::chrono::system_clock::from_time_t(timegm(&end));
}

// The subject's common name, or its one-line form when it has none.
std::string nameOf(const X509* cert) {
  const X509_NAME* subject = X509_get_subject_name(cert);
  int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (at >= 0) {
    unsigned char* utf8 = nullptr;
    int size = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
    if (size >= 0) {
      std::string name(reinterpret_cast<const char*>(utf8), static_cast<size_t>(size));
      OPENSSL_free(utf8);
      return name;
    }
  }
  char line[256];
  X509_NAME_oneline(subject, line, sizeof line);
  return line;
}

// Where an SSL context keeps the transfer that watches its handshake.
int transferIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

}  // namespace

// For connect(): OpenSSL checks the host name within the handshake, so that
// a certificate for another name is refused with a verify code of its own
// (libcurl's check, which comes after the handshake, gives none), and the
// end of the handshake is watched for what the session shows.
void Transfer::watchHandshake(SSL_CTX* sslCtx) {
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(sslCtx);
  std::string host = hop_.url.hostname();
  if (isIpAddress(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
  } else {
    X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    // A wildcard stands for a whole label ("*.example.com"), as libcurl
    // and browsers hold; OpenSSL alone would take "w*.example.com" too,
    // and libcurl's refusal after it gives no verify code.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  }
  SSL_CTX_set_ex_data(sslCtx, transferIndex(), this);
  SSL_CTX_set_info_callback(sslCtx, onTlsInfo);
}

void Transfer::noteSession(const SSL* ssl) {
  TlsSession session;
  session.protocol = SSL_get_version(ssl);
  const unsigned char* alpn = nullptr;
  unsigned int alpnSize = 0;
  SSL_get0_alpn_selected(ssl, &alpn, &alpnSize);
  session.http2 = std::string_view(reinterpret_cast<const char*>(alpn), alpn != nullptr ? alpnSize : 0) == "h2";
  if (X509* cert = SSL_get0_peer_certificate(ssl)) session.notAfter = endOf(cert);
  if (STACK_OF(X509)* chain = SSL_get0_verified_chain(ssl)) {
    for (int i = 0; i < sk_X509_num(chain); ++i) {
      X509* cert = sk_X509_value(chain, i);
      session.chain.push_back({nameOf(cert), endOf(cert)});
    }
  }
  session_ = std::move(session);
}

// libcurl reports both of its timers as one code. Connecting's fires first
// when it ends first, and the call's not before the deadline: which one it
// was shows in which of the two the time of the failure lies nearer to,
// whatever the few milliseconds between libcurl's clock and ours.
bool Transfer::connectingTimedOut() const {
  return connectEnds_ && Clock::now() < *connectEnds_ + (deadline_ - *connectEnds_) / 2;
}

support::Result<HopResponse> Transfer::outcome(CURLcode result, const support::Context& ctx) {
  // We stop a transfer on purpose by failing a write once what is wanted
  // of the response is there.
  bool complete = result == CURLE_OK || (stopped_ && result == CURLE_WRITE_ERROR);
  if (fault_ || !complete) return failure(result, ctx);
  // libcurl takes a connection closed inside the head for the end of it.
  if (!headDone_) return support::Error::New("the connection closed before the answer's head was complete");
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  HopResponse response;
  response.status = static_cast<int>(status);
  if (location_ && !location_->empty()) response.location = std::move(location_);
  response.bodyCut = body_.cut();
  response.body = body_.release();
  return response;
}

// Why an exchange that did not complete failed: what a callback met, the
// context's end, or libcurl's own words.
support::Error Transfer::failure(CURLcode result, const support::Context& ctx) {
  if (fault_) {
    try {
      std::rethrow_exception(fault_);
    } catch (...) {
      return support::Error::FromCurrentException();
    }
  }
  if (support::Error err = ctx.err(); !err.ok()) return err;
  if (result == CURLE_OPERATION_TIMEDOUT && contextBounds_ && !connectingTimedOut()) {
    return support::ContextDeadlineExceeded();
  }
  if (result == CURLE_SEND_FAIL_REWIND) {
    return support::Error::New("connection closed before the answer came; the request is not sent a second time");
  }
  return support::Error::New(errorText_[0] != '\0' ? std::string(errorText_) : curl_easy_strerror(result));
}

// The body's stated length has all arrived (counted before gzip is undone,
// as the length counts it). False for a body without a stated length: a
// chunked one, or one that ends when the connection does.
bool Transfer::bodyArrivedWhole() const {
  curl_off_t stated = -1;
  curl_off_t arrived = 0;
  if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &stated) != CURLE_OK || stated < 0) return false;
  return curl_easy_getinfo(easy_, CURLINFO_SIZE_DOWNLOAD_T, &arrived) == CURLE_OK && arrived >= stated;
}

// Header lines of every response libcurl reads come here, each head
// starting with its status line: informational ones, redirects, the final
// one, and trailers after a body.
bool Transfer::takeHeaderLine(std::string_view line) {
  if (line.rfind("HTTP/", 0) == 0) {
    inHead_ = true;
    headDone_ = false;
    location_.reset();
    return true;
  }
  if (!inHead_) return true;
  if (line == "\r\n" || line == "\n") {
    inHead_ = false;
    return headComplete();
  }
  constexpr std::string_view kLocation = "location:";
  if (!location_ && startsWithFold(line, kLocation)) location_ = std::string(trimmed(line.substr(kLocation.size())));
  return true;
}

// A response's head is complete: how much of its body is read follows from
// its status. False ends the transfer here.
bool Transfer::headComplete() {
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return true;  // informational: the real head follows
  headDone_ = true;
  BodyUse use = BodyUse::kUpToCap;  // a refusal, shown up to the cap
  if (status <= 299) use = hop_.successBody;
  if (isFollowed(static_cast<int>(status)) && location_ && !location_->empty()) use = BodyUse::kDrained;
  body_ = ResponseBody(use);
  if (use != BodyUse::kNone) return true;
  stopped_ = true;
  return false;
}

size_t Transfer::onHeader(char* data, size_t size, size_t count, void* self) noexcept {
  auto* transfer = static_cast<Transfer*>(self);
  try {
    return transfer->takeHeaderLine(std::string_view(data, size * count)) ? size * count : kStopWriting;
  } catch (...) {
    transfer->noteFault();
    return kStopWriting;
  }
}

size_t Transfer::onBody(char* data, size_t size, size_t count, void* self) noexcept {
  auto* transfer = static_cast<Transfer*>(self);
  try {
    // Once nothing more of the body is wanted (here a complete value, even
    // with its chunk taken): when all of its stated length is here, libcurl
    // ends the exchange itself and keeps the connection for the next
    // request; otherwise the exchange ends now, whatever the peer still
    // sends or holds back, and libcurl closes the connection, whose rest
    // was never read.
    bool wanted = transfer->body_.take(std::string_view(data, size * count));
    if ((wanted && !transfer->body_.finished()) || transfer->bodyArrivedWhole()) return size * count;
    transfer->stopped_ = true;
    return kStopWriting;
  } catch (...) {
    transfer->noteFault();
    return kStopWriting;
  }
}

size_t Transfer::onReadBody(char* buffer, size_t size, size_t count, void* self) noexcept {
  auto* transfer = static_cast<Transfer*>(self);
  std::string_view body = transfer->hop_.body->view();
  size_t n = std::min(size * count, body.size() - transfer->bodyOffset_);
  std::memcpy(buffer, body.data() + transfer->bodyOffset_, n);
  transfer->bodyOffset_ += n;
  return n;
}

CURLcode Transfer::onSslContext(CURL*, void* sslCtx, void* self) noexcept {
  auto* transfer = static_cast<Transfer*>(self);
  try {
    auto* ctx = static_cast<SSL_CTX*>(sslCtx);
    if (transfer->handshakeStarts() && transfer->connectOnly_) transfer->watchHandshake(ctx);
    // Every new TLS context trusts exactly the loaded authorities.
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    bool added = store != nullptr && transfer->trust_->AddTo(store).ok();
    return added ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
  } catch (...) {
    transfer->noteFault();
    return CURLE_ABORTED_BY_CALLBACK;
  }
}

void Transfer::onTlsInfo(const SSL* ssl, int where, int) noexcept {
  if ((where & SSL_CB_HANDSHAKE_DONE) == 0) return;
  auto* transfer = static_cast<Transfer*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), transferIndex()));
  if (transfer == nullptr) return;
  try {
    transfer->noteSession(ssl);
  } catch (...) {
    transfer->noteFault();
  }
}

}  // namespace https
