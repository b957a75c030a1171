// A bundle of trusted certificates in PEM form, read once and decoded only
// as far as a handshake needs it.
//
// Loading a whole bundle into OpenSSL decodes every certificate in it,
// about 20 ms for the usual 140 authorities, for each connection. Instead
// the bundle is read once into memory of our own (file_snapshot.hpp), so
// that a bundle rewritten during the run changes nothing for it, each
// block's subject is read from the first bytes of its DER without decoding
// the certificate, and the store asks the
// bundle, through a lookup method of its own, for the certificates of a
// subject when it builds a chain: only those are decoded, and kept for the
// next connection. A store gets every certificate of the subject it asks
// for, as the hashed-directory lookup gives it (renewed and cross-signed
// roots share their subject), and subjects are matched as OpenSSL matches
// them, not byte for byte.
//
// Blocks are found as OpenSSL's own reader finds them (pem_blocks.hpp).
// Verification then has the outcome it has with the whole bundle loaded,
// with one difference: a block that does not decode leaves that one
// certificate out, where OpenSSL refuses the whole bundle.
#pragma once

#include <openssl/x509.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error.hpp"
#include "trust/file_snapshot.hpp"
#include "trust/openssl_owned.hpp"

namespace trust {

class PemBundle {
 public:
  // Reads the bundle at `path` and indexes the subjects of its
  // "CERTIFICATE", "TRUSTED CERTIFICATE" and "X509 CERTIFICATE" blocks;
  // everything else in the file is passed over. Fails when the file cannot
  // be read (ReadSnapshot) or holds no certificate.
  static support::Result<std::unique_ptr<PemBundle>> Load(const std::string& path);

  PemBundle(const PemBundle&) = delete;
  PemBundle& operator=(const PemBundle&) = delete;

  // Makes the bundle one of the places `store` looks for issuers; this
  // bundle must outlive the store. One bundle per store. Not for stores
  // used from several threads at once.
  support::Error AddTo(X509_STORE* store);

  // The certificate blocks found.
  std::size_t size() const { return certificates_.size(); }

 private:
  struct Certificate {
    std::string_view body;  // base64, in content_
    bool trusted = false;   // a TRUSTED CERTIFICATE, with OpenSSL's trust settings after it
    bool decoded = false;   // tried already
    X509Owned x509;         // null when not tried yet or it does not decode
  };

  explicit PemBundle(std::string content);
  void index();
  X509* decode(std::size_t i);
  std::vector<X509*> named(const X509_NAME* name);
  static int getBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret);
  static X509_LOOKUP_METHOD* lookupMethod();

  const std::string content_;  // the views of certificates_ point into it
  std::vector<Certificate> certificates_;
  std::vector<std::pair<std::size_t, std::size_t>> byKey_;  // hash of the subject's NameKey, index; sorted
  std::vector<std::size_t> unkeyed_;  // subject not read here: asked about every name
};

}  // namespace trust
