#include "testing/certs.hpp"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "testing/paths.hpp"
#include "testing/temp_dir.hpp"
#include "trust/openssl_owned.hpp"

namespace testing_support {

std::string CertPem(const std::string& name) { return ReadFile(CertsDir() + "/" + name + ".pem"); }

std::string HashedName(const std::string& pem) {
  using BioOwned = std::unique_ptr<BIO, trust::OpenSslFree<BIO, BIO_free_all>>;
  BioOwned bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  trust::X509Owned x509(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (x509 == nullptr) throw std::runtime_error("not a certificate: " + pem.substr(0, 64));
  char name[32];
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(x509.get()));
  return name;
}

}  // namespace testing_support
