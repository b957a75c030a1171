// Debian's nghttpd (package nghttp2-server) on 127.0.0.1: a server that
// speaks HTTP/2 over TLS and nothing else, with the test server
// certificate. It answers a POST with the body it received, and writes the
// frames it exchanges to a log.
#pragma once

#include <sys/types.h>

#include <string>

#include "testing/temp_dir.hpp"

namespace testing_support {

class Nghttpd {
 public:
  // The installed nghttpd, or "" when there is none.
  static std::string Program();

  // Starts it and waits, bounded, until it takes connections; throws when
  // it does not.
  Nghttpd();
  Nghttpd(const Nghttpd&) = delete;
  Nghttpd& operator=(const Nghttpd&) = delete;
  // Stops it with SIGTERM and reaps it.
  ~Nghttpd();

  // "https://127.0.0.1:<port><path>"
  std::string url(const std::string& path) const;
  // What it has written so far: one line per frame and header.
  std::string log() const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace testing_support
