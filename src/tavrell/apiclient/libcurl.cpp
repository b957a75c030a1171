#include "tavrell/apiclient/libcurl.hpp"

#include <dlfcn.h>

namespace apiclient {

namespace {

// The ABI of every libcurl since 7.16 (2006); the build checks the version.
constexpr const char* kSoname = "libcurl.so.4";

template <typename Function>
bool take(void* library, const char* name, Function& out) {
  out = reinterpret_cast<Function>(dlsym(library, name));
  return out != nullptr;
}

}  // namespace

support::Result<LibCurl> LoadLibCurlFrom(const std::string& soname) {
  // Lazy binding, as for a linked library: the functions we call are checked
  // one by one below, and binding all of libcurl's own references up front
  // costs about a sixth of the loading (most of its libraries bind at once
  // by themselves anyway).
  void* library = dlopen(soname.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    return support::Error::New("cannot load " + soname + ": " + (why != nullptr ? why : "unknown failure"));
  }
  LibCurl lib;
  const char* missing = nullptr;
  if (!take(library, "curl_global_init", lib.global_init)) missing = "curl_global_init";
  else if (!take(library, "curl_version_info", lib.version_info)) missing = "curl_version_info";
  else if (!take(library, "curl_easy_init", lib.easy_init)) missing = "curl_easy_init";
  else if (!take(library, "curl_easy_cleanup", lib.easy_cleanup)) missing = "curl_easy_cleanup";
  else if (!take(library, "curl_easy_reset", lib.easy_reset)) missing = "curl_easy_reset";
  else if (!take(library, "curl_easy_setopt", lib.easy_setopt)) missing = "curl_easy_setopt";
  else if (!take(library, "curl_easy_getinfo", lib.easy_getinfo)) missing = "curl_easy_getinfo";
  else if (!take(library, "curl_easy_perform", lib.easy_perform)) missing = "curl_easy_perform";
  else if (!take(library, "curl_easy_strerror", lib.easy_strerror)) missing = "curl_easy_strerror";
  else if (!take(library, "curl_slist_append", lib.slist_append)) missing = "curl_slist_append";
  else if (!take(library, "curl_slist_free_all", lib.slist_free_all)) missing = "curl_slist_free_all";
  if (missing != nullptr) {
    dlclose(library);
    return support::Error::New(soname + " lacks " + missing + ", which every libcurl has: it is not libcurl");
  }
  return lib;
}

support::Result<const LibCurl*> LoadLibCurl() {
  // Loaded and initialised once, before any handle exists, as
  // curl_global_init requires.
  static const support::Result<LibCurl> loaded = []() -> support::Result<LibCurl> {
    support::Result<LibCurl> lib = LoadLibCurlFrom(kSoname);
    if (!lib.ok()) return lib;
    if (CURLcode rc = lib.value().global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
      return support::Error::New(std::string("cannot initialise libcurl: ") + lib.value().easy_strerror(rc));
    }
    return lib;
  }();
  if (!loaded.ok()) return loaded.error();
  return &loaded.value();
}

}  // namespace apiclient
