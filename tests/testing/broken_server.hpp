// A loopback TCP server that plays a broken HTTP peer: for each connection it
// reads the request (head and body), writes fixed bytes, and then either closes the
// connection at once (an answer cut short) or holds it open without another
// byte until the server dies (an answer slower than any limit). Plain http,
// which the client allows to loopback hosts only.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace testing_support {

class BrokenServer {
 public:
  enum class Then { Close, Stall };

  BrokenServer(std::string answer, Then then);
  // The answer made from the server's own port, for one that names the
  // server itself (a callback address on it).
  BrokenServer(const std::function<std::string(int port)>& answerFor, Then then);
  ~BrokenServer();
  BrokenServer(const BrokenServer&) = delete;
  BrokenServer& operator=(const BrokenServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port><path>"
  std::string url(const std::string& path = "/") const;
  // Connections that sent a request head.
  int requests() const { return requests_; }

 private:
  void serve();

  std::string answer_;
  Then then_;
  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace testing_support
