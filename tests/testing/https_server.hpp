// A local HTTPS (or plain HTTP) server for tests, on 127.0.0.1 and a free
// port, that records every request it answers and stops when it dies.
//
// Certificates come from CertsDir(): "server" is valid for 127.0.0.1, ::1,
// localhost and whm.tavrell.test under the test authority ca.pem;
// "wrong-name" and "untrusted" are the failing ones (tests/make-test-certs
// lists them all). Call UseTestAuthority() first so that
// clients in the test process trust ca.pem and use no proxy. Let clients go
// before their server: a kept-alive connection delays its stop by up to the
// keep-alive timeout (2 s).
#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// The changes to an environment (as RunChild takes them) that make the test
// authority ca.pem the one trusted and leave no proxy: SSL_CERT_FILE set,
// SSL_CERT_DIR and every proxy variable removed.
std::vector<std::string> TestAuthorityEnv();

// Makes the same changes to this process's environment.
void UseTestAuthority();

// What a platform that echoes the secrets it was sent says: "heard", then
// the Authorization header, the target, the body, the code parameter and,
// when the body is JSON with an api_key, that key and the token after its
// colon; each as " [raw] " followed by its JSON string.
std::string EchoOfSecrets(const httplib::Request& req);

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;    // decoded path
  std::string query;   // raw query, without "?"
  httplib::Headers headers;
  std::string body;
  int remotePort = 0;  // one per client connection

  bool has(const std::string& name) const { return headers.count(name) > 0; }
  std::string header(const std::string& name) const;  // "" when absent
};

struct ServerOptions {
  bool tls = true;
  std::string cert = "server";  // <CertsDir()>/<cert>.pem and .key; a path when it starts with "/"
};

class HttpsServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Answers every GET and POST with `handler` (default: 200, empty body).
  explicit HttpsServer(Handler handler = nullptr, ServerOptions options = {});
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int port() const { return port_; }
  // "<scheme>://<host>:<port><pathAndQuery>"; host 127.0.0.1 by default.
  std::string url(const std::string& pathAndQuery = "/", const std::string& host = "127.0.0.1") const;
  std::vector<RecordedRequest> requests() const;
  // Client connections that carried at least one request.
  size_t connections() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  bool tls_;
  int port_ = -1;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

}  // namespace testing_support
