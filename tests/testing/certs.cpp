/*
 * Issues X.509 certificates with OpenSSL while a test runs, and reads back facts about existing
 * ones: their text, end time, days left and hashed name. Issuing loads an issuer's certificate and
 * key, fills in a new certificate around the shared server key, signs it and writes a .pem and a
 * .key. The base path it returns can serve as the issuer of a further request, which is how chains
 * are built. OpenSSL objects sit in owning pointers, so they are freed on a throw too.
 */
#include "testing/certs.hpp"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>

#include "testing/paths.hpp"
#include "testing/temp_dir.hpp"
#include "trust/openssl_owned.hpp"

namespace testing_support {

std::string CertPem(const std::string& name) { return ReadFile(CertsDir() + "/" + name + ".pem"); }

namespace {

using BioOwned = std::unique_ptr<BIO, trust::OpenSslFree<BIO, BIO_free_all>>;
using KeyOwned = std::unique_ptr<EVP_PKEY, trust::OpenSslFree<EVP_PKEY, EVP_PKEY_free>>;

BioOwned readable(const std::string& path) {
  BioOwned bio(BIO_new_file(path.c_str(), "r"));
  if (bio == nullptr) throw std::runtime_error("cannot read " + path);
  return bio;
}

// The value is in OpenSSL's configuration syntax, where a leading "critical," marks the extension
// critical. X509_add_ext stores a copy, so the extension made here is still ours to free.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (extension == nullptr || X509_add_ext(cert, extension, -1) != 1) throw std::runtime_error("bad extension");
  X509_EXTENSION_free(extension);
}

// Reads only the first certificate, so a .pem holding a chain yields its leaf.
trust::X509Owned readCert(const std::string& path) {
  trust::X509Owned cert(PEM_read_bio_X509(readable(path).get(), nullptr, nullptr, nullptr));
  if (cert == nullptr) throw std::runtime_error("no certificate in " + path);
  return cert;
}

}  // namespace

std::chrono::system_clock::time_point CertNotAfter(const std::string& path) {
  tm end{};
  if (ASN1_TIME_to_tm(X509_get0_notAfter(readCert(path).get()), &end) != 1) {
    throw std::runtime_error("bad time in " + path);
  }
  // Certificate times are in UTC, hence timegm; mktime would shift the result by the local time
  // zone.
  return std::chrono::system_clock::from_time_t(timegm(&end));
}

int CertDaysLeft(const std::string& path) {
  int days = 0, seconds = 0;
  // A null start time means now. Part days are dropped: 36 hours left gives 1, and a certificate
  // that ended 36 hours ago gives -1.
  if (ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(readCert(path).get())) != 1) {
    throw std::runtime_error("bad time in " + path);
  }
  return days;
}

std::string IssueCert(const std::string& dir, const CertRequest& request) {
  std::string issuerBase = request.issuer.empty() ? CertsDir() + "/ca" : request.issuer;
  trust::X509Owned issuer = readCert(issuerBase + ".pem");
  KeyOwned issuerKey(PEM_read_bio_PrivateKey(readable(issuerBase + ".key").get(), nullptr, nullptr, nullptr));
  KeyOwned key(PEM_read_bio_PrivateKey(readable(CertsDir() + "/server.key").get(), nullptr, nullptr, nullptr));
  trust::X509Owned cert(X509_new());
  if (issuerKey == nullptr || key == nullptr || cert == nullptr) throw std::runtime_error("cannot load the test keys");

  // The field counts from zero, so 2 means version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  static long serial = 0;  // certificates issued within one second differ
  // At time 1700000000 the first two serials would be 1700000000001 and 1700000000002.
  ASN1_INTEGER_set_int64(X509_get_serialNumber(cert.get()), std::time(nullptr) * 1000 + ++serial);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(request.name.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer.get()));
  // Starting an hour back keeps the certificate valid at once, even for a clock slightly behind.
  // The end is counted from now, not from this start.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(request.lifetime.count()));
  X509_set_pubkey(cert.get(), key.get());
  if (request.authority) {
    addExtension(cert.get(), issuer.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), issuer.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert.get(), issuer.get(), NID_subject_alt_name, request.altNames.c_str());
    addExtension(cert.get(), issuer.get(), NID_basic_constraints, "CA:FALSE");
    addExtension(cert.get(), issuer.get(), NID_ext_key_usage, "serverAuth");
  }
  // Signing comes last because the signature covers every field and extension set above.
  if (X509_sign(cert.get(), issuerKey.get(), EVP_sha256()) == 0) {
    throw std::runtime_error("cannot sign " + request.name);
  }

  std::string base = dir + "/" + request.name;
  BioOwned pem(BIO_new_file((base + ".pem").c_str(), "w"));
  BioOwned keyPem(BIO_new_file((base + ".key").c_str(), "w"));
  // The leaf must come first in the .pem, since readers here take the first certificate. The key
  // is written unencrypted.
  if (pem == nullptr || keyPem == nullptr || PEM_write_bio_X509(pem.get(), cert.get()) != 1 ||
      (!request.issuer.empty() && PEM_write_bio_X509(pem.get(), issuer.get()) != 1) ||
      PEM_write_bio_PrivateKey(keyPem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    throw std::runtime_error("cannot write " + base);
  }
  return base;
}

std::string IssueCertEndingIn(const std::string& dir, const std::string& name, std::chrono::seconds lifetime) {
  return IssueCert(dir, CertRequest(name, lifetime));
}

std::string HashedName(const std::string& pem) {
  // The BIO reads the string's own bytes without copying them, so `pem` has to outlive it.
  BioOwned bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  trust::X509Owned x509(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (x509 == nullptr) throw std::runtime_error("not a certificate: " + pem.substr(0, 64));
  char name[32];
  // The hash is zero-padded to eight hex digits: 0x1a2b gives "00001a2b.0".
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(x509.get()));
  return name;
}

}  // namespace testing_support
