#include "https/curl_init.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <string>

#include "https/randomness.hpp"

namespace https {

support::Error InitLibCurl() {
  // Once, before any handle exists, as curl_global_init requires.
  static const support::Error outcome = []() -> support::Error {
    // OpenSSL reads its configuration file on its first initialisation
    // unless told not to, and a configuration can make it load provider
    // modules with dlopen: from a static program, the host's own builds,
    // made for another OpenSSL. Once it has been initialised without one,
    // later initialisations (libcurl's among them) load none either.
    if (OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1) {
      return support::Error::New("cannot initialise OpenSSL");
    }
    // No handshake can succeed without a seed: say why now, in our words.
    if (support::Error err = SeedRandomness(); !err.ok()) return err;
    if (CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
      return support::Error::New(std::string("cannot initialise libcurl: ") + curl_easy_strerror(rc));
    }
    return support::Error();
  }();
  return outcome;
}

}  // namespace https
