/*
 * Runs an httplib server on a thread of its own and records each GET or POST before answering it,
 * so that a test can ask afterwards what its clients sent. Construction binds the port, starts the
 * thread and waits for the accept loop; destruction stops the server and joins the thread. The
 * record list is shared between the server's threads and the test, under one mutex.
 */
#include "testing/https_server.hpp"

#include <chrono>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "testing/paths.hpp"

namespace testing_support {

std::vector<std::string> TestAuthorityEnv() {
  return {"SSL_CERT_FILE=" + CertsDir() + "/ca.pem", "SSL_CERT_DIR", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
          "http_proxy", "NO_PROXY", "no_proxy", "ALL_PROXY", "all_proxy"};
}

void UseTestAuthority() {
  for (const std::string& change : TestAuthorityEnv()) {
    size_t eq = change.find('=');
    if (eq == std::string::npos) {
      unsetenv(change.c_str());
    } else {
      setenv(change.substr(0, eq).c_str(), change.substr(eq + 1).c_str(), 1);
    }
  }
}

std::string EchoOfSecrets(const httplib::Request& req) {
  std::vector<std::string> heard = {req.get_header_value("Authorization"), req.target, req.body,
                                    req.get_param_value("code")};
  // The false makes a body that is not JSON yield a discarded value instead of an exception, and
  // is_object() then fails.
  nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
  if (body.is_object() && body.contains("api_key") && body["api_key"].is_string()) {
    std::string key = body["api_key"];
    // "id:abc" adds "abc". Without a colon, npos + 1 wraps to 0 and the whole key is added again.
    heard.insert(heard.end(), {key, key.substr(key.find(':') + 1)});
  }
  std::string text = "heard";
  // Both forms are given because they differ once escaping is needed: a"b appears raw and as
  // "a\"b".
  for (const std::string& h : heard) text += " [" + h + "] " + nlohmann::json(h).dump();
  return text;
}

std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

HttpsServer::HttpsServer(Handler handler, ServerOptions options) : tls_(options.tls) {
  if (tls_) {
    std::string base = options.cert.front() == '/' ? options.cert : CertsDir() + "/" + options.cert;
    server_ = std::make_unique<httplib::SSLServer>((base + ".pem").c_str(), (base + ".key").c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  if (!server_->is_valid()) throw std::runtime_error("test server: bad certificate " + options.cert);
  server_->set_keep_alive_max_count(100);
  server_->set_keep_alive_timeout(2);
  auto serve = [this, handler](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest record;
    record.method = req.method;
    record.target = req.target;
    record.path = req.path;
    size_t question = req.target.find('?');
    if (question != std::string::npos) record.query = req.target.substr(question + 1);
    record.headers = req.headers;
    record.body = req.body;
    record.remotePort = req.remote_port;
    {
      // The lock covers only the append, so a handler may take its time or call requests() without
      // a deadlock.
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(std::move(record));
    }
    if (handler) {
      handler(req, res);
    } else {
      res.status = 200;
    }
  };
  server_->Get(".*", serve);
  server_->Post(".*", serve);

  // The socket listens from here on; connections wait in its backlog.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only works once the accept loop runs.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

HttpsServer::~HttpsServer() {
  // stop() makes listen_after_bind() return, which the join waits for.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string HttpsServer::url(const std::string& pathAndQuery, const std::string& host) const {
  return std::string(tls_ ? "https" : "http") + "://" + host + ":" + std::to_string(port_) + pathAndQuery;
}

std::vector<RecordedRequest> HttpsServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy made under the lock, so the caller can walk it while new requests arrive.
  return requests_;
}

size_t HttpsServer::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Requests on one kept-alive connection share the client's port: ports 50001, 50001 and 50002
  // count as two connections.
  std::set<int> ports;
  for (const RecordedRequest& r : requests_) ports.insert(r.remotePort);
  return ports.size();
}

}  // namespace testing_support
