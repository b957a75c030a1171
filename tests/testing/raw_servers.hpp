// Small servers on raw sockets, for what an HTTP library will not do: a
// CONNECT proxy, a server that hangs up mid-conversation, a listener that
// never answers. All on 127.0.0.1; every wait is bounded by a stop flag.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// How long a raw server waits in one poll before it looks at its stop flag.
inline constexpr int kRawPollMs = 50;

// A listening socket on 127.0.0.1 and a free port. Connections wait in its
// backlog until accept(); left alone it never answers.
class Listener {
 public:
  Listener();
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int port() const { return port_; }
  // A connection, or -1 when `stop` became true first.
  int accept(const std::atomic<bool>& stop) const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A listener on 127.0.0.1 whose backlog is full from the start: the kernel
// drops every new connection's first packet, so connecting there never
// completes, as with a host that drops everything.
class FullListener {
 public:
  FullListener();
  ~FullListener();
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int filler_ = -1;  // the one connection its backlog holds
  int port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on just now.
int FreePort();
// True when something takes connections on 127.0.0.1:`port`.
bool TakesConnections(int port);

// Reads one HTTP request: the head, then as much body as its Content-Length
// states. Stores the head (without the blank line) in *head. False when the
// peer closed or `stop` came first.
bool ReadRequest(int fd, const std::atomic<bool>& stop, std::string* head);

struct ProxyOptions {
  bool tls = false;  // clients speak TLS to the proxy, which shows the certificate "server"
  // How long the proxy takes before it answers a CONNECT, as a proxy that
  // connects onward slowly does.
  std::chrono::milliseconds connectDelay{0};
};

// A proxy that tunnels CONNECT to 127.0.0.1 only (anything else gets 403),
// one connection at a time, and records each request's head.
class ConnectProxy {
 public:
  explicit ConnectProxy(ProxyOptions options = {});
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;
  std::string url() const;  // "http://127.0.0.1:<port>", https:// for a TLS proxy
  std::vector<std::string> targets();  // the request line of each head
  std::vector<std::string> heads();    // each head, without the blank line

 private:
  class Client;
  void run();
  void serve(Client& client);
  void pump(Client& client, int upstream);

  ProxyOptions options_;
  SSL_CTX* tls_ = nullptr;
  Listener listener_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

// Plain HTTP: answers the first request of a connection with 200 "{}" and
// keeps the connection; reads the second request and hangs up without
// answering. Counts every request it reads.
class AnswerOnceServer {
 public:
  AnswerOnceServer();
  ~AnswerOnceServer();
  std::string url(const std::string& path) const;
  int requests() const { return requests_; }

 private:
  void run();

  Listener listener_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace testing_support
