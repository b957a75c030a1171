/*
 * Provides loopback peers for client tests: a listener with a full backlog, a plain listener, a
 * proxy that tunnels CONNECT requests, and an HTTP server with a fixed answer. The last two each
 * run one thread on a Listener and serve one connection at a time. That thread polls in slices of
 * kRawPollMs and looks at stop_ in between, so their destructors set stop_ and then join before
 * the members go away.
 */
#include "testing/raw_servers.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "support/writer.hpp"
#include "testing/paths.hpp"

namespace testing_support {

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

}  // namespace

// Binds to port 0 so that the kernel chooses, then reads the choice back with getsockname. Returns
// 0 on failure. Nothing holds the port once the socket is closed, so the caller should bind it
// soon.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(0);
  socklen_t length = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

bool TakesConnections(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(port);
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return connected;
}

FullListener::FullListener() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // This connection is never accepted, so it keeps the queue full for the object's lifetime; on
  // Linux further attempts then hang instead of being refused.
  filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(0);
  socklen_t len = sizeof addr;
  // A backlog of 0 holds one connection that is not accepted.
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 0) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      connect(filler_, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    ADD_FAILURE() << "cannot fill a listener's backlog on 127.0.0.1";
  }
  port_ = ntohs(addr.sin_port);
}

FullListener::~FullListener() {
  close(filler_);
  close(fd_);
}

Listener::Listener() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(0);
  socklen_t len = sizeof addr;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 16) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ADD_FAILURE() << "cannot listen on 127.0.0.1";
  }
  port_ = ntohs(addr.sin_port);
}

Listener::~Listener() { close(fd_); }

int Listener::accept(const std::atomic<bool>& stop) const {
  while (!stop) {
    pollfd p{fd_, POLLIN, 0};
    // A timeout or an interrupted poll leads back to the check of stop. A failing accept4 also
    // gives -1, which the serving loops take as their end.
    if (poll(&p, 1, kRawPollMs) == 1) return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }
  return -1;
}

// Collects bytes until head and body are complete; need stays npos until the blank line is seen.
// If that starts at 60 and the head says "Content-Length: 5", need is 60 + 4 + 5 = 69. The body is
// awaited but not handed out, and bytes past need are dropped, so a client must wait for the
// answer before it sends again. The header name is matched in exactly this spelling.
bool ReadRequest(int fd, const std::atomic<bool>& stop, std::string* head) {
  std::string data;
  size_t need = std::string::npos;
  while (!stop) {
    size_t end = data.find("\r\n\r\n");
    if (end != std::string::npos && need == std::string::npos) {
      need = end + 4;
      size_t at = data.find("Content-Length: ");
      if (at != std::string::npos && at < end) need += std::stoul(data.substr(at + 16));
    }
    if (need != std::string::npos && data.size() >= need) {
      *head = data.substr(0, end);
      return true;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kRawPollMs) != 1) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
  }
  return false;
}

// The proxy's side of one client connection: plain, or TLS with the
// certificate "server".
class ConnectProxy::Client {
 public:
  // Takes ownership of fd and closes it in the destructor, also after a failed handshake; check
  // ok() before reading or writing.
  Client(int fd, SSL_CTX* tls) : fd_(fd) {
    if (tls == nullptr) return;
    ssl_ = SSL_new(tls);
    SSL_set_fd(ssl_, fd_);
    if (SSL_accept(ssl_) != 1) failed_ = true;
  }
  ~Client() {
    if (ssl_ != nullptr) SSL_free(ssl_);
    close(fd_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool ok() const { return !failed_; }
  int fd() const { return fd_; }
  // Bytes already read off the socket and waiting in the TLS layer.
  bool buffered() const { return ssl_ != nullptr && SSL_pending(ssl_) > 0; }
  ssize_t read(char* buf, size_t size) {
    if (ssl_ == nullptr) return ::read(fd_, buf, size);
    int n = SSL_read(ssl_, buf, static_cast<int>(size));
    return n > 0 ? n : -1;
  }
  // The request's head, without the blank line after it; false when the
  // client went or `stop` came first. (A CONNECT has no body.)
  bool readHead(const std::atomic<bool>& stop, std::string* head) {
    std::string data;
    while (!stop) {
      if (size_t end = data.find("\r\n\r\n"); end != std::string::npos) {
        *head = data.substr(0, end);
        return true;
      }
      pollfd p{fd_, POLLIN, 0};
      // Bytes already decrypted in the TLS layer do not make the socket readable, so polling could
      // wait for data that has arrived.
      if (!buffered() && poll(&p, 1, kRawPollMs) != 1) continue;
      char buf[4096];
      ssize_t n = read(buf, sizeof buf);
      if (n <= 0) return false;
      data.append(buf, static_cast<size_t>(n));
    }
    return false;
  }
  void write(std::string_view bytes) {
    if (ssl_ == nullptr) {
      support::Writer(fd_).Write(bytes);
    } else if (!bytes.empty()) {
      SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
    }
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  bool failed_ = false;
};

ConnectProxy::ConnectProxy(ProxyOptions options) : options_(options) {
  if (options_.tls) {
    tls_ = SSL_CTX_new(TLS_server_method());
    std::string base = CertsDir() + "/server";
    if (tls_ == nullptr || SSL_CTX_use_certificate_chain_file(tls_, (base + ".pem").c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_, (base + ".key").c_str(), SSL_FILETYPE_PEM) != 1) {
      ADD_FAILURE() << "the TLS proxy cannot load the certificate " << base << ".pem";
    }
  }
  // Started last, because run() uses tls_ and the context has to be complete by then.
  thread_ = std::thread([this] { run(); });
}

ConnectProxy::~ConnectProxy() {
  stop_ = true;
  thread_.join();
  // Freed after the join, since the thread creates its SSL objects from this context.
  SSL_CTX_free(tls_);
}

std::string ConnectProxy::url() const {
  return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(listener_.port());
}

std::vector<std::string> ConnectProxy::targets() {
  std::vector<std::string> lines;
  for (const std::string& head : heads()) lines.push_back(head.substr(0, head.find("\r\n")));
  return lines;
}

std::vector<std::string> ConnectProxy::heads() {
  std::lock_guard<std::mutex> lock(mutex_);
  return heads_;
}

void ConnectProxy::run() {
  for (int fd; (fd = listener_.accept(stop_)) >= 0;) {
    Client client(fd, tls_);
    if (client.ok()) serve(client);
  }
}

void ConnectProxy::serve(Client& client) {
  std::string head;
  if (!client.readHead(stop_, &head)) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    heads_.push_back(head);
  }
  std::string line = head.substr(0, head.find("\r\n"));
  // Traffic stays on this machine: the only destination is 127.0.0.1.
  const std::string prefix = "CONNECT 127.0.0.1:";
  // rfind from position 0 can match only there, so this is a prefix test. Another host or method
  // gets the 403, though its head is already recorded.
  if (line.rfind(prefix, 0) != 0) {
    client.write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  // Sleeping in steps lets stop_ cut the delay short; a delay of 25 ms takes three steps, about 30
  // ms.
  for (auto waited = std::chrono::milliseconds(0); waited < options_.connectDelay && !stop_;
       waited += std::chrono::milliseconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int upstream = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(std::stoi(line.substr(prefix.size())));
  if (connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    client.write("HTTP/1.1 200 Connection established\r\n\r\n");
    pump(client, upstream);
  }
  close(upstream);
}

// Copies bytes both ways until one side ends or stop_ is set. The end of either side ends the
// whole tunnel: serve() then closes upstream, and run() destroys the client.
void ConnectProxy::pump(Client& client, int upstream) {
  while (!stop_) {
    pollfd p[2] = {{client.fd(), POLLIN, 0}, {upstream, POLLIN, 0}};
    // With data buffered in the TLS layer poll is skipped and revents keeps its initial 0, so that
    // round moves client bytes only.
    if (!client.buffered() && poll(p, 2, kRawPollMs) <= 0) continue;
    char buf[16384];
    if (client.buffered() || (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = client.read(buf, sizeof buf);
      if (n <= 0) return;
      support::Writer(upstream).Write(std::string_view(buf, static_cast<size_t>(n)));
    }
    if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(upstream, buf, sizeof buf);
      if (n <= 0) return;
      client.write(std::string_view(buf, static_cast<size_t>(n)));
    }
  }
}

// The thread starts during member initialisation, so the members run() uses must be declared
// before thread_.
AnswerOnceServer::AnswerOnceServer() : thread_([this] { run(); }) {}

AnswerOnceServer::~AnswerOnceServer() {
  stop_ = true;
  thread_.join();
}

std::string AnswerOnceServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(listener_.port()) + path;
}

void AnswerOnceServer::run() {
  // Closing in the loop's step covers the continue below as well.
  for (int conn; (conn = listener_.accept(stop_)) >= 0; close(conn)) {
    std::string head;
    if (!ReadRequest(conn, stop_, &head)) continue;
    ++requests_;
    support::Writer(conn).Write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
    // A second request on the same connection is counted but gets no answer; the connection is
    // then closed.
    if (ReadRequest(conn, stop_, &head)) ++requests_;
  }
}

}  // namespace testing_support
