// The handshake alone, against real TLS servers on 127.0.0.1: what a
// verified handshake shows, how each kind of certificate is refused, the
// stage where a connection stops, the proxy's tunnel, and that no request
// is ever sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <chrono>
#include <optional>
#include <string>

#include "https/transport.hpp"
#include "testing/certs.hpp"
#include "testing/https_server.hpp"
#include "testing/nghttpd.hpp"
#include "testing/paths.hpp"
#include "testing/private_hosts.hpp"
#include "testing/raw_servers.hpp"
#include "testing/scoped.hpp"

namespace https {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_support::ConnectProxy;
using testing_support::HttpsServer;
using testing_support::ScopedEnv;

// Added during static initialisation, before the tests run. The pointer is kept because the name
// resolution test sets its hosts through it and asks why() whether it has to skip.
const auto* const kHandshakeHosts = testing_support::PrivateHostsEnvironment::Add();

// Takes the value without checking, so it is only for addresses that are known to parse.
url::Url parsed(const std::string& text) { return url::Url::parse(text).value(); }

// Null means that the error is of another type, as when the address or the proxy setting is
// refused before a connection is tried. Tests that expect a failed handshake assert on this before
// they read its stage.
const HandshakeError* handshakeError(const support::Result<TlsSession>& result) {
  return result.error().as<HandshakeError>();
}

class HandshakeTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::UseTestAuthority(); }

  // A handshake by a transport of its own, gone before the servers are.
  support::Result<TlsSession> handshake(const std::string& url, TransportLimits limits = {},
                                        HandshakeRoute route = HandshakeRoute::kAsConfigured,
                                        const support::Context& ctx = support::Context::Background()) {
    // The transport is local, so its connection ends when this returns and a server declared in
    // the test outlives it. It also means that no handshake reuses a connection from an earlier
    // one.
    Transport transport(limits);
    return transport.Handshake(ctx, parsed(url), route);
  }
};

TEST_F(HandshakeTest, ShowsWhatAVerifiedHandshakeFound) {
  HttpsServer server;

  auto session = handshake(server.url("/"));

  ASSERT_TRUE(session.ok()) << session.error().message();
  EXPECT_EQ(session.value().peerAddress, "127.0.0.1");
  EXPECT_EQ(session.value().peerPort, server.port());
  EXPECT_EQ(session.value().protocol, "TLSv1.3");
  EXPECT_FALSE(session.value().http2);
  EXPECT_EQ(session.value().notAfter, testing_support::CertNotAfter(testing_support::CertsDir() + "/server.pem"));
  // Stops the test unless the chain has both certificates, as the lines below index it. The
  // server's own comes first and its issuer second, and the session's notAfter is that of the
  // first.
  ASSERT_EQ(session.value().chain.size(), 2u);
  EXPECT_EQ(session.value().chain[0].name, "server");
  EXPECT_EQ(session.value().chain[0].notAfter, session.value().notAfter);
  EXPECT_EQ(session.value().chain[1].name, "Tavrell Test Authority");
  EXPECT_EQ(session.value().chain[1].notAfter,
            testing_support::CertNotAfter(testing_support::CertsDir() + "/ca.pem"));
  // The handshake succeeded, yet the server must not have seen an HTTP request.
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(HandshakeTest, RefusesEachKindOfBadCertificateWithItsVerifyCode) {
  struct Case {
    const char* name;
    const char* cert;
    const char* host;
    long verifyCode;
    const char* cause;
  };
  const Case cases[] = {
      {"self-signed", "untrusted", "127.0.0.1", X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT,
       "SSL certificate problem: self-signed certificate"},
      {"an untrusted authority", "unknown-leaf", "127.0.0.1", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
       "SSL certificate problem: unable to get local issuer certificate"},
      {"expired", "expired", "127.0.0.1", X509_V_ERR_CERT_HAS_EXPIRED,
       "SSL certificate problem: certificate has expired"},
      {"not yet valid", "not-yet-valid", "127.0.0.1", X509_V_ERR_CERT_NOT_YET_VALID,
       "SSL certificate problem: certificate is not yet valid"},
      {"another name", "wrong-name", "localhost", X509_V_ERR_HOSTNAME_MISMATCH,
       "SSL certificate problem: hostname mismatch"},
      {"another address", "wrong-name", "127.0.0.1", X509_V_ERR_IP_ADDRESS_MISMATCH,
       "SSL certificate problem: IP address mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, since the certificate is chosen when it is made.
    HttpsServer server(nullptr, {.cert = c.cert});

    auto session = handshake(server.url("/", c.host));

    ASSERT_NE(handshakeError(session), nullptr) << session.error().message();
    EXPECT_EQ(handshakeError(session)->stage(), HandshakeStage::kVerify);
    EXPECT_EQ(handshakeError(session)->verifyCode(), c.verifyCode);
    EXPECT_EQ(session.error().message(), c.cause);
    EXPECT_EQ(server.requests().size(), 0u);
  }
}

// nghttpd speaks HTTP/2 alone, and logs every frame it receives: the
// client's preface may come, a request (HEADERS) never does.
TEST_F(HandshakeTest, SaysWhetherTheServerChoseHttp2) {
  if (testing_support::Nghttpd::Program().empty()) GTEST_SKIP() << "nghttpd is not installed (nghttp2-server)";
  testing_support::Nghttpd server;

  auto session = handshake(server.url("/"));

  ASSERT_TRUE(session.ok()) << session.error().message();
  EXPECT_TRUE(session.value().http2);
  EXPECT_THAT(server.log(), ::testing::Not(HasSubstr("HEADERS frame")));
}

TEST_F(HandshakeTest, GoesThroughTheProxyAsACallWould) {
  struct Case {
    const char* name;
    const char* noProxy;  // nullptr: unset
    HandshakeRoute route;
    bool tunnelled;
  };
  const Case cases[] = {
      {"through the proxy", nullptr, HandshakeRoute::kAsConfigured, true},
      {"NO_PROXY exempts the host", "127.0.0.1", HandshakeRoute::kAsConfigured, false},
      {"asked to go direct", nullptr, HandshakeRoute::kDirect, false},
  };
  // Server and proxy are made anew each time, so the targets and requests counted below belong to
  // this case alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpsServer server;
    ConnectProxy proxy;
    ScopedEnv viaProxy("HTTPS_PROXY", proxy.url().c_str());
    ScopedEnv exempt("NO_PROXY", c.noProxy);

    auto session = handshake(server.url("/"), {}, c.route);

    ASSERT_TRUE(session.ok()) << session.error().message();
    if (c.tunnelled) {
      std::string connect = "CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1";
      EXPECT_THAT(proxy.targets(), ::testing::ElementsAre(connect));
      EXPECT_EQ(session.value().peerPort, std::stoi(proxy.url().substr(proxy.url().rfind(':') + 1)));
    } else {
      EXPECT_THAT(proxy.targets(), ::testing::IsEmpty());
      EXPECT_EQ(session.value().peerPort, server.port());
    }
    EXPECT_EQ(server.requests().size(), 0u);
  }
}

TEST_F(HandshakeTest, TellsTheStageWhereItStopped) {
  testing_support::Listener silent;  // takes connections, never answers
  ConnectProxy proxy;                // tunnels to 127.0.0.1 alone
  // Nothing is expected to listen on this port. It serves both as a server and as a proxy that
  // can't be reached, and in both cases the message names this port, not the one behind the proxy.
  std::string freePort = std::to_string(testing_support::FreePort());
  struct Case {
    const char* name;
    std::string url;
    std::optional<std::string> proxy;
    HandshakeStage stage;
    std::string cause;  // the start of the message
  };
  const Case cases[] = {
      {"nothing listens", "https://127.0.0.1:" + freePort + "/", std::nullopt, HandshakeStage::kConnect,
       "Failed to connect to 127.0.0.1 port " + freePort},
      {"no proxy listens", "https://127.0.0.1:1/", "http://127.0.0.1:" + freePort, HandshakeStage::kConnect,
       "Failed to connect to 127.0.0.1 port " + freePort},
      {"the proxy refuses the tunnel", "https://elsewhere.invalid/", proxy.url(), HandshakeStage::kConnect,
       "CONNECT tunnel failed, response 403"},
      {"the server never answers the handshake", "https://127.0.0.1:" + std::to_string(silent.port()) + "/",
       std::nullopt, HandshakeStage::kTls, "TLS handshake did not complete within 300 milliseconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv viaProxy("HTTPS_PROXY", c.proxy);

    // The short limit ends the case with the silent server, and its length appears in the expected
    // message, so the two must change together.
    auto session = handshake(c.url, {.handshake = std::chrono::milliseconds(300)});

    ASSERT_NE(handshakeError(session), nullptr) << session.error().message();
    EXPECT_EQ(handshakeError(session)->stage(), c.stage);
    // None of these attempts gets as far as checking a certificate, so the verify code keeps its
    // "no error" value.
    EXPECT_EQ(handshakeError(session)->verifyCode(), X509_V_OK);
    // Only the start is compared, because libcurl can add details after it, such as the time a
    // connection attempt took.
    EXPECT_THAT(session.error().message(), StartsWith(c.cause));
  }
}

TEST_F(HandshakeTest, StopsAtANameThatDoesNotResolve) {
  if (!kHandshakeHosts->why().empty()) GTEST_SKIP() << kHandshakeHosts->why();
  // The hosts text leaves out the name asked for below, so looking it up has to fail.
  kHandshakeHosts->setHosts("127.0.0.1 localhost\n");

  auto session = handshake("https://nowhere.tavrell.test/");

  ASSERT_NE(handshakeError(session), nullptr) << session.error().message();
  EXPECT_EQ(handshakeError(session)->stage(), HandshakeStage::kResolve);
  EXPECT_EQ(session.error().message(), "Could not resolve host: nowhere.tavrell.test");
}

// Refused before any connection, as a call would be: not HandshakeErrors.
TEST_F(HandshakeTest, RefusesWhatACallWouldRefuse) {
  struct Case {
    const char* name;
    std::string url;
    const char* proxy;
    std::string cause;
  };
  const Case cases[] = {
      {"plain http", "http://127.0.0.1:1/", nullptr, "a TLS handshake needs an https address"},
      {"a broken proxy variable", "https://127.0.0.1:1/", "http://127.0.0.1:99999",
       "HTTPS_PROXY \"http://127.0.0.1:99999\": proxy port 99999 is out of range (1 to 65535)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv viaProxy("HTTPS_PROXY", c.proxy);

    auto session = handshake(c.url);

    // A null result here is the point of the test: these errors come from checks made before a
    // connection, so they have no stage to report.
    EXPECT_EQ(handshakeError(session), nullptr);
    EXPECT_EQ(session.error().message(), c.cause);
  }
}

TEST_F(HandshakeTest, EndsWithItsContext) {
  testing_support::Listener silent;
  std::string url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/";

  // The limits are left at their defaults and the listener never answers, so it is the 200 ms
  // context that is meant to end the wait.
  auto session = handshake(url, {}, HandshakeRoute::kAsConfigured,
                           support::Context::WithTimeout(std::chrono::milliseconds(200)));

  ASSERT_NE(handshakeError(session), nullptr) << session.error().message();
  // The deadline is looked for among the causes, which tells the caller's own timeout from the
  // transport's handshake limit. If there were no causes, at(0) would throw and fail the test
  // instead of reading past the end.
  EXPECT_TRUE(session.error().causes().at(0).is(support::ContextDeadlineExceeded())) << session.error().message();
}

}  // namespace
}  // namespace https
