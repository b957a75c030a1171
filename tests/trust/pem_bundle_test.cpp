// The lazily decoded bundle against OpenSSL loading the whole bundle: real
// TLS handshakes with servers on 127.0.0.1, judged both ways and through
// the transport, must come out the same.
#include "trust/pem_bundle.hpp"

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <optional>

#include "https/transport.hpp"
#include "testing/certs.hpp"
#include "testing/child.hpp"
#include "testing/https_server.hpp"
#include "testing/paths.hpp"
#include "testing/scoped.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tls_handshake.hpp"
#include "trust/pem_blocks.hpp"

namespace trust {
namespace {

using testing_support::CertPem;
using testing_support::HttpsServer;
using testing_support::TempDir;

// The system's bundle: some 140 real authorities to hide ours among.
std::string systemBundle() { return testing_support::ReadFile("/etc/ssl/certs/ca-certificates.crt"); }

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text; otherwise putting "\r\n" for "\n" would find its
  // own line feed for ever. `from` must not be empty, since an empty string is found at every
  // position.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string base64(const std::string& bytes) {
  // Four characters for every three bytes begun, plus the zero that EVP_EncodeBlock writes at the
  // end and does not count in its result: 5 bytes need 4 * 2 + 1 = 9, and the resize to 8 drops
  // the zero.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// `pem` with its DER damaged past the subject: the block still names its
// subject, but the certificate no longer decodes.
std::string undecodable(const std::string& pem) {
  std::vector<PemBlock> blocks = FindPemBlocks(pem);
  std::string der;
  EXPECT_TRUE(DecodeBase64(blocks.at(0).body, SIZE_MAX, &der));
  // The lengths inside the DER stay as they were, so the outer one now claims 40 bytes more than
  // are left. The DER must be at least 40 bytes long, or the subtraction would wrap.
  der.resize(der.size() - 40);  // the signature ends early
  return "-----BEGIN CERTIFICATE-----\n" + base64(der) + "\n-----END CERTIFICATE-----\n";
}

// `whole` and `lazy` run the same handshake and differ only in how the context gets its
// authorities, so a difference between their results points to the bundle. GoogleTest builds a new
// fixture for each test, and with it a new directory.
class PemBundleTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::UseTestAuthority(); }

  // OpenSSL's verdict on `server`'s certificate when it loads the whole
  // bundle at `path` itself.
  static long whole(const HttpsServer& server, const std::string& path) {
    std::string why;
    long result = testing_support::HandshakeVerifyResult(
        server.port(), [&](SSL_CTX* ctx) { EXPECT_EQ(SSL_CTX_load_verify_locations(ctx, path.c_str(), nullptr), 1); },
        &why);
    EXPECT_NE(result, -1) << why;
    return result;
  }

  // The same through the lazy bundle.
  static long lazy(const HttpsServer& server, const std::string& path) {
    support::Result<std::unique_ptr<PemBundle>> bundle = PemBundle::Load(path);
    if (!bundle.ok()) {
      // ASSERT_* returns without a value and so cannot be used in a function that returns one; -1
      // is no verdict and matches none that a test wants.
      ADD_FAILURE() << bundle.error().message();
      return -1;
    }
    std::string why;
    long result = testing_support::HandshakeVerifyResult(
        server.port(), [&](SSL_CTX* ctx) { EXPECT_TRUE(bundle.value()->AddTo(SSL_CTX_get_cert_store(ctx)).ok()); },
        &why);
    EXPECT_NE(result, -1) << why;
    return result;
  }

  // Whether the transport, trusting the bundle through SSL_CERT_FILE, gets
  // an answer from `server`.
  static bool transportTrusts(const HttpsServer& server, const std::string& path) {
    // Declared ahead of the transport, so the variable is set when the transport is built and
    // stays so until the transport is gone.
    testing_support::ScopedEnv file("SSL_CERT_FILE", path.c_str());
    https::Transport transport;
    https::HttpRequest request{"POST", url::Url::parse(server.url("/x")).value(), {}, secret::WipedString("{}")};
    return transport.RoundTrip(support::Context::Background(), request).ok();
  }

  TempDir dir_;
};

TEST_F(PemBundleTest, JudgesServersAsTheWholeBundleDoes) {
  std::string ca = CertPem("ca");
  std::string system = systemBundle();
  // A missing file reads as empty, and then our root would stand alone in the case that hides it
  // among many others.
  ASSERT_GT(std::count(system.begin(), system.end(), '\n'), 1000) << "the system's bundle is missing (ca-certificates)";
  struct Case {
    const char* name;
    std::string bundle;
    const char* server;  // its certificate, as make-test-certs names it
    long want;
    // Whether the transport gets an answer, when that is not want == X509_V_OK.
    std::optional<bool> transport = std::nullopt;
  };
  // X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY comes when no issuer of what the server sent is
  // among the authorities; without the _LOCALLY, a trusted certificate was reached but its own
  // issuer is missing, as with the intermediate alone. The twins stand in both orders because a
  // lookup that stopped at the first root of the subject would pass one order and fail the other.
  // Replacing " CERTIFICATE-----" changes the BEGIN and the END line alike, so the labels still
  // match.
  const Case cases[] = {
      {"trusted leaf", ca, "server", X509_V_OK},
      {"self-signed leaf", ca, "untrusted", X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
      {"leaf of an unknown authority", ca, "unknown-leaf", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {"expired leaf", ca, "expired", X509_V_ERR_CERT_HAS_EXPIRED},
      {"expired authority", CertPem("expired-ca"), "expired-ca-leaf", X509_V_ERR_CERT_HAS_EXPIRED},
      {"leaf for another name", ca, "wrong-name", X509_V_ERR_IP_ADDRESS_MISMATCH},
      {"chain through an intermediate the server sends", ca, "chained", X509_V_OK},
      // libcurl takes any certificate it trusts for an anchor (OpenSSL's
      // X509_V_FLAG_PARTIAL_CHAIN), whether the whole bundle is loaded or not.
      {"the intermediate alone", CertPem("intermediate"), "chained", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, true},
      {"our root among many others", system + ca + system, "server", X509_V_OK},
      {"many others without our root", system, "server", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {"two roots of one subject, the second signed", CertPem("twin-1") + CertPem("twin-2"), "twin-leaf", X509_V_OK},
      {"two roots of one subject, the first signed", CertPem("twin-2") + CertPem("twin-1"), "twin-leaf", X509_V_OK},
      {"a root of the subject that did not sign", CertPem("twin-1"), "twin-leaf",
       X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {"subject in other letter case and spacing", CertPem("canon-variant"), "canon-leaf", X509_V_OK},
      {"TRUSTED CERTIFICATE for servers", CertPem("ca-for-servers"), "server", X509_V_OK},
      {"TRUSTED CERTIFICATE rejected for servers", CertPem("ca-rejected"), "server", X509_V_ERR_CERT_REJECTED},
      {"X509 CERTIFICATE", replaceAll(ca, " CERTIFICATE-----", " X509 CERTIFICATE-----"), "server", X509_V_OK},
      {"CR LF line ends", replaceAll(ca, "\n", "\r\n"), "server", X509_V_OK},
      {"comments, text, a CRL and another kind of block between",
       "# authorities\n" + CertPem("unknown-ca") + "\nsome text\n" + CertPem("ca-crl") +
           "-----BEGIN SOMETHING ELSE-----\naGVsbG8=\n-----END SOMETHING ELSE-----\n" + ca + "# end\n",
       "server", X509_V_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpsServer server(nullptr, {.cert = c.server});
    std::string path = dir_.write("bundle.pem", c.bundle);

    long byOpenSsl = whole(server, path);
    long byBundle = lazy(server, path);

    // OpenSSL's verdict is held against `want` and the bundle's against OpenSSL's, so a wrong
    // expectation shows apart from a bundle that judges differently.
    EXPECT_EQ(byOpenSsl, c.want) << X509_verify_cert_error_string(byOpenSsl);
    EXPECT_EQ(byBundle, byOpenSsl) << X509_verify_cert_error_string(byBundle);
    // One case sets the override: with the intermediate alone OpenSSL reports an error, yet the
    // transport must get its answer.
    EXPECT_EQ(transportTrusts(server, path), c.transport.value_or(c.want == X509_V_OK));
  }
}

// OpenSSL refuses a whole bundle for one block that does not decode; the
// lazy bundle never decodes a block whose subject no chain asks for, and
// leaves out one that does not decode.
TEST_F(PemBundleTest, LeavesOutOnlyABlockThatDoesNotDecode) {
  struct Case {
    const char* name;
    std::string bundle;
    long want;
  };
  // The good block behind a damaged one of the same subject must still be found, so a failed
  // decoding may not end the lookup. With the damaged block alone, the verdict is the one for an
  // authority that is not there.
  const Case cases[] = {
      {"of another subject", undecodable(CertPem("unknown-ca")) + CertPem("ca"), X509_V_OK},
      {"of the same subject, before the good one", undecodable(CertPem("ca")) + CertPem("ca"), X509_V_OK},
      {"the only one of the subject", undecodable(CertPem("ca")) + CertPem("unknown-ca"),
       X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
  };
  HttpsServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_.write("bundle.pem", c.bundle);
    SslCtxOwned ctx(SSL_CTX_new(TLS_client_method()));
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(SSL_CTX_load_verify_locations(ctx.get(), path.c_str(), nullptr), 0);

    EXPECT_EQ(lazy(server, path), c.want);
  }
}

TEST_F(PemBundleTest, IndexesTheThreeKindsOfCertificateBlock) {
  std::string ca = CertPem("ca");
  std::string bundle = systemBundle() + CertPem("ca-for-servers") + CertPem("ca-crl") +
                       replaceAll(ca, " CERTIFICATE-----", " X509 CERTIFICATE-----") + "# the end\n";
  size_t system = 0;
  // This marker matches neither "BEGIN TRUSTED CERTIFICATE" nor "BEGIN X509 CERTIFICATE", so one
  // block of each of those kinds is added to the count below, while the CRL adds nothing.
  for (size_t at = bundle.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
       at = bundle.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    ++system;
  }

  support::Result<std::unique_ptr<PemBundle>> loaded = PemBundle::Load(dir_.write("bundle.pem", bundle));

  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  EXPECT_EQ(loaded.value()->size(), system + 2);
}

TEST_F(PemBundleTest, FailsWhenItCannotReadACertificate) {
  struct Case {
    const char* name;
    std::string path;
    std::string want;
  };
  // The files are written as the array is built, and write() and file() give the same path for the
  // same name. A bundle without a usable certificate must be an error, not a bundle that trusts
  // nobody. The marker lines have no "M", so with ":" in its place the block keeps its markers and
  // only its body stops being base64.
  const Case cases[] = {
      {"missing", dir_.file("missing.pem"), "open " + dir_.file("missing.pem") + ": no such file or directory"},
      {"a directory", dir_.path(), "read " + dir_.path() + ": is a directory"},
      {"empty", dir_.write("empty.pem", ""), "no certificate in " + dir_.file("empty.pem")},
      {"no certificate among the blocks", dir_.write("crl.pem", "# only a CRL\n" + CertPem("ca-crl")),
       "no certificate in " + dir_.file("crl.pem")},
      {"a certificate block that is not base64", dir_.write("bad.pem", replaceAll(CertPem("ca"), "M", ":")),
       "no certificate in " + dir_.file("bad.pem")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::Result<std::unique_ptr<PemBundle>> loaded = PemBundle::Load(c.path);
    EXPECT_EQ(loaded.error().message(), c.want);
  }
}

// What OpenSSL's own reader takes from a bundle, the lazy bundle takes too:
// a server's certificate is trusted exactly when `openssl verify -CAfile`
// trusts it with the same bundle.
TEST_F(PemBundleTest, ReadsABundleAsOpenSslsReaderDoes) {
  std::string ca = CertPem("ca");
  std::string other = CertPem("unknown-ca");
  const std::string bom = "\xEF\xBB\xBF";
  // The bytes go before each line feed, those of the marker lines included; "\r" thus gives CR LF.
  auto linesEndingIn = [](const std::string& pem, const std::string& end) { return replaceAll(pem, "\n", end + "\n"); };
  struct Case {
    const char* name;
    std::string bundle;
    bool trusted;
  };
  // After the comment line the byte order mark hides the BEGIN line, so of the two authorities
  // only `other` is left, and the one needed is missing. With DEL at the line ends no marker line
  // is recognised at all.
  const Case cases[] = {
      {"a UTF-8 byte order mark at the start", bom + ca, true},
      {"lines that end in a form feed", linesEndingIn(ca, "\f"), true},
      {"lines that end in a vertical tab", linesEndingIn(ca, "\v"), true},
      {"lines that end in CR LF", linesEndingIn(ca, "\r"), true},
      {"lines that end in bytes of another encoding", linesEndingIn(ca, "\xC2\xA0"), true},
      {"a byte order mark on the line after a block", other + bom + ca, true},
      {"a byte order mark after a comment line", other + "# ca\n" + bom + ca, false},
      {"lines that end in DEL", linesEndingIn(ca, "\x7F"), false},
  };
  HttpsServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_.write("bundle.pem", c.bundle);
    testing_support::ChildResult verify = testing_support::RunChild(
        {testing_support::OpenSslProgram(), "verify", "-CAfile", path, testing_support::CertsDir() + "/server.pem"});
    support::Result<std::unique_ptr<PemBundle>> bundle = PemBundle::Load(path);
    // Stays -1 when the bundle does not load, which counts as not trusted, since X509_V_OK is 0. A
    // failed load is an expected outcome here and so no test failure by itself.
    long ours = -1;
    if (bundle.ok()) {
      std::string why;
      ours = testing_support::HandshakeVerifyResult(
          server.port(), [&](SSL_CTX* ctx) { EXPECT_TRUE(bundle.value()->AddTo(SSL_CTX_get_cert_store(ctx)).ok()); },
          &why);
    }

    EXPECT_EQ(verify.exitStatus == 0, c.trusted) << verify.out << verify.err;
    EXPECT_EQ(ours == X509_V_OK, c.trusted)
        << (bundle.ok() ? X509_verify_cert_error_string(ours) : bundle.error().message());
  }
}

}  // namespace
}  // namespace trust
