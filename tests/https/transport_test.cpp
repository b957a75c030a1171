// The transport under the client, against real servers on 127.0.0.1:
// redirects, certificates, proxies, limits of time and of what is read, and
// never sending twice.
#include "https/transport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "support/format.hpp"
#include "testing/broken_server.hpp"
#include "testing/certs.hpp"
#include "testing/https_server.hpp"
#include "testing/nghttpd.hpp"
#include "testing/paths.hpp"
#include "testing/raw_servers.hpp"
#include "testing/scoped.hpp"
#include "testing/temp_dir.hpp"

namespace https {
namespace {

using ::testing::AllOf;
using ::testing::AnyOf;
using ::testing::EndsWith;
using ::testing::StartsWith;
using testing_support::AnswerOnceServer;
using testing_support::BrokenServer;
using testing_support::ConnectProxy;
using testing_support::HttpsServer;
using testing_support::Listener;
using testing_support::RecordedRequest;

// A POST of {"n":1} to `url` with the client's headers. By default the body
// of a 2xx answer is not read.
HttpRequest postTo(const std::string& url, BodyUse successBody = BodyUse::kNone) {
  HttpRequest request;
  request.method = "POST";
  request.url = url::Url::parse(url).value();
  request.headers = {{"Accept", "application/json"},
                     {"Authorization", "Bearer tvr-key"},
                     {"Content-Type", "application/json"}};
  request.body = secret::WipedString(R"({"n":1})");
  request.successBody = successBody;
  return request;
}

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::UseTestAuthority(); }

  // Sends postTo(url) with a transport of its own, which goes before the
  // servers do, so that no kept-alive connection holds their stop.
  support::Result<HttpResponse> send(const std::string& url, TransportLimits limits = {},
                                     const support::Context& ctx = support::Context::Background(),
                                     BodyUse successBody = BodyUse::kNone) {
    Transport transport(limits);
    return transport.RoundTrip(ctx, postTo(url, successBody));
  }
};

// A body of `prefix` and then `filler` without end, as long as the reader
// reads (and 64 MB at most, so a reader that never stops still ends).
void endlessBody(httplib::Response& res, std::string prefix, char filler) {
  auto sent = std::make_shared<size_t>(0);
  auto chunk = std::make_shared<std::string>(64 * 1024, filler);
  res.set_chunked_content_provider("application/json", [prefix, sent, chunk](size_t, httplib::DataSink& sink) {
    if (*sent == 0 && !prefix.empty() && !sink.write(prefix.data(), prefix.size())) return false;
    if (*sent >= (size_t{64} << 20)) {
      sink.done();
      return true;
    }
    *sent += chunk->size();
    return sink.write(chunk->data(), chunk->size());
  });
}

TEST_F(TransportTest, FollowsRedirectsByStatus) {
  struct Case {
    int status;
    const char* method;
    const char* body;
  };
  const Case cases[] = {
      {301, "GET", ""}, {302, "GET", ""}, {303, "GET", ""}, {307, "POST", R"({"n":1})"}, {308, "POST", R"({"n":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    HttpsServer server([&](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/start") {
        res.status = c.status;
        res.set_header("Location", "/next");
      }
    });
    ASSERT_TRUE(send(server.url("/start")).ok());
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const RecordedRequest& next = requests[1];
    EXPECT_EQ(next.path, "/next");
    EXPECT_EQ(next.method, c.method);
    EXPECT_EQ(next.body, c.body);
    EXPECT_EQ(next.has("Content-Length"), *c.body != '\0');
    EXPECT_EQ(next.header("Content-Type"), "application/json");
    EXPECT_EQ(next.header("Accept"), "application/json");
    EXPECT_EQ(next.header("Authorization"), "Bearer tvr-key");
    EXPECT_EQ(next.header("Referer"), server.url("/start"));
  }
}

TEST_F(TransportTest, StopsAtTheTenthRedirect) {
  HttpsServer server([](const httplib::Request&, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", "/again");
  });
  auto response = send(server.url("/first"));

  EXPECT_EQ(response.error().message(), "stopped after 10 redirects");
  EXPECT_EQ(server.requests().size(), 10u);
}

TEST_F(TransportTest, WithholdsAuthorizationFromOtherHosts) {
  struct Case {
    const char* name;
    std::vector<std::string> hosts;  // the host of each request in turn
    std::vector<bool> authorized;
  };
  const Case cases[] = {
      {"same host keeps it", {"127.0.0.1", "127.0.0.1"}, {true, true}},
      {"another host drops it", {"127.0.0.1", "localhost"}, {true, false}},
      {"the way back drops it too", {"localhost", "127.0.0.1"}, {true, false}},
      {"once dropped it stays dropped", {"127.0.0.1", "localhost", "localhost"}, {true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> locations;
    // Each hop is numbered in its path: /hop/<n>.
    HttpsServer redirecting([&](const httplib::Request& req, httplib::Response& res) {
      size_t n = std::stoul(req.path.substr(5));
      if (n + 1 < c.hosts.size()) {
        res.status = 307;
        res.set_header("Location", locations[n + 1]);
      }
    });
    for (size_t i = 0; i < c.hosts.size(); ++i) locations.push_back(redirecting.url("/hop/" + std::to_string(i), c.hosts[i]));

    ASSERT_TRUE(send(locations[0]).ok());
    auto requests = redirecting.requests();
    ASSERT_EQ(requests.size(), c.hosts.size());
    for (size_t i = 0; i < requests.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(requests[i].has("Authorization"), c.authorized[i]);
      EXPECT_EQ(requests[i].header("Accept"), "application/json");
      EXPECT_EQ(requests[i].header("Content-Type"), "application/json");
    }
  }
}

TEST_F(TransportTest, RefererNamesThePreviousUrlUnlessHttpsToHttp) {
  HttpsServer plain(nullptr, {.tls = false});
  HttpsServer secure([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/to-plain") {
      res.status = 307;
      res.set_header("Location", plain.url("/landed"));
    }
  });
  HttpsServer plainToSecure(
      [&](const httplib::Request&, httplib::Response& res) {
        res.status = 307;
        res.set_header("Location", secure.url("/landed"));
      },
      {.tls = false});

  ASSERT_TRUE(send(secure.url("/to-plain")).ok());
  ASSERT_TRUE(send(plainToSecure.url("/from-plain")).ok());

  ASSERT_EQ(plain.requests().size(), 1u);
  EXPECT_FALSE(plain.requests()[0].has("Referer"));
  ASSERT_EQ(secure.requests().size(), 2u);
  EXPECT_EQ(secure.requests()[1].header("Referer"), plainToSecure.url("/from-plain"));
}

TEST_F(TransportTest, RefererNeverCarriesTheChallenge) {
  HttpsServer server([](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/cb") {
      res.status = 308;
      res.set_header("Location", "/moved");
    }
  });

  ASSERT_TRUE(send(server.url("/cb?code=S3CRET-challenge&z=1")).ok());

  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0].query, "code=S3CRET-challenge&z=1");
  EXPECT_EQ(server.requests()[1].header("Referer"), server.url("/cb?code=*** REDACTED ***&z=1"));
}

TEST_F(TransportTest, RefusesPlainHttpToHostsThatAreNotLoopback) {
  HttpsServer server([](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "http://example.invalid/next");
  });
  struct Case {
    const char* name;
    std::string url;
    size_t serverRequests;
  };
  const Case cases[] = {
      {"first request", "http://example.invalid/api", 0},
      {"redirect", server.url("/start"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = server.requests().size();
    auto response = send(c.url);
    EXPECT_EQ(response.error().message(), "refusing plain http to a host that is not loopback; use https");
    EXPECT_EQ(server.requests().size() - before, c.serverRequests);
  }
}

TEST_F(TransportTest, UndoesGzip) {
  std::string json = R"({"data":{"challenge":"zipped"}})";
  std::string zipped;
  httplib::detail::gzip_compressor compressor;
  compressor.compress(json.data(), json.size(), true, [&](const char* data, size_t n) {
    zipped.append(data, n);
    return true;
  });
  for (int status : {200, 400}) {
    SCOPED_TRACE(status);
    HttpsServer server([&](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_header("Content-Encoding", "gzip");
      res.set_content(zipped, "application/octet-stream");
    });
    auto response = send(server.url("/x"), {}, support::Context::Background(), BodyUse::kFirstJsonValue);
    ASSERT_TRUE(response.ok()) << response.error().message();
    EXPECT_EQ(response.value().status, status);
    EXPECT_EQ(response.value().body.view(), json);
    EXPECT_EQ(server.requests().at(0).header("Accept-Encoding"), "gzip");
  }
}

TEST_F(TransportTest, VerifiesTheServerCertificate) {
  std::string certs = testing_support::CertsDir();
  testing_support::TempDir hashed;
  ASSERT_EQ(symlink((certs + "/ca.pem").c_str(), hashed.file(testing_support::HashedName(testing_support::CertPem("ca"))).c_str()), 0);

  struct Case {
    const char* name;
    const char* cert;
    std::string certFile;  // "" unsets SSL_CERT_FILE
    std::string certDir;   // "" unsets SSL_CERT_DIR
    bool ok;
  };
  const Case cases[] = {
      {"trusted through SSL_CERT_FILE", "server", certs + "/ca.pem", "", true},
      {"trusted through SSL_CERT_DIR", "server", "", hashed.path(), true},
      {"unknown to the system's authorities", "server", "", "", false},
      {"signed by nobody trusted", "untrusted", certs + "/ca.pem", "", false},
      {"for another name", "wrong-name", certs + "/ca.pem", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.certFile.empty() ? unsetenv("SSL_CERT_FILE") : setenv("SSL_CERT_FILE", c.certFile.c_str(), 1);
    c.certDir.empty() ? unsetenv("SSL_CERT_DIR") : setenv("SSL_CERT_DIR", c.certDir.c_str(), 1);
    HttpsServer server(nullptr, {.cert = c.cert});
    std::string url = server.url("/x");

    auto response = send(url);

    EXPECT_EQ(response.ok(), c.ok) << response.error().message();
    EXPECT_EQ(server.requests().size(), c.ok ? 1u : 0u);
  }
}

// The bundle is read when the first https request needs it, and only then:
// a later connection is judged by what was read.
TEST_F(TransportTest, ReadsTheBundleOnce) {
  testing_support::TempDir dir;
  std::string bundle = dir.write("bundle.pem", testing_support::CertPem("ca"));
  setenv("SSL_CERT_FILE", bundle.c_str(), 1);
  HttpsServer first, second;
  Transport transport;
  ASSERT_TRUE(transport.RoundTrip(support::Context::Background(), postTo(first.url("/x"))).ok());

  ASSERT_EQ(unlink(bundle.c_str()), 0);
  auto response = transport.RoundTrip(support::Context::Background(), postTo(second.url("/x")));

  EXPECT_TRUE(response.ok()) << response.error().message();
  EXPECT_EQ(second.requests().size(), 1u);
}

TEST_F(TransportTest, SendsNothingWithoutItsTrustedAuthorities) {
  testing_support::TempDir dir;
  struct Case {
    const char* name;
    std::string bundle;
    std::string cause;
  };
  const Case cases[] = {
      {"a bundle that is not there", dir.file("missing.pem"),
       "trusted certificate authorities: open " + dir.file("missing.pem") + ": no such file or directory"},
      {"a bundle without certificates", dir.write("empty.pem", ""),
       "trusted certificate authorities: no certificate in " + dir.file("empty.pem")},
  };
  HttpsServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("SSL_CERT_FILE", c.bundle.c_str(), 1);

    auto response = send(server.url("/x"));

    EXPECT_EQ(response.error().message(), c.cause);
  }
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(TransportTest, TakesProxiesFromTheEnvironment) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> env;  // "" names the test proxy, "-" is empty
    bool proxied;
    bool tls = true;
  };
  const Case cases[] = {
      {"HTTPS_PROXY", {{"HTTPS_PROXY", ""}}, true},
      {"https_proxy", {{"https_proxy", ""}}, true},
      {"the upper-case name wins", {{"HTTPS_PROXY", ""}, {"https_proxy", "http://127.0.0.1:1"}}, true},
      {"an empty upper-case value counts as unset", {{"HTTPS_PROXY", "-"}, {"https_proxy", ""}}, true},
      {"HTTP_PROXY is not for https", {{"HTTP_PROXY", ""}}, false},
      {"NO_PROXY exempts the host", {{"HTTPS_PROXY", ""}, {"NO_PROXY", "127.0.0.1"}}, false},
      {"no_proxy exempts the host", {{"HTTPS_PROXY", ""}, {"no_proxy", "127.0.0.1"}}, false},
      {"plain http to loopback goes direct", {{"HTTP_PROXY", "http://127.0.0.1:1"}, {"http_proxy", "http://127.0.0.1:1"}},
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::UseTestAuthority();
    ConnectProxy proxy;
    HttpsServer server(nullptr, {.tls = c.tls});
    for (const auto& [name, value] : c.env) {
      setenv(name, value.empty() ? proxy.url().c_str() : value == "-" ? "" : value.c_str(), 1);
    }

    auto response = send(server.url("/x"));

    EXPECT_TRUE(response.ok()) << response.error().message();
    EXPECT_EQ(server.requests().size(), 1u) << "a proxy's answer to CONNECT is not the server's";
    auto targets = proxy.targets();
    if (c.proxied) {
      EXPECT_EQ(targets, std::vector<std::string>{"CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1"});
    } else {
      EXPECT_TRUE(targets.empty());
    }
  }
  testing_support::UseTestAuthority();
}

TEST_F(TransportTest, EndsACallAtItsTimeLimitOrWithItsContext) {
  Listener silent;  // accepts into its backlog and never answers
  std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/x";
  struct Case {
    const char* name;
    TransportLimits limits;
    std::function<support::Context()> ctx;  // made when the case runs
    std::string cause;
  };
  const Case cases[] = {
      {"the transport's limit", {.call = std::chrono::milliseconds(200)}, support::Context::Background,
       "Operation timed out"},
      {"the context's deadline", {}, [] { return support::Context::WithTimeout(std::chrono::milliseconds(200)); },
       "context deadline exceeded"},
      {"a context that has ended",
       {},
       [] {
         support::Context ctx = support::Context::WithCancel();
         ctx.cancel();
         return ctx;
       },
       "context canceled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = send(url, c.limits, c.ctx());
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().message().rfind(c.cause, 0), 0u) << response.error().message();
  }
}

TEST_F(TransportTest, CancellingTheContextAbortsACallInFlight) {
  Listener listener;
  support::Context ctx = support::Context::WithCancel();
  std::atomic<bool> stop{false};
  // Cancels once the request has arrived, then holds the connection open
  // without answering.
  std::thread server([&] {
    int conn = listener.accept(stop);
    if (conn < 0) return;
    std::string head;
    if (testing_support::ReadRequest(conn, stop, &head)) ctx.cancel();
    while (!stop) poll(nullptr, 0, testing_support::kRawPollMs);
    close(conn);
  });
  std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/x";

  auto response = send(url, {}, ctx);
  stop = true;
  server.join();

  EXPECT_EQ(response.error().message(), "context canceled");
}

TEST_F(TransportTest, NeverSendsARequestTwice) {
  AnswerOnceServer server;
  Transport transport;
  HttpRequest request = postTo(server.url("/x"), BodyUse::kFirstJsonValue);

  ASSERT_TRUE(transport.RoundTrip(support::Context::Background(), request).ok());
  auto response = transport.RoundTrip(support::Context::Background(), request);

  EXPECT_EQ(response.error().message(),
            "connection closed before the answer came; the request is not sent a second time");
  EXPECT_EQ(server.requests(), 2);
}

// The platform is not ours: no answer, however long, is read further than
// what it is read for.
TEST_F(TransportTest, ReadsABodyOnlyAsFarAsItIsWanted) {
  const std::string value = R"({"data":{"challenge":"c"}})";
  struct Case {
    const char* name;
    int status;          // of the first answer; a redirect leads to /final, which answers `value`
    std::string prefix;  // of the first answer's endless body
    char filler;
    BodyUse successBody;
    int wantStatus;
    std::string wantBody;
    bool wantCut;
  };
  const Case cases[] = {
      {"a refusal is kept up to the cap", 500, "", 'e', BodyUse::kFirstJsonValue, 500,
       std::string(kMaxKeptBody, 'e'), true},
      {"a success is read to the end of its value", 200, value, 'x', BodyUse::kFirstJsonValue, 200, value, false},
      {"a success whose value has no end is cut", 200, "\"", 'v', BodyUse::kFirstJsonValue, 200,
       "\"" + std::string(kMaxKeptBody - 1, 'v'), true},
      {"a success without a body to read ends with its head", 200, "", 'e', BodyUse::kNone, 200, "", false},
      {"a redirect's body is not kept", 307, "", 'e', BodyUse::kFirstJsonValue, 200, value, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpsServer server([&](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/final") {
        res.set_content(value, "application/json");
        return;
      }
      res.status = c.status;
      if (c.status == 307) res.set_header("Location", "/final");
      endlessBody(res, c.prefix, c.filler);
    });

    auto response = send(server.url("/x"), {}, support::Context::Background(), c.successBody);

    ASSERT_TRUE(response.ok()) << response.error().message();
    EXPECT_EQ(response.value().status, c.wantStatus);
    EXPECT_EQ(response.value().body.size(), c.wantBody.size());
    EXPECT_TRUE(response.value().body.view() == c.wantBody) << response.value().body.view().substr(0, 100);
    EXPECT_EQ(response.value().bodyCut, c.wantCut);
  }
}

// A 2xx answer whose body is not wanted is a success as soon as its head is
// complete, whatever follows it, or does not.
TEST_F(TransportTest, ASuccessWithoutABodyToReadEndsWithItsHead) {
  struct Case {
    const char* name;
    std::string answer;
    BrokenServer::Then then;
    int status;
  };
  const Case cases[] = {
      {"a gzip head over bytes that are not gzip",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 12\r\n\r\nnot gzip !!!", BrokenServer::Then::Close,
       200},
      {"a body shorter than its stated length", "HTTP/1.1 201 Created\r\nContent-Length: 100\r\n\r\n{\"ok",
       BrokenServer::Then::Close, 201},
      {"a body that stops coming", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{", BrokenServer::Then::Stall,
       200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrokenServer server(c.answer, c.then);

    // A transport that waited for the body would fail at this limit.
    auto response = send(server.url("/cb"), {.call = std::chrono::seconds(5)});

    ASSERT_TRUE(response.ok()) << response.error().message();
    EXPECT_EQ(response.value().status, c.status);
    EXPECT_EQ(response.value().body.view(), "");
  }
}

// libcurl takes a connection closed inside the head for its end; an answer
// whose head never ended is no answer.
TEST_F(TransportTest, AHeadCutShortIsAFailure) {
  BrokenServer server("HTTP/1.1 200 OK\r\nContent-Len", BrokenServer::Then::Close);

  auto response = send(server.url("/cb"));

  EXPECT_EQ(response.error().message(), "the connection closed before the answer's head was complete");
}

// A connection that never completes holds the call for connecting's bound,
// not for the whole call (here the context's deadline, which would end it
// with its own cause).
TEST_F(TransportTest, BoundsConnecting) {
  testing_support::FullListener unreachable;
  std::string port = std::to_string(unreachable.port());
  for (const char* scheme : {"http", "https"}) {
    SCOPED_TRACE(scheme);
    std::string url = std::string(scheme) + "://127.0.0.1:" + port + "/x";

    auto response = send(url, {.connect = std::chrono::milliseconds(300)},
                         support::Context::WithTimeout(std::chrono::seconds(30)));

    ASSERT_FALSE(response.ok());
    // libcurl words it by where its timer finds the attempt.
    EXPECT_THAT(response.error().message(),
                AnyOf(StartsWith("Connection timeout after "),
                      AllOf(StartsWith("Failed to connect to 127.0.0.1 port " + port + " after "),
                            EndsWith(" ms: Timeout was reached"))));
  }
}

// A server that takes the connection and never says a word holds the call
// for the handshake's bound, not for the whole connect time.
TEST_F(TransportTest, BoundsTheTlsHandshake) {
  Listener silent;  // connections complete in its backlog, and nothing answers
  std::string url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/x";
  for (bool proxied : {false, true}) {
    SCOPED_TRACE(proxied ? "through a proxy's tunnel" : "direct");
    ConnectProxy proxy;
    std::optional<testing_support::ScopedEnv> viaProxy;
    if (proxied) viaProxy.emplace("HTTPS_PROXY", proxy.url().c_str());

    auto response = send(url, {.handshake = std::chrono::milliseconds(300)});

    EXPECT_EQ(response.error().message(), "TLS handshake did not complete within 300 milliseconds");
    if (proxied) {
      EXPECT_EQ(proxy.targets().size(), 1u);
    }
  }
}

// The handshake's bound is the server's handshake's alone. Through a TLS
// proxy, the proxy's own handshake and its answer to CONNECT come first,
// under connecting's bound: a proxy slower to connect onward than the
// handshake's bound is waited for, and the server's handshake behind it is
// still bounded.
TEST_F(TransportTest, BoundsOnlyTheServersHandshakeBehindATlsProxy) {
  Listener silent;
  HttpsServer server;
  struct Case {
    const char* name;
    std::string url;
    std::string cause;  // "" for a success
  };
  const Case cases[] = {
      {"a server that answers", server.url("/x"), ""},
      {"a server that never answers its handshake", "https://127.0.0.1:" + std::to_string(silent.port()) + "/x",
       "TLS handshake did not complete within 300 milliseconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectProxy proxy({.tls = true, .connectDelay = std::chrono::milliseconds(600)});
    testing_support::ScopedEnv viaProxy("HTTPS_PROXY", proxy.url().c_str());

    auto response = send(c.url, {.handshake = std::chrono::milliseconds(300)});

    if (c.cause.empty()) {
      EXPECT_TRUE(response.ok()) << response.error().message();
    } else {
      EXPECT_EQ(response.error().message(), c.cause);
    }
    EXPECT_EQ(proxy.targets().size(), 1u);
  }
  EXPECT_EQ(server.requests().size(), 1u);
}

// A proxy's user information reaches the proxy decoded, as libcurl sends it
// (Basic), though libcurl gets it apart from the address.
TEST_F(TransportTest, GivesTheProxyItsUserInformation) {
  ConnectProxy proxy;
  HttpsServer server;
  std::string hostAndPort = proxy.url().substr(std::string("http://").size());
  testing_support::ScopedEnv viaProxy("HTTPS_PROXY", ("http://us%65r:p%40ss@" + hostAndPort).c_str());

  auto response = send(server.url("/x"));

  ASSERT_TRUE(response.ok()) << response.error().message();
  std::vector<std::string> heads = proxy.heads();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_NE(heads[0].find("\r\nProxy-Authorization: Basic dXNlcjpwQHNz"), std::string::npos) << heads[0];
}

// HTTP/2 is asked for over TLS and used when the server offers it. nghttpd
// speaks nothing else, so an answer from it at all came over HTTP/2; its
// log shows the frames.
TEST_F(TransportTest, GoesOverHttp2WhenTheServerOffersIt) {
  if (testing_support::Nghttpd::Program().empty()) GTEST_SKIP() << "nghttpd is not installed (nghttp2-server)";
  testing_support::Nghttpd server;

  auto response = send(server.url("/echo"), {}, support::Context::Background(), BodyUse::kUpToCap);

  ASSERT_TRUE(response.ok()) << response.error().message() << "\n" << server.log();
  EXPECT_EQ(response.value().status, 200);
  EXPECT_EQ(response.value().body.view(), R"({"n":1})");
  std::string log = server.log();
  EXPECT_NE(log.find("recv HEADERS frame"), std::string::npos) << log;
  EXPECT_NE(log.find(":method: POST"), std::string::npos) << log;
}
}  // namespace
}  // namespace https
