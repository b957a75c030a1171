#include "testing/certs.hpp"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "testing/child.hpp"
#include "testing/paths.hpp"
#include "testing/temp_dir.hpp"
#include "trust/openssl_owned.hpp"

namespace testing_support {

std::string CertPem(const std::string& name) { return ReadFile(CertsDir() + "/" + name + ".pem"); }

std::string IssueCertEndingIn(const std::string& dir, const std::string& name, int days) {
  std::string base = dir + "/" + name;
  std::string certs = CertsDir();
  std::ofstream(base + ".ext") << "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost,DNS:whm.tavrell.test\n"
                                  "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
  std::ofstream(base + ".key") << ReadFile(certs + "/server.key");
  const std::vector<std::vector<std::string>> steps = {
      {OpenSslProgram(), "req", "-new", "-key", base + ".key", "-subj", "/CN=" + name, "-out", base + ".csr"},
      {OpenSslProgram(), "x509", "-req", "-in", base + ".csr", "-CA", certs + "/ca.pem", "-CAkey", certs + "/ca.key",
       "-set_serial", std::to_string(std::time(nullptr)), "-days", std::to_string(days), "-extfile", base + ".ext",
       "-out", base + ".pem"},
  };
  for (const std::vector<std::string>& step : steps) {
    ChildResult r = RunChild(step);
    if (r.exitStatus != 0) throw std::runtime_error("openssl " + step[1] + " failed: " + r.err);
  }
  return base;
}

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
