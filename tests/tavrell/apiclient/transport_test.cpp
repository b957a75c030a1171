// The transport under the client, against real servers on 127.0.0.1:
// redirects, certificates, proxies, limits, and never sending twice.
#include "tavrell/apiclient/transport.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "support/format.hpp"
#include "tavrell/apiclient/api.hpp"
#include "tavrell/apiclient/errors.hpp"
#include "testing/certs.hpp"
#include "testing/https_server.hpp"
#include "testing/paths.hpp"
#include "testing/raw_servers.hpp"
#include "testing/temp_dir.hpp"

namespace apiclient {
namespace {

using testing_support::HttpsServer;
using testing_support::AnswerOnceServer;
using testing_support::ConnectProxy;
using testing_support::Listener;
using testing_support::RecordedRequest;

// Exercises the transport behind a client's post: how it follows redirects, which headers it
// carries along, which certificates it accepts, which proxy it takes and when it gives up. Most
// tests start a server, call send with its address, and compare the returned error with the
// requests the server recorded. Since send makes a new client each time, tests about what a client
// keeps between calls make their own instead. The last two tests check the host name rules alone,
// without a server.
class TransportTest : public ::testing::Test {
 protected:
  // Some tests change SSL_CERT_FILE and do not put it back, so the test authority is set up again
  // before each one.
  void SetUp() override { testing_support::UseTestAuthority(); }

  // POSTs {"n":1} to `url` with a client of its own; the answer is not
  // decoded. The client goes before the servers do, so that no kept-alive
  // connection holds their stop.
  support::Error send(const std::string& url, std::vector<ClientOption> opts = {},
                      const support::Context& ctx = support::Context::Background()) {
    auto client = NewClient(secret::String("tvr-key"), std::move(opts));
    Json body{{"n", 1}};
    support::Error err = client->post(ctx, url, &body, nullptr);
    connectionsOpened_ = client->connectionsOpened();
    return err;
  }
  // Belongs to the latest send, and is 0 when that call was refused before it connected.
  long connectionsOpened_ = 0;
};

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST_F(TransportTest, FollowsRedirectsByStatus) {
  struct Case {
    int status;
    const char* method;
    const char* body;
  };
  // 301, 302 and 303 turn the POST into a GET without a body, while 307 and 308 repeat the method
  // and the body.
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
    // A GET that lost its body must not announce a length either, although its Content-Type stays
    // as it was.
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
  std::string url = server.url("/first");

  support::Error err = send(url);

  // The error names the address the caller gave, not /again where the chain stopped.
  EXPECT_EQ(err.message(), "Post " + support::Quote(url) + ": stopped after 10 redirects");
  // The first request and nine followed redirects make ten; the tenth redirect answer is received
  // but not followed.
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
    // Declared ahead of the server because the handler reads it by reference, and filled once the
    // server's port is known but before the first request.
    std::vector<std::string> locations;
    // Each hop is numbered in its path: /hop/<n>.
    HttpsServer redirecting([&](const httplib::Request& req, httplib::Response& res) {
      // Skips the five characters of /hop/, so /hop/2 gives 2. With three hosts, hops 0 and 1
      // redirect and hop 2 ends the chain, since 2 + 1 is not below 3.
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

TEST_F(TransportTest, NamesThePreviousUrlInRefererExceptFromHttpsToHttp) {
  // The servers are declared in the order their handlers need them: secure redirects to plain, and
  // plainToSecure redirects to secure.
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
    // The .invalid domain is reserved and does not resolve, so a refusal that came only after a
    // name lookup would show as a different failure.
    res.set_header("Location", "http://example.invalid/next");
  });
  struct Case {
    const char* name;
    std::string url;
    // Serves as the expected count of connections as well as of requests: the redirect case makes
    // one of each before it is refused, the first request none.
    size_t serverRequests;
  };
  const Case cases[] = {
      {"first request", "http://example.invalid/api", 0},
      {"redirect", server.url("/start"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = server.requests().size();
    support::Error err = send(c.url);
    EXPECT_EQ(err.message(), "Post " + support::Quote(c.url) + ": refusing plain http to a host that is not loopback; use https");
    EXPECT_EQ(connectionsOpened_, static_cast<long>(c.serverRequests));
    EXPECT_EQ(server.requests().size() - before, c.serverRequests);
  }
}

TEST_F(TransportTest, UndoesGzip) {
  std::string json = R"({"data":{"challenge":"zipped"}})";
  std::string zipped;
  httplib::detail::gzip_compressor compressor;
  // The third argument marks this as the last block, so the compressor finishes the gzip stream;
  // without it the data could be cut short.
  compressor.compress(json.data(), json.size(), true, [&](const char* data, size_t n) {
    zipped.append(data, n);
    return true;
  });
  // The answer's body is used in two ways, decoded on success and quoted in the error on failure,
  // and both must see the unzipped text.
  for (int status : {200, 400}) {
    SCOPED_TRACE(status);
    HttpsServer server([&](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_header("Content-Encoding", "gzip");
      res.set_content(zipped, "application/octet-stream");
    });
    auto client = NewClient(secret::String("k"), {WithBaseUrl(server.url("/"))});
    auto claims = client->RequestApiKeyAcquisitionClaims(support::Context::Background(), {}, "");
    if (status == 200) {
      ASSERT_TRUE(claims.ok()) << claims.error().message();
      EXPECT_EQ(claims.value().Challenge.Reveal(), "zipped");
    } else {
      const HTTPError* err = claims.error().as<HTTPError>();
      ASSERT_NE(err, nullptr);
      EXPECT_EQ(err->Message, json);
    }
    EXPECT_EQ(server.requests().at(0).header("Accept-Encoding"), "gzip");
  }
}

TEST_F(TransportTest, VerifiesTheServerCertificate) {
  std::string certs = testing_support::CertsDir();
  testing_support::TempDir hashed;
  // OpenSSL looks up a certificate in a directory by a file name made from its subject's hash, so
  // ca.pem is linked under that name.
  ASSERT_EQ(symlink((certs + "/ca.pem").c_str(), hashed.file(testing_support::HashedName(testing_support::CertPem("ca"))).c_str()), 0);

  struct Case {
    const char* name;
    const char* cert;
    std::string certFile;  // "" unsets SSL_CERT_FILE
    std::string certDir;   // "" unsets SSL_CERT_DIR
    bool ok;
  };
  // A certificate passes only if its signer is trusted and it names the host. The third case
  // clears both variables, which leaves the system's own authorities, and these do not know the
  // test authority.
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

    support::Error err = send(url);

    EXPECT_EQ(err.ok(), c.ok) << err.message();
    if (!c.ok) {
      EXPECT_TRUE(startsWith(err.message(), "Post " + support::Quote(url) + ": ")) << err.message();
    }
    EXPECT_EQ(server.requests().size(), c.ok ? 1u : 0u);
  }
}

// The bundle is read when the first https request needs it, and only then:
// a later connection is judged by what was read.
TEST_F(TransportTest, ReadsTheBundleOnce) {
  testing_support::TempDir dir;
  std::string bundle = dir.write("bundle.pem", testing_support::CertPem("ca"));
  setenv("SSL_CERT_FILE", bundle.c_str(), 1);
  // Two servers have two ports, so the second post cannot reuse the first connection and has to
  // verify a certificate again.
  HttpsServer first, second;
  auto client = NewClient(secret::String("tvr-key"), {});
  Json body{{"n", 1}};
  ASSERT_TRUE(client->post(support::Context::Background(), first.url("/x"), &body, nullptr).ok());

  // With the file gone, reading the bundle a second time would fail, so success shows that the
  // authorities were kept.
  ASSERT_EQ(unlink(bundle.c_str()), 0);
  support::Error err = client->post(support::Context::Background(), second.url("/x"), &body, nullptr);

  EXPECT_TRUE(err.ok()) << err.message();
  EXPECT_EQ(client->connectionsOpened(), 2);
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
    std::string url = server.url("/x");

    support::Error err = send(url);

    EXPECT_EQ(err.message(), "Post " + support::Quote(url) + ": " + c.cause);
    EXPECT_EQ(connectionsOpened_, 0);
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
  // Nothing is expected on port 1, so a case fails if the client takes the proxy named there. That
  // is how the third case proves the precedence of HTTPS_PROXY, and the last one that plain
  // loopback requests ignore HTTP_PROXY.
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
    // Repeated for each case, because variables set by an earlier one could otherwise decide this
    // one: a leftover HTTPS_PROXY would send the HTTP_PROXY case through a proxy.
    testing_support::UseTestAuthority();
    ConnectProxy proxy;
    HttpsServer server(nullptr, {.tls = c.tls});
    for (const auto& [name, value] : c.env) {
      // setenv copies the text, so the temporary from proxy.url() need not last beyond this
      // statement.
      setenv(name, value.empty() ? proxy.url().c_str() : value == "-" ? "" : value.c_str(), 1);
    }

    support::Error err = send(server.url("/x"));

    EXPECT_TRUE(err.ok()) << err.message();
    EXPECT_EQ(server.requests().size(), 1u);
    auto targets = proxy.targets();
    if (c.proxied) {
      EXPECT_EQ(targets, std::vector<std::string>{"CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1"});
    } else {
      EXPECT_TRUE(targets.empty());
    }
  }
  // Done once more after the loop, because the last case leaves its variables set and tests
  // without this fixture would inherit them.
  testing_support::UseTestAuthority();
}

TEST_F(TransportTest, EndsACallAtItsTimeLimitOrWithItsContext) {
  Listener silent;  // accepts into its backlog and never answers
  std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/x";
  struct Case {
    const char* name;
    std::vector<ClientOption> opts;
    std::function<support::Context()> ctx;  // made when the case runs
    std::string cause;
  };
  // The client's own limit is reported in libcurl's words, which go on with details of the run, so
  // only the start of each message is compared.
  const Case cases[] = {
      {"the client's limit", {WithTimeLimit(std::chrono::milliseconds(200))}, support::Context::Background,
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
    support::Error err = send(url, c.opts, c.ctx());
    ASSERT_FALSE(err.ok());
    EXPECT_TRUE(startsWith(err.message(), "Post " + support::Quote(url) + ": " + c.cause)) << err.message();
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
    // Cancelling only after the request was read makes sure the call is waiting for its answer,
    // not still connecting.
    if (testing_support::ReadRequest(conn, stop, &head)) ctx.cancel();
    while (!stop) poll(nullptr, 0, testing_support::kRawPollMs);
    close(conn);
  });
  std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/x";

  support::Error err = send(url, {}, ctx);
  // Must come before join, because the thread keeps the connection open until it sees stop and
  // would otherwise never end.
  stop = true;
  server.join();

  EXPECT_EQ(err.message(), "Post " + support::Quote(url) + ": context canceled");
}

TEST_F(TransportTest, NeverSendsARequestTwice) {
  AnswerOnceServer server;
  // Both posts share this client, since the case needs a connection kept from the first answer:
  // libcurl by itself may repeat a request when a reused connection turns out to be closed.
  auto client = NewClient(secret::String("k"));
  Json body{{"n", 1}};
  std::string url = server.url("/x");

  ASSERT_TRUE(client->post(support::Context::Background(), url, &body, nullptr).ok());
  support::Error err = client->post(support::Context::Background(), url, &body, nullptr);

  EXPECT_EQ(err.message(), "Post " + support::Quote(url) +
                               ": connection closed before the answer came; the request is not sent a second time");
  // One for each post: a silent repeat of the second would make it three.
  EXPECT_EQ(server.requests(), 2);
}

TEST(HostMatchTest, AuthorizationFollowsOnlyTheSameHostOrItsSubdomains) {
  struct Case {
    const char* host;
    const char* base;
    bool want;
  };
  // A subdomain has to end in a dot followed by the base: a.example.com does, badexample.com does
  // not. The relation runs one way, so the parent of the base is refused, and letter case does not
  // matter.
  const Case cases[] = {
      {"example.com", "example.com", true},   {"EXAMPLE.com", "example.COM", true},
      {"a.example.com", "example.com", true}, {"a.b.example.com", "example.com", true},
      {"badexample.com", "example.com", false}, {"example.com", "a.example.com", false},
      {"example.com.evil", "example.com", false},
      {"", "example.com", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isSameHostOrSubdomain(c.host, c.base), c.want) << c.host << " in " << c.base;
  }
}

TEST(HostMatchTest, OnlyLoopbackHostsMayUsePlainHttp) {
  struct Case {
    const char* host;
    bool want;
  };
  const Case cases[] = {
      {"localhost", true},   {"LocalHost", true},       {"127.0.0.1", true},        {"127.255.0.9", true},
      {"::1", true},         {"128.0.0.1", false},      {"10.0.0.1", false},        {"localhost.example", false},
      {"::2", false},        {"127.0.0.1.nip.io", false}, {"example.invalid", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isLoopbackHost(c.host), c.want) << c.host;
}

}  // namespace
}  // namespace apiclient
