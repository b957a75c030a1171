// Where the trusted authorities are found, and how a bundle and a hashed
// directory combine: against OpenSSL given the same file and directory,
// and on the layouts of the systems the program runs on, each in a private
// /etc.
#include "trust/trust.hpp"

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "https/transport.hpp"
#include "testing/certs.hpp"
#include "testing/https_server.hpp"
#include "testing/paths.hpp"
#include "testing/private_etc.hpp"
#include "testing/scoped.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tls_handshake.hpp"

namespace trust {
namespace {

namespace fs = std::filesystem;
using testing_support::CertPem;
using testing_support::HashedName;
using testing_support::HttpsServer;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Creates `path` with `content`, and the directories above it. Throws
// when it cannot: it also serves in a child process, without gtest.
void put(const std::string& path, const std::string& content) {
  // Directories that already exist are no error here, so several files can be put into one
  // directory one after another.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Flushing here brings a failed write to light. The destructor of the stream would also write
  // the rest, but would drop the error.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

void link(const std::string& path, const std::string& target) {
  fs::create_directories(fs::path(path).parent_path());
  // The target is stored as written and need not exist, which is what lets a case make a dangling
  // link. A relative target is resolved from the directory of the link, not from the working
  // directory.
  fs::create_symlink(target, path);
}

// Clears the two variables that override the system's places, so that the lists handed to
// FindTrustSources or TrustedAuthorities decide the outcome.
class TrustTest : public ::testing::Test {
 protected:
  // Neither SSL_CERT_FILE nor SSL_CERT_DIR unless a case sets them; both
  // get their values back afterwards.
  void SetUp() override {
    testing_support::UseTestAuthority();
    unsetenv("SSL_CERT_FILE");
  }
  // Both members are built before SetUp and destroyed after the test body, so the old values
  // return last. A ScopedEnv inside a test is undone before that.
  ScopedEnv file_{"SSL_CERT_FILE", nullptr};
  ScopedEnv dir_{"SSL_CERT_DIR", nullptr};
};

TEST_F(TrustTest, FindsTheAuthoritiesWhereOperatorsExpectThem) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // under the case's directory; a final "/" makes a directory
    std::vector<std::pair<std::string, std::string>> links;  // name and target, under it too
    std::optional<std::string> certFile, certDir;            // the environment; "@" stands for the directory
    // An empty string means that no place of that kind is expected.
    std::string bundle, directory;                           // what is found, under it unless absolute
  };
  // Either variable turns off both system lists: with SSL_CERT_FILE alone the directory stays
  // empty although certs has a hashed name. The values are taken unchecked, since /x/bundle.pem
  // need not exist. A hashed name here is eight lower-case hex digits, a dot and decimal digits:
  // 5ad8a5d6.1 counts, while 5ad8a5d.0 is a digit short and 5ad8a5d6.0x has a letter at the end.
  const Case cases[] = {
      {"the first bundle that exists", {"second.crt", "third.pem"}, {}, {}, {}, "second.crt", ""},
      {"bundles in their order", {"third.pem", "first.crt"}, {}, {}, {}, "first.crt", ""},
      {"a dangling link is no bundle", {"second.crt"}, {{"first.crt", "missing.crt"}}, {}, {}, "second.crt", ""},
      {"a link to a bundle is one", {"real.crt"}, {{"second.crt", "real.crt"}}, {}, {}, "second.crt", ""},
      {"a directory is no bundle", {"first.crt/", "third.pem"}, {}, {}, {}, "third.pem", ""},
      {"a bundle and a hashed directory", {"second.crt", "certs/5ad8a5d6.0"}, {}, {}, {}, "second.crt", "certs"},
      {"a hashed directory alone", {"certs/5ad8a5d6.1"}, {}, {}, {}, "", "certs"},
      {"an unhashed directory is of no use", {"first.crt", "certs/ca-bundle.crt"}, {}, {}, {}, "first.crt", ""},
      {"nor a link to one, as on Enterprise Linux",
       {"first.crt", "pki/ca-bundle.crt"}, {{"certs", "pki"}}, {}, {}, "first.crt", ""},
      {"a link to a hashed directory is one", {"hashed/0123abcd.0"}, {{"certs", "hashed"}}, {}, {}, "", "certs"},
      {"the first hashed directory", {"certs/ca.pem", "other-certs/0123abcd.0"}, {}, {}, {}, "", "other-certs"},
      {"names OpenSSL would not open make no hashed directory",
       {"first.crt", "certs/5ad8a5d6.r0", "certs/5AD8A5D6.0", "certs/5ad8a5d.0", "certs/5ad8a5d6.", "certs/5ad8a5d6.0x"},
       {}, {}, {}, "first.crt", ""},
      {"SSL_CERT_FILE alone", {"first.crt", "certs/5ad8a5d6.0"}, {}, "/x/bundle.pem", {}, "/x/bundle.pem", ""},
      {"SSL_CERT_DIR alone", {"first.crt", "certs/5ad8a5d6.0"}, {}, {}, "/x/certs", "", "/x/certs"},
      {"SSL_CERT_DIR as OpenSSL's list of several", {"first.crt"}, {}, {}, "/x/a:/x/b", "", "/x/a:/x/b"},
      {"SSL_CERT_FILE and SSL_CERT_DIR", {"first.crt"}, {}, "/x/bundle.pem", "/x/certs", "/x/bundle.pem", "/x/certs"},
      {"SSL_CERT_FILE naming nothing is still the choice", {"first.crt"}, {}, "@/missing.pem", {}, "@/missing.pem", ""},
      {"empty values count as unset", {"second.crt", "certs/5ad8a5d6.0"}, {}, "", "", "second.crt", "certs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Turns a name from the table into a path. "certs" is put under the case's directory,
    // "@/missing.pem" becomes that directory plus "/missing.pem", and "/x/certs" or an empty
    // string stays as it is.
    auto at = [&](const std::string& p) {
      if (p.rfind("@", 0) == 0) return dir.path() + p.substr(1);
      return p.empty() || p[0] == '/' ? p : dir.file(p);
    };
    for (const std::string& f : c.files) {
      if (f.back() == '/') {
        fs::create_directories(dir.file(f));
      } else {
        // The files are empty, so the choice must rest on the existence and the names of files and
        // not on what they contain.
        put(dir.file(f), "");
      }
    }
    for (const auto& [name, target] : c.links) link(dir.file(name), target);
    // An absent value unsets the variable, while an empty one sets it to an empty string. The last
    // case needs this difference to show that both lead to the system's places.
    ScopedEnv certFile("SSL_CERT_FILE", c.certFile ? std::optional<std::string>(at(*c.certFile)) : std::nullopt);
    ScopedEnv certDir("SSL_CERT_DIR", c.certDir ? std::optional<std::string>(at(*c.certDir)) : std::nullopt);
    // The same lists serve each case, in order of preference. A case steers the result by which of
    // these names it creates.
    TrustPlaces places{{dir.file("first.crt"), dir.file("second.crt"), dir.file("third.pem")},
                       {dir.file("certs"), dir.file("other-certs")}};

    support::Result<TrustSources> found = FindTrustSources(places);

    ASSERT_TRUE(found.ok()) << found.error().message();
    EXPECT_EQ(found.value().bundle, at(c.bundle));
    EXPECT_EQ(found.value().directory, at(c.directory));
  }
}

TEST_F(TrustTest, SaysWhereItLookedWhenItFindsNothing) {
  TempDir dir;
  // The directory exists and holds a real certificate, but under an unhashed name. It therefore
  // counts as looked at and not as found.
  put(dir.file("certs/ca.pem"), CertPem("ca"));
  TrustPlaces places{{dir.file("a.crt"), dir.file("b.pem")}, {dir.file("certs"), dir.file("none")}};

  support::Result<TrustSources> found = FindTrustSources(places);

  // The message gives the places in the order of the lists, which tells an operator what was tried
  // before the advice to set a variable.
  EXPECT_EQ(found.error().message(), "no trusted certificate authorities: no bundle (looked for " + dir.file("a.crt") +
                                         ", " + dir.file("b.pem") + ") and no hashed certificate directory (looked at " +
                                         dir.file("certs") + ", " + dir.file("none") +
                                         "); set SSL_CERT_FILE or SSL_CERT_DIR");
}

// A bundle and a directory together are what OpenSSL makes of the same
// file and directory as its CA file and CA path: the bundle's certificates
// of a subject hide the directory's.
TEST_F(TrustTest, CombinesABundleAndADirectoryAsOpenSslDoes) {
  struct Case {
    const char* name;
    std::string bundle;
    std::vector<std::string> directory;  // certificates, each under its hashed name
    const char* server;
    // The verify result of the handshake, X509_V_OK or the error OpenSSL gives for the chain.
    long want;
  };
  // In the last case both authorities carry one subject. The directory holds twin-2, but the
  // bundle's twin-1 is found first for that subject, so the handshake ends without a local issuer.
  // Merging both sources into one set of certificates would change this result.
  const Case cases[] = {
      {"the bundle's authority", CertPem("ca"), {CertPem("unknown-ca")}, "server", X509_V_OK},
      {"the directory's authority", CertPem("ca"), {CertPem("unknown-ca")}, "unknown-leaf", X509_V_OK},
      {"neither's", CertPem("twin-2"), {CertPem("unknown-ca")}, "server", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {"a subject in both: the bundle's hides the directory's", CertPem("twin-1"), {CertPem("twin-2")}, "twin-leaf",
       X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string bundle = dir.write("bundle.pem", c.bundle);
    // OpenSSL looks up a directory's certificates by a file name made from the subject's hash, so
    // under another name the certificate would not be found.
    for (const std::string& pem : c.directory) put(dir.file("certs/" + HashedName(pem)), pem);
    ScopedEnv certFile("SSL_CERT_FILE", bundle.c_str());
    ScopedEnv certDir("SSL_CERT_DIR", dir.file("certs").c_str());
    TrustedAuthorities ours;
    // Load comes after both variables are set, since the default constructor is given no places
    // and the case's files are named just by the environment.
    ASSERT_TRUE(ours.Load().ok());
    HttpsServer server(nullptr, {.cert = c.server});
    std::string why;

    // The reference run: the same server and the same files, loaded by OpenSSL itself. The two
    // handshakes differ only in how the trusted certificates reach the context.
    long byOpenSsl = testing_support::HandshakeVerifyResult(
        server.port(),
        [&](SSL_CTX* ctx) {
          EXPECT_EQ(SSL_CTX_load_verify_locations(ctx, bundle.c_str(), dir.file("certs").c_str()), 1);
        },
        &why);
    long byUs = testing_support::HandshakeVerifyResult(
        server.port(), [&](SSL_CTX* ctx) { EXPECT_TRUE(ours.AddTo(SSL_CTX_get_cert_store(ctx)).ok()); }, &why);

    // The reference is checked against the table first. A failure here means that the case or the
    // certificates are off, a failure in the next check that our store behaves differently from
    // OpenSSL.
    EXPECT_EQ(byOpenSsl, c.want) << X509_verify_cert_error_string(byOpenSsl) << why;
    EXPECT_EQ(byUs, byOpenSsl) << X509_verify_cert_error_string(byUs) << why;
  }
}

// Found and read once: what the first Load found serves every connection
// after it, and its failure stays the outcome.
TEST_F(TrustTest, LoadsOnce) {
  TempDir dir;
  std::string bundle = dir.write("bundle.pem", CertPem("ca"));
  TrustedAuthorities loaded({{bundle}, {}});
  // Names a file that does not exist yet, so that the first Load fails.
  TrustedAuthorities missing({{dir.file("later.pem")}, {}});
  ASSERT_TRUE(loaded.Load().ok());
  support::Error first = missing.Load();
  ASSERT_FALSE(first.ok());

  // The disk is now turned round: the bundle that was found is gone and the one that was missing
  // exists. Looking again would flip both outcomes.
  ASSERT_EQ(unlink(bundle.c_str()), 0);
  dir.write("later.pem", CertPem("ca"));

  EXPECT_TRUE(loaded.Load().ok());
  // The second call has to give back the error of the first, not merely fail again.
  EXPECT_TRUE(missing.Load().is(first));
  HttpsServer server;
  std::string why;
  // The bundle is no longer on disk, so a verified chain shows that the certificates are served
  // from memory.
  EXPECT_EQ(testing_support::HandshakeVerifyResult(
                server.port(), [&](SSL_CTX* ctx) { EXPECT_TRUE(loaded.AddTo(SSL_CTX_get_cert_store(ctx)).ok()); }, &why),
            X509_V_OK)
      << why;
}

// The program's own list of places, on the layouts of the systems it runs
// on, each laid out in a private /etc; a connection through the transport
// trusts what was found there.
TEST_F(TrustTest, FindsTheAuthoritiesOfEachSystemsLayout) {
  std::string ca = CertPem("ca");
  std::string hashed = HashedName(ca);
  struct Layout {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // path and content
    std::vector<std::pair<std::string, std::string>> links;  // path and target
    // One line holds the bundle, the directory and the outcome of the connection, or the error
    // message when nothing is found.
    std::string want;                                        // the line of the report
  };
  // The links of Enterprise Linux are relative, as on a real system: from /etc/pki/tls/certs,
  // "../../ca-trust" leads to /etc/pki/ca-trust. There /etc/ssl/certs leads to a directory without
  // hashed names, so no directory is reported. Where several bundles exist, the order of the
  // program's own list decides which one is named.
  const std::vector<Layout> layouts = {
      {"Debian and Ubuntu",
       {{"/etc/ssl/certs/ca-certificates.crt", ca}, {"/etc/ssl/certs/" + hashed, ca}},
       {},
       "bundle=/etc/ssl/certs/ca-certificates.crt directory=/etc/ssl/certs connection=ok"},
      {"Enterprise Linux",
       {{"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", ca}, {"/etc/pki/tls/certs/.keep", ""}},
       {{"/etc/pki/tls/certs/ca-bundle.crt", "../../ca-trust/extracted/pem/tls-ca-bundle.pem"},
        {"/etc/pki/tls/cert.pem", "../ca-trust/extracted/pem/tls-ca-bundle.pem"},
        {"/etc/ssl/certs", "../pki/tls/certs"}},
       "bundle=/etc/pki/tls/certs/ca-bundle.crt directory= connection=ok"},
      {"Enterprise Linux, the extracted bundle alone",
       {{"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", ca}},
       {},
       "bundle=/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem directory= connection=ok"},
      {"SUSE",
       {{"/etc/ssl/ca-bundle.pem", ca}, {"/etc/ssl/certs/" + hashed, ca}},
       {},
       "bundle=/etc/ssl/ca-bundle.pem directory=/etc/ssl/certs connection=ok"},
      {"Alpine", {{"/etc/ssl/cert.pem", ca}}, {}, "bundle=/etc/ssl/cert.pem directory= connection=ok"},
      {"a hashed directory alone", {{"/etc/ssl/certs/" + hashed, ca}}, {}, "bundle= directory=/etc/ssl/certs connection=ok"},
      {"nothing", {{"/etc/ssl/certs/README", "no authorities here"}}, {},
       "no trusted certificate authorities: no bundle (looked for /etc/ssl/certs/ca-certificates.crt, "
       "/etc/pki/tls/certs/ca-bundle.crt, /etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem, /etc/ssl/ca-bundle.pem, "
       "/etc/ssl/cert.pem) and no hashed certificate directory (looked at /etc/ssl/certs); set SSL_CERT_FILE or "
       "SSL_CERT_DIR"},
  };

  // The callback hands its findings back as text, and the checks follow outside it, because it
  // runs in a child process where a gtest failure would not reach this test.
  testing_support::PrivateEtcResult run = testing_support::RunWithPrivateEtc([&] {
    std::string report;
    HttpsServer server;
    for (const Layout& layout : layouts) {
      // Clears the layout before. A bundle left over from Debian would come first in the list and
      // be found for the later systems too. A link such as /etc/ssl/certs is removed itself,
      // without following it.
      fs::remove_all("/etc/ssl");
      fs::remove_all("/etc/pki");
      for (const auto& [path, content] : layout.files) put(path, content);
      for (const auto& [path, target] : layout.links) link(path, target);
      report += std::string(layout.name) + ": ";
      support::Result<TrustSources> found = FindTrustSources(SystemTrustPlaces());
      if (!found.ok()) {
        report += found.error().message() + "\n";
        // Without sources there is nothing to connect with, so the message stands as the whole
        // line.
        continue;
      }
      // A new transport for each layout, so that the connection does not rest on one set up for
      // the layout before.
      https::Transport transport;
      https::HttpRequest request{"POST", url::Url::parse(server.url("/x")).value(), {}, secret::WipedString("{}")};
      support::Error err = transport.RoundTrip(support::Context::Background(), request).error();
      report += "bundle=" + found.value().bundle + " directory=" + found.value().directory +
                " connection=" + (err.ok() ? "ok" : err.message()) + "\n";
    }
    return report;
  });

  // Some machines do not allow a private /etc. The test is then skipped with the reason, since
  // nothing was tried.
  if (!run.skipped.empty()) GTEST_SKIP() << "no private /etc here: " << run.skipped;
  EXPECT_EQ(run.exitStatus, 0);
  std::string want;
  // Built in the order of the callback's loop, with the name in front, so that a difference in the
  // report points to its layout.
  for (const Layout& layout : layouts) want += std::string(layout.name) + ": " + layout.want + "\n";
  EXPECT_EQ(run.report, want);
}

}  // namespace
}  // namespace trust
