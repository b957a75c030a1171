// libcurl, loaded when the network is first used.
//
// Most runs never reach the network: the screens, usage errors, a missing
// or unsafe key file. Linking libcurl would make each of them load it and
// the libraries it needs (TLS, HTTP/2, compression, Kerberos, LDAP, SSH),
// which costs some 20 ms of start-up and several MiB of memory, more than
// everything else the program does. So the program does not link libcurl:
// the first transport loads it with dlopen and calls it through this table.
// Once loaded it stays loaded for the life of the process (OpenSSL's exit
// handlers live in it).
#pragma once

#include <curl/curl.h>

#include <string>

#include "support/error.hpp"

namespace apiclient {

// The libcurl functions the transport calls, under their own names without
// the "curl_" prefix.
struct LibCurl {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_version_info) version_info = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_reset) easy_reset = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// The system's libcurl (soname libcurl.so.4), loaded and globally
// initialised on the first call; later calls return the same table, or the
// same failure. Safe to call from several threads.
support::Result<const LibCurl*> LoadLibCurl();

// Loads the library `soname` and takes every function of the table from it,
// without initialising it. Fails, naming the library, when it cannot be
// loaded or lacks one of the functions. For LoadLibCurl and its tests.
support::Result<LibCurl> LoadLibCurlFrom(const std::string& soname);

}  // namespace apiclient
